// The result set over a file that other programs change at the same time: the sqlite3 shell as
// the other program, the data set following what it commits, saves that check the row as read.
#include "TestSupport.h"

#include "engine/rows/ResultSet.h"
#include "listsearch/DataSet.h"

#include <QRegularExpression>
#include <QTest>

using TestSupport::querySql;
using TestSupport::shellQuery;
using TestSupport::shellSql;

namespace {

const QStringList nineFields{"Customer Id", "Customer Name", "Contact details", "Addr1", "Addr2",
                             "Addr3",       "Addr4",         "Telephone",       "Fax"};
constexpr int nameField = 1;
constexpr int contactField = 2;
constexpr int addr1Field = 3;
constexpr int addr2Field = 4;
constexpr int telephoneField = 7;

// Each call makes a separate result set and hands over its ownership, so two data sets opened on
// one path act as two independent windows.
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

// The same list read straight from the file, for comparison with shownRows(). Without ifnull() a
// null name would turn the whole joined text into NULL.
QStringList fileRows(const QString& path)
{
    return querySql(path, "SELECT \"Customer Id\" || ':' || ifnull(\"Customer Name\", '') "
                          "FROM Customers ORDER BY rowid");
}

// A file in WAL mode, whose pages cannot be compared: every key is read again instead.
void makeWal(const QString& path)
{
    TestSupport::execSql(path, "PRAGMA journal_mode = WAL;");
}

// Every field of every row as the data set shows it, and as the file holds it, one line a row.
QStringList shownFields(ListSearch::DataSet& data)
{
    QStringList rows;
    for (qsizetype p = 0; p < data.count(); ++p) {
        QStringList values;
        for (const QVariant& value : data.row(p)) {
            values.append(value.toString());
        }
        rows.append(values.join(QLatin1Char('|')));
    }
    return rows;
}

QString fieldsLine(const QString& addr2 = QStringLiteral("Addr2"))
{
    QStringList values;
    for (const QString& field : nineFields) {
        values.append(QStringLiteral("ifnull(%1, '')")
                          .arg(field == QLatin1String("Addr2") ? addr2 : '"' + field + '"'));
    }
    return values.join(QStringLiteral(" || '|' || "));
}

// Read by the sqlite3 shell: a connection of this process that opens a WAL file after the window
// saved may read it short.
QStringList fileFields(const QString& path, const QString& addr2 = QStringLiteral("Addr2"))
{
    return shellQuery(path, "SELECT " + fieldsLine(addr2) + " FROM Customers ORDER BY rowid;")
        .split(QLatin1Char('\n'));
}

// What earlier builds put into a file to follow others' changes, as they wrote it.
QString earlierLog(bool ownTable)
{
    QString sql;
    if (ownTable) {
        sql = "CREATE TABLE \"HalvorenChanges\" (seq INTEGER PRIMARY KEY AUTOINCREMENT, tbl TEXT "
              "NOT NULL, key INTEGER NOT NULL, kind TEXT NOT NULL);";
        for (const char* kind : {"insert", "update", "delete"}) {
            sql += QStringLiteral("CREATE TRIGGER \"HalvorenChanges Customers %1\" AFTER %1 ON "
                                  "\"Customers\" BEGIN INSERT INTO \"HalvorenChanges\" (tbl, key, "
                                  "kind) VALUES ('Customers', %2.rowid, 'U'); END;")
                       .arg(QLatin1String(kind), qstrcmp(kind, "delete") == 0 ? "old" : "new");
        }
        return sql + "UPDATE Customers SET Fax = Fax WHERE rowid = 1;";
    }
    sql = "CREATE TABLE \"HalvorenChanges\" (seq INTEGER PRIMARY KEY AUTOINCREMENT);";
    for (const char* kind : {"insert", "update", "delete"}) {
        sql += QStringLiteral("CREATE TRIGGER \"HalvorenLog Customers %1\" AFTER %1 ON "
                              "\"Customers\" BEGIN INSERT INTO sqlite_sequence (name, seq) VALUES "
                              "('HalvorenChanges %3 Customers', %2.rowid); END;"
                              "CREATE TRIGGER \"HalvorenLog Customers trim %1\" AFTER %4 ON "
                              "\"Customers\" WHEN (random() & 255) = 0 BEGIN DELETE FROM "
                              "sqlite_sequence WHERE rowid <= (SELECT max(rowid) FROM "
                              "sqlite_sequence) - 1000 AND substr(name, 1, 16) = "
                              "'HalvorenChanges '; END;")
                   .arg(QLatin1String(kind), qstrcmp(kind, "delete") == 0 ? "old" : "new",
                        qstrcmp(kind, "delete") == 0 ? "D" : "U", QString(kind).toUpper());
    }
    return sql + "UPDATE Customers SET Fax = Fax WHERE rowid IN (1, 2); DELETE FROM Customers "
                 "WHERE rowid = 3;";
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
    void fileHoldsNothingOfTheProgram();
    void earlierLogIsRemoved_data();
    void earlierLogIsRemoved();
    void largeTableIsLookedAtApart_data();
    void largeTableIsLookedAtApart();
    void otherToolActions_data();
    void otherToolActions();
    void renumberedByVacuum_data();
    void renumberedByVacuum();
};

void TestOthersResultSet::othersChangesFollow_data()
{
    QTest::addColumn<bool>("wal");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("search"); // a name prefix the search copy finds afterwards
    QTest::addColumn<int>("found");

    for (const bool wal : {false, true}) {
        const char* how = wal ? "WAL: " : "pages: ";
        auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s%s", how, name) << wal;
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
    QFETCH(bool, wal);
    QFETCH(QString, sql);
    QFETCH(QString, search);
    QFETCH(int, found);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(8));
    if (wal) {
        makeWal(path);
    }
    ListSearch::DataSet data(open(path));
    data.update(0, {{telephoneField, QStringLiteral("1")}});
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
    QTest::addColumn<bool>("wal");
    QTest::addColumn<QString>("other");              // what the other program does meanwhile
    QTest::addColumn<std::vector<int>>("differing"); // empty: saved
    // Nothing tells the other's change from another row put under the key: the user is asked.
    QTest::newRow("another field")
        << false << "UPDATE Customers SET Telephone = 'Theirs' WHERE rowid = 3;"
        << std::vector<int>{telephoneField};
    QTest::newRow("another field, WAL")
        << true << "UPDATE Customers SET Telephone = 'Theirs' WHERE rowid = 3;"
        << std::vector<int>{telephoneField};
    // The field saved holds the same in both rows ("Town").
    QTest::newRow("keys swapped with triggers off")
        << false
        << ".dbconfig enable_trigger off\nUPDATE Customers SET rowid = -rowid WHERE rowid IN "
           "(3, 4); UPDATE Customers SET rowid = 7 + rowid WHERE rowid IN (-3, -4);"
        << std::vector<int>{nameField, contactField, addr1Field, telephoneField};
}

void TestOthersResultSet::wholeReadRowIsChecked()
{
    QFETCH(bool, wal);
    QFETCH(QString, other);
    QFETCH(std::vector<int>, differing);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(5));
    if (wal) {
        makeWal(path);
    }
    ListSearch::DataSet data(open(path));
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
        QCOMPARE(querySql(path, "SELECT count(*) FROM Customers WHERE rowid = 3 AND Addr2 = "
                                "'Mine'"),
                 QStringList{"1"});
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
    QTest::addColumn<bool>("wal");
    QTest::newRow("pages") << false;
    QTest::newRow("WAL") << true;
}

