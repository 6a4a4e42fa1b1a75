// The result set over a file that other programs change at the same time: the sqlite3 shell as
// the other program, the data set following what it commits, saves that check the row as read.
#include "TestSupport.h"

#include "engine/rows/ResultSet.h"
#include "listsearch/DataSet.h"

#include <QTest>

using TestSupport::querySql;
using TestSupport::shellSql;

namespace {

const QStringList nineFields{"Customer Id", "Customer Name", "Contact details", "Addr1", "Addr2",
                             "Addr3",       "Addr4",         "Telephone",       "Fax"};
constexpr int nameField = 1;
constexpr int contactField = 2;
constexpr int addr1Field = 3;
constexpr int addr2Field = 4;
constexpr int telephoneField = 7;

std::unique_ptr<Engine::ResultSet> open(const QString& path)
{
    return std::make_unique<Engine::ResultSet>(path, QStringLiteral("Customers"), nineFields);
}

// The keys and names the data set shows, in order, as "key:name".
QStringList shownRows(ListSearch::DataSet& data)
{
    QStringList rows;
    for (qsizetype p = 0; p < data.count(); ++p) {
        const Engine::RowSource::Row& row = data.row(p);
        rows.append(row.at(0).toString() + QLatin1Char(':') + row.at(nameField).toString());
    }
    return rows;
}

QStringList fileRows(const QString& path)
{
    return querySql(path, "SELECT \"Customer Id\" || ':' || ifnull(\"Customer Name\", '') "
                          "FROM Customers ORDER BY rowid");
}

// Waits for the data set to notice what another program committed, then takes it in.
bool follow(ListSearch::DataSet& data)
{
    if (!QTest::qWaitFor([&] { return data.othersCommitted(); }, 5000)) {
        return false;
    }
    data.refresh();
    return true;
}

} // namespace

class TestOthersResultSet : public QObject
{
    Q_OBJECT

private slots:
    void othersChangesFollow_data();
    void othersChangesFollow();
    void nothingCommittedIsNothingToDo();
    void changedFieldIsNotOverwritten();
    void otherFieldsAreMerged();
    void wholeReadRowIsChecked_data();
    void wholeReadRowIsChecked();
    void rowDeletedElsewhere();
    void insertAfterOthersDeletedTheLastRow_data();
    void insertAfterOthersDeletedTheLastRow();
    void deleteOfRowsOthersDeleted();
    void lookingLeavesTheFileAsItIs();
    void largeTableWithoutLogIsReadApart_data();
    void largeTableWithoutLogIsReadApart();
    void otherToolActions_data();
    void otherToolActions();
    void logKeepsTheLatestEntries_data();
    void logKeepsTheLatestEntries();
    void renumberedByVacuum_data();
    void renumberedByVacuum();
};

void TestOthersResultSet::othersChangesFollow_data()
{
    QTest::addColumn<bool>("logged");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("search"); // a name prefix the search copy finds afterwards
    QTest::addColumn<int>("found");

    for (const bool logged : {true, false}) {
        const char* how = logged ? "log: " : "keys: ";
        auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s%s", how, name) << logged;
        };
        row("update") << "UPDATE Customers SET \"Customer Name\" = 'Zed' WHERE rowid = 4;"
                      << "Zed" << 3;
        row("delete") << "DELETE FROM Customers WHERE rowid IN (2, 5);"
                      << "Name 6" << 3;
        row("insert in table order")
            << "DELETE FROM Customers WHERE rowid = 3; INSERT INTO Customers (\"Customer Id\", "
               "\"Customer Name\") VALUES (3, 'Again'), (20, 'Last');"
            << "Again" << 2;
        row("key given again after the last row went")
            << "DELETE FROM Customers WHERE rowid = 8; "
               "INSERT INTO Customers (\"Customer Name\") VALUES ('Reused');"
            << "Reused" << 7;
        row("everything at once")
            << "BEGIN; UPDATE Customers SET \"Customer Name\" = 'Changed ' || rowid WHERE rowid "
               "% 2 = 0; DELETE FROM Customers WHERE rowid IN (1, 7); INSERT INTO Customers "
               "(\"Customer Name\") VALUES ('New'); COMMIT;"
            << "Changed 6" << 4;
    }
}

