// The data control's result set over a real database file, and the data set that keeps its
// cache and search columns in step with the changes made through it.
#include "TestSupport.h"

#include "base/Error.h"
#include "engine/rows/ResultSet.h"
#include "listsearch/DataSet.h"

#include <QElapsedTimer>
#include <QTest>

#include <sqlite3.h>

using TestSupport::execSql;
using TestSupport::querySql;

namespace {

// The order matters: updates, inserts and searches name a field by its index here, so 1 is the
// name, 2 the contact details, 7 the telephone and 8 the fax.
const QStringList nineFields{"Customer Id", "Customer Name", "Contact details", "Addr1", "Addr2",
                             "Addr3",       "Addr4",         "Telephone",       "Fax"};

// Throws VelError::Error when the table cannot be opened. The caller owns the result, and the data
// set tests hand it straight on to a DataSet.
std::unique_ptr<Engine::ResultSet> open(const QString& path)
{
    return std::make_unique<Engine::ResultSet>(path, QStringLiteral("Customers"), nineFields);
}

// A table larger than what opens at once: "Row 1" .. "Row n", every fourth key left out.
QString largeTable(const TestSupport::Sandbox& sandbox, int n)
{
    // Row i gets the key i + i / 3 in whole numbers: 1, 2, 4, 5, 6, 8, so 3, 7 and 11 are left
    // out. \"Row i\" is at position i - 1 whatever its key, which brings out any mix-up of key and
    // position.
    const QString path = sandbox.path("large.mdb");
    TestSupport::makeCustomersDb(path);
    execSql(path, QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k "
                                 "WHERE i < %1) INSERT INTO Customers (rowid, \"Customer Name\") "
                                 "SELECT i + i / 3, 'Row ' || i FROM k;")
                      .arg(n));
    return path;
}

// Runs the event loop until the data set reports its search copy ready.
bool awaitReady(ListSearch::DataSet& data, int field)
{
    QElapsedTimer clock;
    clock.start();
    while (data.building(field) && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return !data.building(field);
}

} // namespace

class TestResultSet : public QObject
{
    Q_OBJECT

private slots:
    void openFailures_data();
    void openFailures();
    void fetchesByKeyRanges();
    void valuesTravelBound();
    void deleteIsOneUnitOfWork();
    void keptRowsAreTheFetchedOnes();
    void constraintFailureNamesTheField();
    void lockedFileIsReported();
    void searchFollowsChanges();
    void firstChangeKeepsTheCopy_data();
    void firstChangeKeepsTheCopy();
    void largeTableOpensWithItsFirstKeys_data();
    void largeTableOpensWithItsFirstKeys();
    void copyMadeApartFollowsChangesMeanwhile();
    void addingARowWaitsForTheKeys();
    void changeWhileKeysLoad_data();
    void changeWhileKeysLoad();
    void insertWhileKeysLoad_data();
    void insertWhileKeysLoad();
    void twoCopiesAtMostAreMadeAtOnce();
};

void TestResultSet::openFailures_data()
{
    // The setup is either SQL to run on a new file or one of three words: \"text\" for a file that
    // is no database, \"none\" for no file at all, \"held\" for a good file that another holder
    // keeps.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("words");
    QTest::newRow("no Customers table")
        << "CREATE TABLE Other (x);" << int(VelError::Number::TableNotFound)
        << "has no table 'Customers'";
    QTest::newRow("a field missing")
        << "CREATE TABLE Customers (\"Customer Id\" INTEGER PRIMARY KEY, \"Customer Name\","
           " \"Contact details\", Addr1, Addr2, Addr3, Addr4, Telephone);"
        << int(VelError::Number::ItemNotFound) << "has no field 'Fax'";
    QTest::newRow("not a database")
        << "text" << int(VelError::Number::UnrecognizedFormat) << "is not a database";
    // SQLite creates a missing file by default when it opens one, so this case also guards against
    // an empty database turning up in place of the error.
    QTest::newRow("missing file") << "none" << int(VelError::Number::CouldNotFindFile)
                                  << "Could not find file";
    QTest::newRow("held exclusively") << "held" << int(VelError::Number::OpenedExclusively)
                                      << "opened exclusively by another window or program";
}