void TestOthersResultSet::insertAfterOthersDeletedTheLastRow()
{
    QFETCH(bool, wal);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(3));
    if (wal) {
        makeWal(path);
    }
    ListSearch::DataSet data(open(path));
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
    shellSql(path, "DELETE FROM Customers WHERE rowid IN (2, 5);");
    data.remove({1, 2, 4}); // rows 2, 3 and 5 as the user saw them
    QCOMPARE(fileRows(path), (QStringList{"1:Name 1", "4:Name 4"}));
    QCOMPARE(shownRows(data), fileRows(path));
}

void TestOthersResultSet::fileHoldsNothingOfTheProgram()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(3));
    const QString schema = "SELECT type || ' ' || name FROM sqlite_schema ORDER BY name;";
    const QString before = shellQuery(path, schema);
    {
        ListSearch::DataSet data(open(path));
        data.findFirst(nameField, "N");
        shellSql(path, "UPDATE Customers SET Fax = 'x';");
        QVERIFY(follow(data));
        data.update(0, {{nameField, QStringLiteral("Own")}});
        data.insert({{nameField, QStringLiteral("Added")}});
        data.remove({1});
        shellSql(path, "DELETE FROM Customers WHERE rowid = 4;");
        QVERIFY(follow(data));
        QCOMPARE(shellQuery(path, schema), before);
    }
    QCOMPARE(shellQuery(path, schema), before);
    // So the other program can do anything with the table.
    shellSql(path, "VACUUM; UPDATE Customers SET Fax = 'y'; INSERT INTO Customers "
                   "(\"Customer Name\") VALUES ('Shell'); DELETE FROM Customers WHERE rowid = 1;");
    QCOMPARE(fileRows(path), (QStringList{"3:Name 3", "4:Shell"}));
    ListSearch::DataSet again(open(path));
    QCOMPARE(shownRows(again), fileRows(path));
}