void TestOthersResultSet::othersChangesFollow()
{
    QFETCH(bool, logged);
    QFETCH(QString, sql);
    QFETCH(QString, search);
    QFETCH(int, found);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(8));
    ListSearch::DataSet data(open(path));
    if (logged) {
        data.update(0, {{telephoneField, QStringLiteral("1")}}); // the first change logs
    }
    QCOMPARE(data.findFirst(nameField, "Name"), 0); // the search copy is built now
    shownRows(data);                                // and the cache holds every row
    data.takeDeltas();

    shellSql(path, sql);
    QVERIFY(follow(data));
    QCOMPARE(shownRows(data), fileRows(path));
    QCOMPARE(data.findFirst(nameField, search), found);
    QVERIFY(!data.takeDeltas().empty());
}

void TestOthersResultSet::nothingCommittedIsNothingToDo()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(3));
    ListSearch::DataSet data(open(path));
    data.update(1, {{nameField, QStringLiteral("Own")}});
    data.takeDeltas();
    // Its own change is not another's; a look at an unchanged file finds nothing.
    QVERIFY(!data.othersCommitted());
    QVERIFY(!data.othersCommitted());
    // Reading the file elsewhere commits nothing either.
    QCOMPARE(querySql(path, "SELECT count(*) FROM Customers"), QStringList{"3"});
    QVERIFY(!data.othersCommitted());
}

void TestOthersResultSet::changedFieldIsNotOverwritten()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(3));
    ListSearch::DataSet data(open(path));
    const QVariant read = data.row(1).at(addr1Field);
    shellSql(path, "UPDATE Customers SET Addr1 = 'Theirs' WHERE rowid = 2;");
    // Saved without a look at the window first: the save itself finds the other's change.
    const Engine::RowSource::Saved saved =
        data.update(1, {{addr1Field, QStringLiteral("Mine")}}, {{addr1Field, read}});
    QCOMPARE(saved.outcome, Engine::RowSource::Saved::Outcome::Changed);
    QCOMPARE(saved.differing, std::vector<int>{addr1Field});
    QCOMPARE(saved.current.at(addr1Field).toString(), QStringLiteral("Theirs"));
    QCOMPARE(querySql(path, "SELECT Addr1 FROM Customers WHERE rowid = 2"), QStringList{"Theirs"});
    QCOMPARE(data.row(1).at(addr1Field).toString(), QStringLiteral("Theirs"));

    // Saving over theirs, on purpose: what was read is now what they wrote.
    const Engine::RowSource::Saved over = data.update(1, {{addr1Field, QStringLiteral("Mine")}},
                                                      {{addr1Field, QStringLiteral("Theirs")}});
    QCOMPARE(over.outcome, Engine::RowSource::Saved::Outcome::Saved);
    QCOMPARE(querySql(path, "SELECT Addr1 FROM Customers WHERE rowid = 2"), QStringList{"Mine"});
}

void TestOthersResultSet::otherFieldsAreMerged()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(3));
    ListSearch::DataSet data(open(path));
    const QVariant read = data.row(2).at(addr1Field);
    shellSql(path, "UPDATE Customers SET Telephone = 'Their phone' WHERE rowid = 3;");
    const Engine::RowSource::Saved saved =
        data.update(2, {{addr1Field, QStringLiteral("My street")}}, {{addr1Field, read}});
    QCOMPARE(saved.outcome, Engine::RowSource::Saved::Outcome::Saved);
    QCOMPARE(querySql(path, "SELECT Addr1 || '/' || Telephone FROM Customers WHERE rowid = 3"),
             QStringList{"My street/Their phone"});
    QCOMPARE(data.row(2).at(telephoneField).toString(), QStringLiteral("Their phone"));
    QCOMPARE(data.row(2).at(addr1Field).toString(), QStringLiteral("My street"));
}