void TestResultSet::openFailures()
{
    QFETCH(QString, setup);
    QFETCH(int, number);
    QFETCH(QString, words);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    // Declared outside the branches so that the file is still held when open() is tried below.
    std::unique_ptr<TestSupport::Holder> holder;
    if (setup == "text") {
        TestSupport::writeFile(path, "These are not the rows you are looking for.\n");
    } else if (setup == "held") {
        TestSupport::makeCustomersDb(path, TestSupport::namedRows(3));
        holder = std::make_unique<TestSupport::Holder>(path, true);
        QVERIFY(holder->started());
    } else if (setup != "none") {
        execSql(path, setup);
    }
    try {
        open(path);
        // Reached only if open() did not throw, which would otherwise let the case pass without
        // checking anything.
        QFAIL("the table opened");
    } catch (const VelError::Error& e) {
        QCOMPARE(e.number(), number);
        QVERIFY2(e.description().contains(words), qPrintable(e.description()));
    }
}

void TestResultSet::fetchesByKeyRanges()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(400));
    // Gaps in the keys: the rows keep their order, positions close up.
    execSql(path, "DELETE FROM Customers WHERE \"Customer Id\" % 3 = 0;");
    const auto rows = open(path);
    // 133 of the keys 1 to 400 divide by 3, which leaves 267.
    QCOMPARE(rows->count(), 267);
    // Two keys of every three survive, so position 100 comes after 50 whole groups and is key 3 *
    // 50 + 1 = 151.
    const auto window = rows->fetch(100, 5);
    QCOMPARE(window.size(), std::size_t(5));
    QCOMPARE(window.at(0).at(1).toString(), QStringLiteral("Name 151")); // 100th surviving: 151
    QCOMPARE(window.at(1).at(1).toString(), QStringLiteral("Name 152"));
    QCOMPARE(window.at(2).at(1).toString(), QStringLiteral("Name 154"));
    QVERIFY(window.at(0).at(8).isNull()); // Fax is null in the fixture
    QCOMPARE(window.at(0).at(0).toLongLong(), 151);
    // Positions 265 and 266 are the last two, so a request for ten gives two rows and no error.
    QCOMPARE(rows->fetch(265, 10).size(), std::size_t(2)); // clipped at the end

    // Another program deletes a row and adds one: the set keeps its rows, the gone one empty.
    execSql(path, "DELETE FROM Customers WHERE \"Customer Id\" = 152;"
                  "INSERT INTO Customers (\"Customer Name\") VALUES ('Elsewhere');");
    const auto again = rows->fetch(100, 3);
    QCOMPARE(again.at(0).at(1).toString(), QStringLiteral("Name 151"));
    // The deleted row keeps its place with null values, so \"Name 154\" stays at position 102 and
    // positions handed out earlier still mean the same rows.
    QVERIFY(again.at(1).at(1).isNull());
    QCOMPARE(again.at(2).at(1).toString(), QStringLiteral("Name 154"));
    // One row gone and one added elsewhere, yet the count is unchanged: the set goes by the keys
    // it has read, not by the file's present number of rows.
    QCOMPARE(rows->count(), 267);
}