void TestOthersResultSet::earlierLogIsRemoved_data()
{
    QTest::addColumn<bool>("ownTable");    // the log of a table of its own, else sqlite_sequence
    QTest::addColumn<bool>("userCounter"); // the user has a table declared AUTOINCREMENT too
    QTest::newRow("sqlite_sequence") << false << false;
    QTest::newRow("sqlite_sequence, a counter of the user's") << false << true;
    QTest::newRow("table of its own") << true << false;
}

void TestOthersResultSet::earlierLogIsRemoved()
{
    QFETCH(bool, ownTable);
    QFETCH(bool, userCounter);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(5));
    // The user's own trigger and counters stay as they are.
    TestSupport::execSql(path,
                         QStringLiteral("CREATE TABLE Audit (n); CREATE TRIGGER Audited AFTER "
                                        "UPDATE ON Customers BEGIN INSERT INTO Audit VALUES "
                                        "(new.rowid); END;") +
                             (userCounter ? "CREATE TABLE Counted (id INTEGER PRIMARY KEY "
                                            "AUTOINCREMENT, v); INSERT INTO Counted (v) "
                                            "VALUES (1), (2);"
                                          : ""));
    const QString schema =
        "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_schema "
        "WHERE name NOT IN ('HalvorenChanges', 'sqlite_sequence') AND name NOT "
        "LIKE 'Halvoren%' ORDER BY name;";
    const QString userSchema = shellQuery(path, schema);
    TestSupport::execSql(path, earlierLog(ownTable));
    const QString rows = shellQuery(path, "SELECT " + fieldsLine() + " FROM Customers;");
    const QString audit = shellQuery(path, "SELECT group_concat(n) FROM Audit;");
    QVERIFY(shellQuery(path, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'Halvoren%';") !=
            "0");
    {
        ListSearch::DataSet data(open(path)); // the file may be written: they go at once
        QCOMPARE(shellQuery(path, "SELECT name FROM sqlite_schema WHERE name LIKE 'Halvoren%';"),
                 QString());
        QCOMPARE(shownRows(data), fileRows(path));
    }
    QCOMPARE(shellQuery(path, schema), userSchema);
    QCOMPARE(shellQuery(path, "SELECT " + fieldsLine() + " FROM Customers;"), rows);
    QCOMPARE(shellQuery(path, "SELECT group_concat(n) FROM Audit;"), audit);
    QCOMPARE(shellQuery(path, "SELECT group_concat(name || '=' || seq) FROM sqlite_sequence;"),
             userCounter ? QStringLiteral("Counted=2") : QString());
    // The other program's hole: the table gone and the file compacted, its writes still work.
    shellSql(path, "DROP TABLE IF EXISTS HalvorenChanges; VACUUM; INSERT INTO Customers "
                   "(\"Customer Name\") VALUES ('Shell'); UPDATE Customers SET Fax = 'z' WHERE "
                   "rowid = 2; DELETE FROM Customers WHERE rowid = 1;" +
                       QString(userCounter ? "INSERT INTO Counted (v) VALUES (3);" : ""));
    QCOMPARE(querySql(path, "SELECT count(*) FROM Customers WHERE Fax = 'z'"), QStringList{"1"});
}

void TestOthersResultSet::otherToolActions_data()
{
    QTest::addColumn<bool>("wal");
    QTest::addColumn<QString>("action"); // what the other tool does (%1: the file)
    QTest::newRow("another field")
        << false << "UPDATE Customers SET Telephone = 'Theirs' WHERE \"Customer Name\" = 'Name 5';";
    QTest::newRow("insert") << false
                            << "INSERT INTO Customers (\"Customer Id\", \"Customer Name\") VALUES "
                               "(7, 'Shell');";
    QTest::newRow("delete") << false << "DELETE FROM Customers WHERE rowid = 4;";
    QTest::newRow("triggers switched off")
        << false
        << ".dbconfig enable_trigger off\nUPDATE Customers SET Fax = 'Theirs' WHERE rowid = 5;";
    QTest::newRow("defensive")
        << false << ".dbconfig defensive on\nUPDATE Customers SET Fax = 'Theirs' WHERE rowid = 6;";
    // Without an INTEGER PRIMARY KEY: every row after the gap gets another key.
    QTest::newRow("vacuum renumbering")
        << false << "DELETE FROM Customers WHERE rowid = 2; VACUUM;";
    // The same length: only the text's overflow pages change, not the leaf.
    QTest::newRow("large text on overflow pages")
        << false
        << "UPDATE Customers SET \"Contact details\" = substr(\"Contact details\", 1, 19999) || "
           "'b' WHERE rowid = 5;";
    QTest::newRow("WAL file") << true
                              << "UPDATE Customers SET Telephone = 'Theirs' WHERE rowid = 5; "
                                 "DELETE FROM Customers WHERE rowid = 1;";
    QTest::newRow("read-only open")
        << false << ".open --readonly %1\nSELECT count(*) FROM Customers;";
}