void TestOthersResultSet::wholeReadRowIsChecked_data()
{
    QTest::addColumn<bool>("logged");                // the log was in the file
    QTest::addColumn<QString>("other");              // what the other program does meanwhile
    QTest::addColumn<std::vector<int>>("differing"); // empty: saved
    QTest::newRow("another field, logged")
        << true << "UPDATE Customers SET Telephone = 'Theirs' WHERE rowid = 3;"
        << std::vector<int>{};
    QTest::newRow("another field, no log")
        << false << "UPDATE Customers SET Telephone = 'Theirs' WHERE rowid = 3;"
        << std::vector<int>{telephoneField};
    // Unseen by the log, and the field saved holds the same in both rows ("Town").
    QTest::newRow("keys swapped with triggers off")
        << true
        << ".dbconfig enable_trigger off\nUPDATE Customers SET rowid = -rowid WHERE rowid IN "
           "(3, 4); UPDATE Customers SET rowid = 7 + rowid WHERE rowid IN (-3, -4);"
        << std::vector<int>{nameField, contactField, addr1Field, telephoneField};
}

void TestOthersResultSet::wholeReadRowIsChecked()
{
    QFETCH(bool, logged);
    QFETCH(QString, other);
    QFETCH(std::vector<int>, differing);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(5));
    ListSearch::DataSet data(open(path));
    if (logged) {
        data.update(0, {{telephoneField, QStringLiteral("1")}});
    }
    Engine::RowSource::Changes read;
    for (int field = 0; field < nineFields.size(); ++field) {
        read[field] = data.row(2).at(static_cast<std::size_t>(field));
    }
    shellSql(path, other);
    const Engine::RowSource::Saved saved =
        data.update(2, {{addr2Field, QStringLiteral("Mine")}}, read);
    QCOMPARE(saved.differing, differing);
    QCOMPARE(querySql(path, "SELECT count(*) FROM Customers WHERE Addr2 = 'Mine'"),
             QStringList{differing.empty() ? "1" : "0"});
    if (differing.empty()) {
        QCOMPARE(querySql(path, "SELECT Addr2 || '/' || Telephone FROM Customers WHERE rowid = 3"),
                 QStringList{"Mine/Theirs"});
    } else {
        QCOMPARE(saved.outcome, Engine::RowSource::Saved::Outcome::Changed);
    }
}

void TestOthersResultSet::rowDeletedElsewhere()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(3));
    ListSearch::DataSet data(open(path));
    data.update(0, {{telephoneField, QStringLiteral("1")}});
    const QVariant read = data.row(1).at(addr1Field);
    shellSql(path, "DELETE FROM Customers WHERE rowid = 2;");
    const Engine::RowSource::Saved saved =
        data.update(1, {{addr1Field, QStringLiteral("Mine")}}, {{addr1Field, read}});
    QCOMPARE(saved.outcome, Engine::RowSource::Saved::Outcome::Deleted);
    QCOMPARE(fileRows(path), (QStringList{"1:Name 1", "3:Name 3"}));
    QCOMPARE(shownRows(data), fileRows(path)); // nothing written, nothing brought back
}

void TestOthersResultSet::insertAfterOthersDeletedTheLastRow_data()
{
    QTest::addColumn<bool>("logged");
    QTest::newRow("log") << true;
    QTest::newRow("keys") << false;
}

void TestOthersResultSet::insertAfterOthersDeletedTheLastRow()
{
    QFETCH(bool, logged);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(3));
    ListSearch::DataSet data(open(path));
    if (logged) {
        data.update(0, {{telephoneField, QStringLiteral("1")}});
    }
    // The engine gives the next row the key the deleted last row had.
    shellSql(path, "DELETE FROM Customers WHERE rowid = 3;");
    const qsizetype position = data.insert({{nameField, QStringLiteral("Mine")}});
    QCOMPARE(position, 2);
    QCOMPARE(fileRows(path), (QStringList{"1:Name 1", "2:Name 2", "3:Mine"}));
    QCOMPARE(shownRows(data), fileRows(path));
    // And once more while another program adds rows of its own.
    shellSql(path, "INSERT INTO Customers (\"Customer Name\") VALUES ('Theirs');");
    QCOMPARE(data.insert({{nameField, QStringLiteral("Mine again")}}), 4);
    QCOMPARE(fileRows(path),
             (QStringList{"1:Name 1", "2:Name 2", "3:Mine", "4:Theirs", "5:Mine again"}));
    QCOMPARE(shownRows(data), fileRows(path));
}