void TestResultSet::valuesTravelBound()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(3));
    const auto rows = open(path);
    // The quotes would end a string or a name if the value were pasted into the SQL text. As a
    // bound value it has to come back unchanged, like the placeholder and pattern characters in
    // the fax field.
    const QString hostile = QStringLiteral("O'Brien\"; DROP TABLE Customers; --");
    rows->update(1, {{1, hostile}, {8, QStringLiteral("?1 [*] #")}});
    QCOMPARE(querySql(path, "SELECT \"Customer Name\" FROM Customers WHERE \"Customer Id\" = 2"),
             QStringList{hostile});
    QCOMPARE(querySql(path, "SELECT Fax FROM Customers WHERE \"Customer Id\" = 2"),
             QStringList{"?1 [*] #"});
    // A cleared text cell holds the empty text, not null.
    rows->update(0, {{2, QString(QLatin1String(""))}});
    QCOMPARE(querySql(path, "SELECT typeof(\"Contact details\") FROM Customers WHERE rowid = 1"),
             QStringList{"text"});

    const qsizetype at = rows->insert({{1, QStringLiteral("\u00C5ngstr\u00F6m")}});
    // insert() returns the position of the new row, which is the end: three rows were there, so it
    // is 3.
    QCOMPARE(at, 3);
    QCOMPARE(rows->count(), 4);
    QCOMPARE(rows->fetch(3, 1).at(0).at(1).toString(), QStringLiteral("\u00C5ngstr\u00F6m"));
    QCOMPARE(rows->insert({}), 4); // a row with no values typed still gets its key
}

void TestResultSet::deleteIsOneUnitOfWork()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(1500));
    // A rule that refuses one of them: nothing at all may be deleted. It is there before the
    // table is opened: a change of the design meanwhile refuses a delete on its own.
    execSql(path, "CREATE TABLE Keep (kept INTEGER); INSERT INTO Keep VALUES (1); "
                  "CREATE TRIGGER keep BEFORE DELETE ON Customers WHEN old.\"Customer Id\" = 1201"
                  " AND (SELECT kept FROM Keep) BEGIN SELECT RAISE(ABORT, 'row 1201 is kept'); "
                  "END;");
    const auto rows = open(path);
    std::vector<qsizetype> gone;
    for (qsizetype p = 0; p < 1500; p += 2) {
        gone.push_back(p); // 750 rows, more than one batch, scattered
    }
    QVERIFY_THROWS_EXCEPTION(VelError::Error, rows->remove(gone, {}));
    QCOMPARE(querySql(path, "SELECT count(*) FROM Customers"), QStringList{"1500"});
    QCOMPARE(rows->count(), 1500);

    execSql(path, "UPDATE Keep SET kept = 0;");
    rows->remove(gone, {});
    QCOMPARE(querySql(path, "SELECT count(*) FROM Customers"), QStringList{"750"});
    QCOMPARE(rows->count(), 750);
    QCOMPARE(rows->fetch(0, 1).at(0).at(1).toString(), QStringLiteral("Name 2"));
    QCOMPARE(rows->fetch(749, 1).at(0).at(1).toString(), QStringLiteral("Name 1500"));
}

void TestResultSet::keptRowsAreTheFetchedOnes()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path);
    execSql(path, "INSERT INTO Customers VALUES (1, 'Plain', NULL, 9007199254740993, 0.1, "
                  "x'00ff10', '', x'', 'line one' || char(10) || 'line two'),"
                  "(2, 'Gone', 1, 2, 3, 4, 5, 6, 7), (3, 'Ünï ✎', -0.5, 1e300, NULL, '', "
                  "x'', 'x', NULL);");
    const auto rows = open(path);
    execSql(path, "DELETE FROM Customers WHERE rowid = 2;"); // another program's delete
    const std::vector<Engine::RowSource::Row> fetched = rows->fetch(0, 3);
    Engine::KeptRows kept;
    rows->keep(0, 2, kept);
    rows->keep(2, 1, kept);
    const std::vector<Engine::RowSource::Row> back = kept.rows();
    QCOMPARE(back.size(), fetched.size());
    for (std::size_t row = 0; row < fetched.size(); ++row) {
        for (std::size_t field = 0; field < fetched[row].size(); ++field) {
            const QVariant& want = fetched[row][field];
            const QVariant& got = back[row].at(field);
            QCOMPARE(got.metaType(), want.metaType());
            QCOMPARE(got.isNull(), want.isNull());
            QCOMPARE(got, want);
            if (want.typeId() == QMetaType::QString || want.typeId() == QMetaType::QByteArray) {
                // an empty text stays an empty text, an empty BLOB as the engine gives it
                QCOMPARE(got.toByteArray().isNull(), want.toByteArray().isNull());
            }
        }
    }
    QVERIFY(back[1][1].isNull()); // the row deleted meanwhile, empty
}