void TestOthersResultSet::otherToolActions()
{
    QFETCH(bool, wal);
    QFETCH(QString, action);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(6));
    // Keys by row ids only, and a text long enough for overflow pages.
    TestSupport::execSql(path, "CREATE TABLE c2 AS SELECT * FROM Customers; DROP TABLE Customers; "
                               "ALTER TABLE c2 RENAME TO Customers; UPDATE Customers SET "
                               "\"Contact details\" = printf('%.20000c', 'a') WHERE rowid = 5;");
    if (wal) {
        makeWal(path);
    }
    // Another window on the file (a second connection of this process to a WAL file keeps the
    // first from seeing others' commits: not shown here).
    std::unique_ptr<ListSearch::DataSet> theirs;
    if (!wal) {
        theirs = std::make_unique<ListSearch::DataSet>(open(path));
    }
    ListSearch::DataSet data(open(path));
    // A WAL file's data_version moves for this connection only once it has written.
    data.update(0, {{telephoneField, QStringLiteral("1")}});
    QCOMPARE(shownFields(data), fileFields(path));
    shellSql(path, action.contains("%1") ? action.arg(path) : action);
    if (QTest::qWaitFor([&] { return data.othersCommitted(); }, 1000)) {
        data.refresh();
    }
    QCOMPARE(shownFields(data), fileFields(path));

    // A save of the row shown as "Name 5" lands on it, and keeps what the other tool wrote.
    const qsizetype position =
        shownRows(data).indexOf(QRegularExpression(QStringLiteral("^5:Name 5$")));
    QVERIFY(position >= 0);
    Engine::RowSource::Changes read;
    for (int field = 0; field < nineFields.size(); ++field) {
        read[field] = data.row(position).at(static_cast<std::size_t>(field));
    }
    const QStringList expected =
        fileFields(path, "CASE WHEN \"Customer Name\" = 'Name 5' THEN 'Mine' ELSE Addr2 END");
    const Engine::RowSource::Saved saved =
        data.update(position, {{addr2Field, QStringLiteral("Mine")}}, read);
    QCOMPARE(saved.outcome, Engine::RowSource::Saved::Outcome::Saved);
    QCOMPARE(fileFields(path), expected);
    QCOMPARE(shownFields(data), expected);
    if (theirs) {
        QVERIFY(follow(*theirs));
        QCOMPARE(shownFields(*theirs), expected);
    }
}

void TestOthersResultSet::renumberedByVacuum_data()
{
    QTest::addColumn<bool>("wal");
    QTest::addColumn<bool>("looked"); // the window looked before the save
    QTest::newRow("save") << false << false;
    QTest::newRow("look, save") << false << true;
    QTest::newRow("WAL, save") << true << false;
}

void TestOthersResultSet::renumberedByVacuum()
{
    QFETCH(bool, wal);
    QFETCH(bool, looked);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(6));
    // Keys held by row ids only: a VACUUM gives the rows after a gap other keys.
    TestSupport::execSql(path, "CREATE TABLE c2 AS SELECT * FROM Customers; DROP TABLE Customers; "
                               "ALTER TABLE c2 RENAME TO Customers;");
    if (wal) {
        makeWal(path);
    }
    ListSearch::DataSet data(open(path));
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

void TestOthersResultSet::largeTableIsLookedAtApart_data()
{
    QTest::addColumn<bool>("wal"); // every key read again
    QTest::addColumn<bool>("ownChangeMeanwhile");
    QTest::newRow("taken in") << false << false;
    QTest::newRow("a change made here meanwhile") << false << true;
    QTest::newRow("WAL: taken in") << true << false;
    QTest::newRow("WAL: a change made here meanwhile") << true << true;
}

void TestOthersResultSet::largeTableIsLookedAtApart()
{
    // What another program changed in a large table is looked for apart, with the search copy
    // answering meanwhile and brought up to date afterwards, not dropped.
    QFETCH(bool, wal);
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
    if (wal) {
        makeWal(path);
    }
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