void TestOthersResultSet::deleteOfRowsOthersDeleted()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(5));
    ListSearch::DataSet data(open(path));
    data.update(0, {{telephoneField, QStringLiteral("1")}});
    // Row 5 goes, and its key comes back for a row the user never picked.
    shellSql(path, "DELETE FROM Customers WHERE rowid IN (2, 5); "
                   "INSERT INTO Customers (\"Customer Id\", \"Customer Name\") VALUES (5, 'New');");
    data.remove({1, 2, 4}); // rows 2, 3 and 5 as the user saw them
    QCOMPARE(fileRows(path), (QStringList{"1:Name 1", "4:Name 4", "5:New"}));
    QCOMPARE(shownRows(data), fileRows(path));
}

void TestOthersResultSet::lookingLeavesTheFileAsItIs()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(3));
    const QString schema = "SELECT name FROM sqlite_schema ORDER BY name";
    const QStringList before = querySql(path, schema);
    {
        ListSearch::DataSet data(open(path));
        data.findFirst(nameField, "N");
        shellSql(path, "UPDATE Customers SET Fax = 'x';");
        QVERIFY(follow(data));
        QCOMPARE(querySql(path, schema), before);
        // The first change made here puts the log in; the other program keeps working with it.
        data.update(0, {{nameField, QStringLiteral("Own")}});
        QVERIFY(querySql(path, schema).size() > before.size());
    }
    shellSql(path, "UPDATE Customers SET Fax = 'y'; DELETE FROM Customers WHERE rowid = 2; "
                   "INSERT INTO Customers (\"Customer Name\") VALUES ('Shell'); "
                   "PRAGMA integrity_check;");
    QCOMPARE(fileRows(path), (QStringList{"1:Own", "3:Name 3", "4:Shell"}));
    ListSearch::DataSet again(open(path));
    QCOMPARE(shownRows(again), fileRows(path));
}

void TestOthersResultSet::otherToolActions_data()
{
    QTest::addColumn<bool>("earlier");   // the file holds the log as an earlier build kept it
    QTest::addColumn<QString>("action"); // what the other tool does first (%1: the file)
    QTest::addColumn<bool>("writes");    // then it inserts, updates and deletes
    QTest::addColumn<bool>("seen");      // which the window then shows
    const QString changes = "DROP TABLE IF EXISTS HalvorenChanges;";
    QTest::newRow("nothing") << false << QString() << true << true;
    QTest::newRow("triggers dropped")
        << false
        << "DROP TRIGGER \"HalvorenLog Customers insert\"; DROP TRIGGER \"HalvorenLog Customers "
           "update\"; DROP TRIGGER \"HalvorenLog Customers delete\";"
        << true << true;
    QTest::newRow("one trigger dropped")
        << false << "DROP TRIGGER \"HalvorenLog Customers update\";" << true << true;
    QTest::newRow("log emptied") << false << "DELETE FROM sqlite_sequence;" << true << true;
    QTest::newRow("log's table dropped") << false << changes << true << true;
    QTest::newRow("vacuum") << false << "VACUUM;" << true << true;
    QTest::newRow("table of the earlier log dropped") << true << changes << true << true;
    QTest::newRow("table renamed and back, legacy rules")
        << false
        << "PRAGMA legacy_alter_table = ON; ALTER TABLE Customers RENAME TO Moved; "
           "ALTER TABLE Moved RENAME TO Customers;"
        << true << true;
    QTest::newRow("defensive") << false << ".dbconfig defensive on" << true << true;
    // Nothing in the file sees these: a save still checks what it read.
    QTest::newRow("triggers switched off")
        << false << ".dbconfig enable_trigger off" << true << false;
    QTest::newRow("read-only open")
        << false << ".open --readonly %1\nSELECT count(*) FROM Customers;" << false << true;
}