void TestResultSet::constraintFailureNamesTheField()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    // A table of its own with two rules the fixture does not need to have: the name must not be
    // null and the telephone must be unique.
    execSql(path, "CREATE TABLE Customers (\"Customer Id\" INTEGER PRIMARY KEY,"
                  " \"Customer Name\" TEXT NOT NULL, \"Contact details\", Addr1, Addr2, Addr3,"
                  " Addr4, Telephone TEXT UNIQUE, Fax);"
                  "INSERT INTO Customers (\"Customer Name\", Telephone) VALUES ('A', '1');");
    const auto rows = open(path);
    try {
        // Only the contact details are given, so the name is left null and the first rule refuses
        // the row.
        rows->insert({{2, QStringLiteral("someone")}});
        QFAIL("a row without a name was added");
    } catch (const VelError::Error& e) {
        QCOMPARE(e.number(), VelError::Number::ConstraintViolation);
        QCOMPARE(e.description(), QStringLiteral("The field \"Customer Name\" must have a value."));
    }
    try {
        // The name is given this time, so the repeated telephone is the only thing that can fail.
        rows->insert({{1, QStringLiteral("B")}, {7, QStringLiteral("1")}});
        QFAIL("a second row with the same telephone was added");
    } catch (const VelError::Error& e) {
        QVERIFY2(e.description().contains("\"Telephone\" must be unique"),
                 qPrintable(e.description()));
    }
    // A refused insert must not leave a position behind in the set; only the row made with the
    // table counts.
    QCOMPARE(rows->count(), 1);
    QCOMPARE(querySql(path, "SELECT count(*) FROM Customers"), QStringList{"1"});
}

void TestResultSet::lockedFileIsReported()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(3));
    const auto rows = open(path);
    // The lock has to be held by a second connection, since SQLite does not block a connection by
    // its own transaction.
    Engine::Connection other = TestSupport::openRaw(path);
    QCOMPARE(other.tryExec("BEGIN IMMEDIATE"), SQLITE_OK);
    try {
        rows->update(0, {{1, QStringLiteral("changed")}});
        QFAIL("the update went through a locked file");
    } catch (const VelError::Error& e) {
        QCOMPARE(e.number(), VelError::Number::FileInUse);
    }
    other.tryExec("ROLLBACK");
    other.close();
    // The same result set is used again after the failure: the refused update must leave nothing
    // open that would stop the next one.
    rows->update(0, {{1, QStringLiteral("changed")}});
    QCOMPARE(querySql(path, "SELECT \"Customer Name\" FROM Customers WHERE rowid = 1"),
             QStringList{"changed"});
}

void TestResultSet::searchFollowsChanges()
{
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, {{"Alpha"}, {"Beta"}, {QString()}, {"Gamma"}});
    ListSearch::DataSet data(open(path));
    QCOMPARE(data.findFirst(1, "g"), 3);
    QVERIFY(data.hasSearchColumn(1));
    data.update(0, {{1, QStringLiteral("gold")}});
    QCOMPARE(data.findFirst(1, "G"), 0);   // found by its new value
    QCOMPARE(data.findFirst(1, "al"), -1); // no longer by its old one
    data.update(2, {{1, QStringLiteral("Delta")}});
    QCOMPARE(data.findFirst(1, "d"), 2);
    QCOMPARE(data.row(2).at(1).toString(), QStringLiteral("Delta")); // the cache follows too
    const qsizetype added = data.insert({{1, QStringLiteral("\u0416uk")}});
    QCOMPARE(data.findFirst(1, "\u0436"), added);
    data.remove({0, 3});
    QCOMPARE(data.findFirst(1, "g"), -1);
    QCOMPARE(data.findFirst(1, "\u0416"), 2);
    QCOMPARE(data.row(0).at(1).toString(), QStringLiteral("Beta"));
    // A column searched for the first time after the changes is read as it is now.
    QCOMPARE(data.findFirst(2, "contact 2"), 0);
}