void TestOthersResultSet::otherToolActions()
{
    QFETCH(bool, earlier);
    QFETCH(QString, action);
    QFETCH(bool, writes);
    QFETCH(bool, seen);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(4));
    if (earlier) {
        QString sql = "CREATE TABLE \"HalvorenChanges\" (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                      "tbl TEXT NOT NULL, key INTEGER NOT NULL, kind TEXT NOT NULL);";
        for (const char* kind : {"insert", "update", "delete"}) {
            sql += QStringLiteral("CREATE TRIGGER \"HalvorenChanges Customers %1\" AFTER %1 ON "
                                  "\"Customers\" BEGIN INSERT INTO \"HalvorenChanges\" (tbl, key, "
                                  "kind) VALUES ('Customers', %2.rowid, 'U'); END;")
                       .arg(QLatin1String(kind), qstrcmp(kind, "delete") == 0 ? "old" : "new");
        }
        TestSupport::execSql(path, sql);
    }
    ListSearch::DataSet mine(open(path));
    ListSearch::DataSet theirs(open(path));                  // another window on the file
    mine.update(0, {{telephoneField, QStringLiteral("1")}}); // puts the log in
    QVERIFY(follow(theirs));

    // One session: what it switches stays switched for its writes.
    shellSql(path, (action.contains("%1") ? action.arg(path) : action) + '\n' +
                       (writes ? "INSERT INTO Customers (\"Customer Name\") VALUES ('Shell'); "
                                 "UPDATE Customers SET \"Customer Name\" = 'Shell 2' WHERE rowid "
                                 "= 2; DELETE FROM Customers WHERE rowid = 3;"
                               : ""));
    if (writes) {
        QVERIFY(follow(mine));
        QCOMPARE(shownRows(mine) == fileRows(path), seen);
    }
    if (!seen) {
        // Unseen, but never overwritten.
        const Engine::RowSource::Saved saved = mine.update(1, {{nameField, QStringLiteral("Mine")}},
                                                           {{nameField, QStringLiteral("Name 2")}});
        QCOMPARE(saved.outcome, Engine::RowSource::Saved::Outcome::Changed);
    }
    // A change made here puts back what is missing; the other tool and windows go on with it.
    mine.update(0, {{nameField, QStringLiteral("Back")}});
    QCOMPARE(querySql(path, "SELECT name FROM sqlite_schema WHERE name IN ('HalvorenChanges', "
                            "'sqlite_sequence') OR (type = 'trigger' AND name LIKE 'Halvoren%') "
                            "ORDER BY name"),
             (QStringList{"HalvorenChanges", "HalvorenLog Customers delete",
                          "HalvorenLog Customers insert", "HalvorenLog Customers trim delete",
                          "HalvorenLog Customers trim insert", "HalvorenLog Customers trim update",
                          "HalvorenLog Customers update", "sqlite_sequence"}));
    shellSql(path, "UPDATE Customers SET Fax = 'Shell' WHERE rowid = 4; "
                   "DELETE FROM Customers WHERE rowid = 1; PRAGMA integrity_check;");
    QVERIFY(follow(mine));
    QVERIFY(follow(theirs));
    for (ListSearch::DataSet* data : {&mine, &theirs}) {
        if (seen) {
            QCOMPARE(shownRows(*data), fileRows(path));
        } else {
            QVERIFY(!shownRows(*data).contains("1:Back")); // the triggers on again
        }
    }
    QCOMPARE(querySql(path, "SELECT Fax FROM Customers WHERE rowid = 4"), QStringList{"Shell"});
}

void TestOthersResultSet::logKeepsTheLatestEntries_data()
{
    QTest::addColumn<bool>("before"); // the file holds the triggers of the build before
    QTest::newRow("log") << false;
    QTest::newRow("log of the build before") << true;
}

void TestOthersResultSet::logKeepsTheLatestEntries()
{
    QFETCH(bool, before);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(50));
    const QString entries =
        "SELECT count(*) FROM sqlite_sequence WHERE name LIKE 'HalvorenChanges %'";
    if (before) {
        // Each trigger dropped the entry that fell out with every entry it made.
        QString sql = "CREATE TABLE HalvorenChanges (seq INTEGER PRIMARY KEY AUTOINCREMENT);";
        for (const char* kind : {"insert", "update", "delete"}) {
            sql += QStringLiteral("CREATE TRIGGER \"HalvorenLog Customers %1\" AFTER %1 ON "
                                  "Customers BEGIN INSERT INTO sqlite_sequence (name, seq) VALUES "
                                  "('HalvorenChanges U Customers', %2.rowid); DELETE FROM "
                                  "sqlite_sequence WHERE rowid <= (SELECT max(rowid) FROM "
                                  "sqlite_sequence) - 1000 AND substr(name, 1, 16) = "
                                  "'HalvorenChanges '; END;")
                       .arg(QLatin1String(kind), qstrcmp(kind, "delete") == 0 ? "old" : "new");
        }
        TestSupport::execSql(path, sql);
    }
    ListSearch::DataSet data(open(path));
    data.update(0, {{telephoneField, QStringLiteral("1")}}); // the triggers of this build
    QCOMPARE(querySql(path, "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND sql "
                            "LIKE '%DELETE FROM sqlite_sequence%' AND sql NOT LIKE '%random()%'"),
             QStringList{"0"});
    // Many changes, one statement each: never fewer than the latest kept, never many more.
    QString changes = "BEGIN;";
    for (int i = 0; i < 6000; ++i) {
        changes += QStringLiteral("UPDATE Customers SET Fax = '%1' WHERE rowid = %2;")
                       .arg(i)
                       .arg(i % 50 + 1);
    }
    shellSql(path, changes + "COMMIT;");
    const qint64 kept = Engine::ChangeLog::kept;
    const qint64 held = querySql(path, entries).value(0).toLongLong();
    QVERIFY2(held >= kept && held <= kept + 16 * Engine::ChangeLog::trimEvery,
             qPrintable(QString::number(held)));
    // A window fewer than kept entries behind takes them from the log, without reading keys.
    QVERIFY(follow(data));
    shellSql(path, "UPDATE Customers SET \"Customer Name\" = 'Shell' WHERE rowid = 7;");
    data.takeDeltas();
    QVERIFY(follow(data));
    const std::vector<Engine::RowSource::Delta> steps = data.takeDeltas();
    QCOMPARE(steps.size(), std::size_t{1});
    QVERIFY(!steps.front().reloaded);
    QCOMPARE(shownRows(data), fileRows(path));
}

void TestOthersResultSet::renumberedByVacuum_data()
{
    QTest::addColumn<bool>("logged"); // the log was in the file
    QTest::addColumn<bool>("looked"); // the window looked before the save
    QTest::newRow("log, save") << true << false;
    QTest::newRow("log, look, save") << true << true;
    QTest::newRow("no log, save") << false << false;
}

void TestOthersResultSet::renumberedByVacuum()
{
    QFETCH(bool, logged);
    QFETCH(bool, looked);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(6));
    // Keys held by row ids only: a VACUUM gives the rows after a gap other keys.
    TestSupport::execSql(path, "CREATE TABLE c2 AS SELECT * FROM Customers; DROP TABLE Customers; "
                               "ALTER TABLE c2 RENAME TO Customers;");
    ListSearch::DataSet data(open(path));
    if (logged) {
        data.update(0, {{telephoneField, QStringLiteral("1")}});
    }
    shellSql(path, "DELETE FROM Customers WHERE rowid = 2;");
    QVERIFY(follow(data));
    const QStringList before = fileRows(path);
    QCOMPARE(shownRows(data), before);
    const qsizetype name5 = before.indexOf("5:Name 5");
    shellSql(path, "VACUUM;");
    QCOMPARE(querySql(path, "SELECT rowid FROM Customers WHERE \"Customer Name\" = 'Name 5'"),
             QStringList{"4"});
    if (looked) {
        QVERIFY(follow(data));
        QCOMPARE(shownRows(data), fileRows(path));
        return; // the rows read again: a save from here on is of what the window shows
    }
    // The fields being saved hold the same in the row that now has the key: only knowing of
    // the renumbering keeps the save off it.
    const Engine::RowSource::Saved saved =
        data.update(name5, {{addr1Field, QStringLiteral("Mine")}}, {{addr1Field, QVariant()}});
    QCOMPARE(saved.outcome, Engine::RowSource::Saved::Outcome::Deleted);
    QCOMPARE(querySql(path, "SELECT count(*) FROM Customers WHERE Addr1 = 'Mine'"),
             QStringList{"0"});
    QCOMPARE(shownRows(data), fileRows(path));
    // Nor does a delete of rows picked before take others.
    shellSql(path, "DELETE FROM Customers WHERE rowid = 1; VACUUM;");
    const QStringList afterSecond = fileRows(path);
    QVERIFY_THROWS_EXCEPTION(VelError::Error, data.remove({2}));
    QCOMPARE(fileRows(path), afterSecond);
    QCOMPARE(shownRows(data), afterSecond);
}