void TestResultSet::firstChangeKeepsTheCopy_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("found");
    QTest::newRow("update") << "update"
                            << "gold" << 0;
    QTest::newRow("insert") << "insert"
                            << "gold" << 4;
    QTest::newRow("delete") << "delete"
                            << "gamma" << 2;
}

void TestResultSet::firstChangeKeepsTheCopy()
{
    // The first change puts the change log into the file; nobody else wrote meanwhile, so the
    // search copy is brought up to date, not made again.
    QFETCH(QString, change);
    QFETCH(QString, search);
    QFETCH(int, found);
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("db.mdb");
    TestSupport::makeCustomersDb(path, {{"Alpha"}, {"Beta"}, {QString()}, {"Gamma"}});
    ListSearch::DataSet data(open(path));
    QCOMPARE(data.findFirst(1, "g"), 3);
    if (change == "update") {
        data.update(0, {{1, QStringLiteral("Gold")}});
    } else if (change == "insert") {
        data.insert({{1, QStringLiteral("Gold")}});
    } else {
        data.remove({1});
    }
    QVERIFY(data.hasSearchColumn(1));
    for (const Engine::RowSource::Delta& step : data.takeDeltas()) {
        QVERIFY(!step.reloaded);
    }
    QCOMPARE(data.findFirst(1, search), found);
    QCOMPARE(querySql(path, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'Halvoren%'"),
             QStringList{"0"});
}

void TestResultSet::largeTableOpensWithItsFirstKeys_data()
{
    QTest::addColumn<qint64>("lastKey");
    QTest::newRow("keys close together") << qint64(0);
    // Room for the keys to come is judged from the first ones: not by a range that holds few.
    QTest::newRow("the last key far beyond") << (qint64(1) << 62);
}

void TestResultSet::largeTableOpensWithItsFirstKeys()
{
    QFETCH(qint64, lastKey);
    TestSupport::Sandbox sandbox;
    int n = 50000;
    const QString path = largeTable(sandbox, n);
    if (lastKey > 0) {
        execSql(path, QStringLiteral("INSERT INTO Customers (rowid, \"Customer Name\") VALUES "
                                     "(%1, 'Row %2')")
                          .arg(lastKey)
                          .arg(++n));
    }
    ListSearch::DataSet data(open(path));
    QVERIFY(!data.keysComplete());
    const qsizetype first = data.count();
    QVERIFY(first > 0 && first < n);
    QCOMPARE(data.row(first - 1).at(1).toString(), QStringLiteral("Row %1").arg(first));
    std::vector<std::pair<qsizetype, qsizetype>> arrivals;
    ListSearch::DataSet::Listener listener;
    listener.rowsArriving = [&](qsizetype from, qsizetype more, const std::function<void()>& add) {
        QCOMPARE(from, data.count()); // at the end, announced before they count
        add();
        arrivals.emplace_back(from, more);
    };
    data.setListener(listener);
    data.loadKeys();
    QTRY_VERIFY(data.keysComplete());
    QCOMPARE(data.count(), n);
    QVERIFY(!arrivals.empty());
    QCOMPARE(arrivals.front().first, first);
    for (qsizetype position : {qsizetype(0), first - 1, first, qsizetype(n - 1)}) {
        QCOMPARE(data.row(position).at(1).toString(), QStringLiteral("Row %1").arg(position + 1));
    }
    QCOMPARE(data.findFirst(1, "row 49999"), 49998);
}

void TestResultSet::copyMadeApartFollowsChangesMeanwhile()
{
    TestSupport::Sandbox sandbox;
    const int n = 50000;
    ListSearch::DataSet data(open(largeTable(sandbox, n)));
    int ready = 0;
    ListSearch::DataSet::Listener listener;
    listener.searchReady = [&] { ++ready; };
    data.setListener(listener);
    data.loadKeys();
    data.update(0, {{1, QStringLiteral("Row 1")}}); // the change log is in from here
    // Not answered yet: the copy is being made.
    QCOMPARE(data.tryFindFirst(1, "Row 7"), std::nullopt);
    QVERIFY(data.building(1));
    // The same copy, not a second one: it answers once its runs hold every row up to the one
    // found, which on a fast machine may already be so.
    const std::optional<qsizetype> early = data.tryFindFirst(1, "Row 8");
    QVERIFY(!early || *early == 7);
    data.update(2, {{1, QStringLiteral("Zed")}});
    data.remove({9});
    QVERIFY(awaitReady(data, 1));
    QVERIFY(ready > 0);
    QCOMPARE(data.tryFindFirst(1, "zed"), std::optional<qsizetype>(2));
    QCOMPARE(data.tryFindFirst(1, "Row 3"), std::optional<qsizetype>(28));  // "Row 3" is gone
    QCOMPARE(data.tryFindFirst(1, "Row 10"), std::optional<qsizetype>(98)); // "Row 10" too
    QTRY_VERIFY(data.keysComplete());
    QCOMPARE(data.tryFindFirst(1, "Row 50000"), std::optional<qsizetype>(n - 2));
}

void TestResultSet::addingARowWaitsForTheKeys()
{
    TestSupport::Sandbox sandbox;
    const int n = 50000;
    const QString path = largeTable(sandbox, n);
    ListSearch::DataSet data(open(path));
    data.loadKeys();
    const qsizetype added = data.insert({{1, QStringLiteral("Newest")}});
    QVERIFY(data.keysComplete());
    QCOMPARE(added, n);
    QCOMPARE(data.count(), n + 1);
    QCOMPARE(data.row(added).at(1).toString(), QStringLiteral("Newest"));
    QCOMPARE(data.row(n - 1).at(1).toString(), QStringLiteral("Row %1").arg(n));
}

void TestResultSet::changeWhileKeysLoad_data()
{
    QTest::addColumn<bool>("remove");
    QTest::addColumn<bool>("othersWrote");
    QTest::newRow("save") << false << false;
    QTest::newRow("delete") << true << false;
    QTest::newRow("save after another program's change") << false << true;
    QTest::newRow("delete after another program's change") << true << true;
}

void TestResultSet::changeWhileKeysLoad()
{
    // A row held is saved or deleted at once while the rest of the keys come in; only what
    // others committed, which may concern any row, makes the change wait for every key.
    QFETCH(bool, remove);
    QFETCH(bool, othersWrote);
    TestSupport::Sandbox sandbox;
    const int n = 50000;
    const QString path = largeTable(sandbox, n);
    ListSearch::DataSet data(open(path));
    if (othersWrote) {
        TestSupport::shellSql(path, "DELETE FROM Customers WHERE rowid = 1; UPDATE Customers SET "
                                    "\"Customer Name\" = 'Theirs' WHERE rowid = 6;");
    }
    data.loadKeys();
    if (remove) {
        data.remove({2});
    } else {
        data.update(2, {{1, QStringLiteral("Mine")}});
    }
    QCOMPARE(data.keysComplete(), othersWrote);
    QTRY_VERIFY(data.keysComplete());
    const int gone = (remove ? 1 : 0) + (othersWrote ? 1 : 0);
    QCOMPARE(data.count(), n - gone);
    QCOMPARE(querySql(path, "SELECT count(*) FROM Customers"),
             QStringList{QString::number(n - gone)});
    const qsizetype first = othersWrote ? 1 : 0; // the row above the changed one, if kept
    if (!remove) {
        QCOMPARE(data.row(2 - first).at(1).toString(), QStringLiteral("Mine"));
    }
    QCOMPARE(data.findFirst(1, "Mine"), remove ? -1 : 2 - first);
    QCOMPARE(data.findFirst(1, "Theirs"), othersWrote ? 3 - (remove ? 1 : 0) : -1);
    QCOMPARE(data.row(n - gone - 1).at(1).toString(), QStringLiteral("Row %1").arg(n));
}

void TestResultSet::insertWhileKeysLoad_data()
{
    QTest::addColumn<bool>("othersWrote");
    QTest::addColumn<bool>("keyTyped"); // a key among those still to come
    QTest::newRow("new row") << false << false;
    QTest::newRow("after another program's change") << true << false;
    QTest::newRow("key typed") << false << true;
}

void TestResultSet::insertWhileKeysLoad()
{
    // A new row gets a key above every key still to come: it is written at once, and the keys
    // read apart go before it. What others committed, or a key typed in, waits for every key.
    QFETCH(bool, othersWrote);
    QFETCH(bool, keyTyped);
    TestSupport::Sandbox sandbox;
    const int n = 50000;
    const QString path = largeTable(sandbox, n);
    ListSearch::DataSet data(open(path));
    if (othersWrote) {
        TestSupport::shellSql(path, "DELETE FROM Customers WHERE rowid = 1;");
    }
    qsizetype arrivedAt = -1;
    ListSearch::DataSet::Listener listener;
    listener.rowsArriving = [&](qsizetype first, qsizetype, const std::function<void()>& add) {
        arrivedAt = std::max(arrivedAt, first);
        add();
    };
    data.setListener(listener);
    data.loadKeys();
    Engine::RowSource::Changes values{{1, QStringLiteral("Newcomer")}};
    // The fixture's keys skip every fourth number: one near the top is free.
    const qint64 freeKey = n + n / 3 - 3;
    if (keyTyped) {
        values[0] = qlonglong(freeKey);
    }
    std::optional<qsizetype> at;
    data.insertApart(values, [&](const std::optional<VelError::Error>& failure, qsizetype p) {
        QVERIFY2(!failure, failure ? qPrintable(failure->description()) : "");
        at = p;
    });
    const bool waits = othersWrote || keyTyped;
    QCOMPARE(data.awaitChange(10000), !waits);
    if (!waits) {
        QVERIFY(!data.keysComplete()); // written before the rest of the keys
    }
    QTRY_VERIFY(at.has_value() && data.keysComplete());
    const int total = n + 1 - (othersWrote ? 1 : 0);
    QCOMPARE(data.count(), total);
    QCOMPARE(querySql(path, "SELECT count(*) FROM Customers"), QStringList{QString::number(total)});
    for (qsizetype p = 1; p < data.count(); ++p) {
        QVERIFY(data.keyAt(p) > data.keyAt(p - 1));
    }
    const qsizetype newPosition = keyTyped ? data.positionOf(freeKey) : total - 1;
    QVERIFY(newPosition >= 0);
    QCOMPARE(data.row(newPosition).at(1).toString(), QStringLiteral("Newcomer"));
    QCOMPARE(data.findFirst(1, "Newcomer"), newPosition);
    if (!waits) {
        // Taken in at the end of the keys held then; the rest of the keys came before it.
        QVERIFY(arrivedAt >= 0 && arrivedAt < newPosition);
        QVERIFY(*at < newPosition);
    }
}

void TestResultSet::twoCopiesAtMostAreMadeAtOnce()
{
    // Each copy being made needs several times its own memory: a third stops the first.
    TestSupport::Sandbox sandbox;
    const int n = 50000;
    ListSearch::DataSet data(open(largeTable(sandbox, n)));
    data.loadKeys();
    for (int field : {1, 2, 3}) {
        QCOMPARE(data.tryFindFirst(field, "Row 4"), std::nullopt);
    }
    QVERIFY(!data.building(1));
    QVERIFY(data.building(2) && data.building(3));
    QVERIFY(awaitReady(data, 2) && awaitReady(data, 3));
    QTRY_VERIFY(!data.busy());                             // the keys are in too
    QCOMPARE(data.tryFindFirst(1, "Row 4"), std::nullopt); // made again when searched again
    QVERIFY(awaitReady(data, 1));
    QCOMPARE(data.tryFindFirst(1, "Row 4"), std::optional<qsizetype>(3));
}

// No widgets are used, so a QCoreApplication is enough; its event loop is what the background
// loading and copying report through.
QTEST_GUILESS_MAIN(TestResultSet)
#include "tst_resultset.moc"