void TestOthersResultSet::largeTableWithoutLogIsReadApart_data()
{
    QTest::addColumn<bool>("ownChangeMeanwhile");
    QTest::newRow("taken in") << false;
    QTest::newRow("a change made here meanwhile") << true;
}

void TestOthersResultSet::largeTableWithoutLogIsReadApart()
{
    // Only every key read again tells what another program changed in a file without the log:
    // apart, with the search copy answering meanwhile and made again afterwards, not dropped.
    QFETCH(bool, ownChangeMeanwhile);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    const int n = 30000;
    TestSupport::makeCustomersDb(path);
    TestSupport::execSql(path, QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT "
                                              "i + 1 FROM k WHERE i < %1) INSERT INTO Customers "
                                              "(\"Customer Id\", \"Customer Name\") SELECT i, "
                                              "'Name ' || i FROM k;")
                                   .arg(n));
    ListSearch::DataSet data(open(path));
    int read = 0;
    ListSearch::DataSet::Listener listener;
    listener.othersRead = [&] { ++read; };
    data.setListener(listener);
    data.loadKeys();
    QCOMPARE(data.findFirst(nameField, "Name 29999"), n - 2);
    shellSql(path, "UPDATE Customers SET \"Customer Name\" = 'Zed' WHERE rowid = 5; "
                   "DELETE FROM Customers WHERE rowid = 2; "
                   "INSERT INTO Customers (\"Customer Name\") VALUES ('Newest');");
    QTRY_VERIFY(data.othersCommitted());
    data.refresh();
    QCOMPARE(data.positionOf(2), 1); // nothing taken in yet
    QVERIFY(data.hasSearchColumn(nameField));
    if (ownChangeMeanwhile) {
        // Takes in what the other program did itself; the keys read apart are passed over.
        data.update(0, {{telephoneField, QStringLiteral("1")}});
        QCOMPARE(data.positionOf(2), -1);
        QVERIFY(data.hasSearchColumn(nameField));
    }
    QTRY_COMPARE(read, 1);
    if (data.othersCommitted()) {
        data.refresh();
    }
    // While the copy is made again, the one before answers, but never with a row since changed.
    QVERIFY(data.hasSearchColumn(nameField));
    QCOMPARE(data.findFirst(nameField, "Name 5"), 48);
    QTRY_VERIFY(!data.busy());
    QVERIFY(!data.othersCommitted());
    QCOMPARE(shownRows(data), fileRows(path));
    QCOMPARE(data.findFirst(nameField, "zed"), 3);
    QCOMPARE(data.findFirst(nameField, "Name 2"), 18);
    QCOMPARE(data.findFirst(nameField, "Newest"), n - 1);
    // Taken in: the next save reads nothing again.
    data.takeDeltas();
    data.update(1, {{telephoneField, QStringLiteral("2")}});
    for (const Engine::RowSource::Delta& step : data.takeDeltas()) {
        QVERIFY(!step.reloaded);
    }
}

QTEST_GUILESS_MAIN(TestOthersResultSet)
#include "tst_othersresultset.moc"
