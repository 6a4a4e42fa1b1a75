// CSV files through the real list-search window: export of the rows or of those the search
// finds, on a job that never leaves a half-written file; import of a dropped file, all or
// nothing, with its errors named by line and field; and the round trip of every kind of value.
#include "ListSearchSupport.h"

#include "engine/OpenTable.h"
#include "listsearch/CsvFile.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"
#include "listsearch/fOpenTable.h"
#include "platform/Job.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

using TestSupport::execSql;
using TestSupport::querySql;

namespace {

// Three customers with values of every kind the grid stores.
void makeDb(const QString& path)
{
    // The values are ones a careless export would change: 0.30000000000000004 needs all 17 digits,
    // 9007199254740993 is 2^53 + 1 and does not survive a double, and Addr3 holds '' in one row
    // and NULL in another. The key is not given, so SQLite numbers the rows 1 to 3, which later
    // tests rely on when they ask for rowid > 3.
    execSql(path, "CREATE TABLE Customers (\"Customer Id\" INTEGER PRIMARY KEY, \"Customer Name\" "
                  "TEXT, \"Contact details\" TEXT, Addr1 TEXT, Addr2 REAL, Addr3 TEXT, Addr4 TEXT,"
                  " Telephone TEXT, Fax INTEGER);"
                  "INSERT INTO Customers (\"Customer Name\", \"Contact details\", Addr1, Addr2, "
                  "Addr3, Fax) VALUES ('Alpha', 'say \"hi\", then', 'two\r\nlines', "
                  "0.30000000000000004, '', 9007199254740993), ('Bravo', 'Zoë; Ærø', NULL, "
                  "1e20, ' blanks ', -1), ('Charlie', '', 'tab\there', NULL, NULL, NULL);");
}

// Every field but the key, as SQL quotes it: the same text only for the same stored value.
QStringList stored(const QString& path)
{
    // quote() turns NULL into the word NULL; without it a single NULL field would make the whole
    // concatenated row NULL and hide the others.
    return querySql(path, "SELECT quote(\"Customer Name\") || ',' || quote(\"Contact details\") "
                          "|| ',' || quote(Addr1) || ',' || quote(Addr2) || ',' || quote(Addr3) "
                          "|| ',' || quote(Addr4) || ',' || quote(Telephone) || ',' || quote(Fax) "
                          "FROM Customers ORDER BY rowid");
}

// In the table's own column order. Code below also uses the positions: field 1 is "Customer Name"
// in fetch(), insertAll() and insert().
const QStringList customerFields{"Customer Id", "Customer Name", "Contact details",
                                 "Addr1",       "Addr2",         "Addr3",
                                 "Addr4",       "Telephone",     "Fax"};

// Hidden files are listed too, so a leftover temporary file with a leading dot fails the
// comparison as well.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so every case
// has its own window and database. Answers to dialogs are queued before the step that asks for
// them, since the scripted services reply while that step is still running.
class TestCsvFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_run.reset(); }

    void exports_data();
    void exports();
    void cancelledExportLeavesNoFile();
    void importsADroppedFile_data();
    void importsADroppedFile();
    void previewShowsTheFile_data();
    void previewShowsTheFile();
    void roundTripKeepsEveryValue();
    void untypedFieldsComeBackAsTheyWere();
    void newTableFromFile_data();
    void newTableFromFile();
    void cancelledNewTableLeavesNothing();
    void openTableOffersNewTableFromFile();
    void importsAMillionLines();
    void importIsNotedForOthers_data();
    void importIsNotedForOthers();

private:
    // Valid between init() and cleanup() only; outside them the pointer is empty.
    TestSupport::ListSearchRun& run() { return *m_run; }
    // Exports through the context menu's command, answering its questions.
    void exportTo(const QString& target, const QString& delimiter, const QString& rows = {});
    // Drops the file on the window, answering the import dialog with match ("By name", "By
    // position", "Cancel"); sendDrop leaves the answer to the caller.
    void drop(const QString& file, const QString& match);
    void sendDrop(const QString& file);
    // Until the job has ended and told its end.
    void waitForJob(int timeoutMs = 20000);

    // Imports the file on a job without the window; -1 when it failed (with a warning).
    qint64 importStraight(const QString& database, const QString& table, const QStringList& fields,
                          const QString& path);

    std::unique_ptr<TestSupport::ListSearchRun> m_run;
};

void TestCsvFile::init()
{
    m_run = std::make_unique<TestSupport::ListSearchRun>();
    // The database must be filled before show(), because the window opens on the Customers table.
    makeDb(run().database());
    run().show();
}

void TestCsvFile::waitForJob(int timeoutMs)
{
    // The wait runs the event loop and covers every running job, not one in particular. On a
    // timeout the macro returns from this helper alone: the test is marked as failed, but its
    // caller goes on with the next line.
    QTRY_VERIFY_WITH_TIMEOUT(Platform::Job::runningJobs().empty(), timeoutMs);
    // One more turn of the event loop, so that what the job's end has queued for the window is
    // handled before the caller checks it.
    QCoreApplication::processEvents();
}

void TestCsvFile::exportTo(const QString& target, const QString& delimiter, const QString& rows)
{
    // Both choices go into the same queue, so the delimiter must come before the rows. The rows
    // are queued only when given: an answer to a question that is not asked would be left over.
    run().services.queueFile(target);
    run().services.queueChoice(delimiter);
    if (!rows.isEmpty()) {
        run().services.queueChoice(rows);
    }
    // The command as the user reaches it: the grid's context menu.
    QTimer::singleShot(0, [] {
        // This runs from a zero timer set before the event is sent, so it fires in the event loop
        // that runs while the menu is open.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("&Export...")) {
                // The menu is closed first so that no popup is up while the command asks its
                // questions. The return matters too: once the command has run, the loop must not
                // go on reading the actions of a closed menu.
                menu->close();
                action->trigger();
                return;
            }
        }
        // Closed before the failure is raised, because QFAIL leaves this lambda at once and the
        // popup would stay up.
        menu->close();
        QFAIL("no Export... in the menu");
    });
    ListSearch::DBGrid& grid = run().grid();
    // Column 1, because the key in column 0 is hidden and has no visible rectangle. The position
    // is in the viewport's coordinates, so the event goes to the viewport and not to the grid.
    const QPoint at = grid.visualRect(run().cell(0, 1)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid.viewport(), &event);
}

void TestCsvFile::drop(const QString& file, const QString& match)
{
    // Any text other than "Cancel" and "By position" means matching by name. The 0 keeps the
    // delimiter that was guessed from the file.
    if (match == QLatin1String("Cancel")) {
        run().services.queueImportCancel();
    } else {
        run().services.queueImport(0, match == QLatin1String("By position"));
    }
    sendDrop(file);
}

void TestCsvFile::sendDrop(const QString& file)
{
    // The events hold a bare pointer to this data, so it has to live until both have been sent.
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(file)});
    const QPoint at = run().form()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(run().form(), &enter);
    // Qt gives a drop to a widget only after it has accepted the drag. Sending the events by hand
    // skips that rule, so it is checked here.
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(run().form(), &dropped);
}

void TestCsvFile::exports_data()
{
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QByteArray>("file");
    // "Customer Id" is missing on purpose: the key is not exported. Lines end in CR LF whatever
    // the platform.
    const QByteArray header =
        "Customer Name,Contact details,Addr1,Addr2,Addr3,Addr4,Telephone,Fax\r\n";
    // NULL is written as nothing and an empty text as a pair of quotes, which is how an import can
    // tell them apart. Charlie's line shows both: "" for the contact, then five empty fields from
    // Addr2 to Fax. His tab needs no quotes, since the delimiter is a comma.
    QTest::newRow("every row, commas: quotes where they must be, no value as nothing")
        << "Comma"
        << ""
        << header + "Alpha,\"say \"\"hi\"\", then\",\"two\r\nlines\",0.30000000000000004,\"\",,,"
                    "9007199254740993\r\nBravo,Zoë; Ærø,,1e+20, blanks ,,,-1\r\n"
                    "Charlie,\"\",tab\there,,,,,\r\n";
    QByteArray semicolons = header;
    semicolons.replace(',', ';');
    // The quotes depend on the delimiter: "Zoë; Ærø" stands bare in the comma file above but must
    // be quoted here. The blanks around Addr3 are kept without quotes in both.
    QTest::newRow("the rows the search finds, semicolons")
        << "Semicolon"
        << "br" << semicolons + "Bravo;\"Zoë; Ærø\";;1e+20; blanks ;;;-1\r\n";
}

void TestCsvFile::exports()
{
    QFETCH(QString, delimiter);
    QFETCH(QString, search);
    QFETCH(QByteArray, file);
    const QString folder = run().sandbox.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/customers.csv");
    if (!search.isEmpty()) {
        TestSupport::typeInto(run().form()->txtSearch(), search);
    }
    // Without a search text no answer about the rows is queued, so the export must not ask that
    // question.
    exportTo(target, delimiter, search.isEmpty() ? QString() : QStringLiteral("Matching rows"));
    waitForJob();
    QCOMPARE(TestSupport::readFile(target), file);
    QCOMPARE(filesIn(folder), QStringList{"customers.csv"}); // no temporary file left
    // The count in the closing message is checked apart from the file: three rows for the whole
    // table, one for the search.
    QVERIFY2(run().services.messages().last().contains(search.isEmpty() ? "3 row(s)" : "1 row(s)"),
             qPrintable(run().services.messages().last()));
}

void TestCsvFile::cancelledExportLeavesNoFile()
{
    // Enough rows that the job is still running when it is cancelled a few lines below; a small
    // table could be written before then.
    execSql(run().database(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 200000) INSERT INTO Customers (\"Customer Name\") "
                              "SELECT 'Row ' || i FROM n;");
    const QString folder = run().sandbox.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    // An existing target is the harder case: the cancelled job must neither replace it nor cut it
    // short.
    TestSupport::writeFile(folder + QStringLiteral("/customers.csv"), "kept\n");
    run().services.queueAnswer(Platform::Answer::Ok); // replace it
    exportTo(folder + QStringLiteral("/customers.csv"), QStringLiteral("Tab"));
    const std::vector<Platform::Job*> jobs = Platform::Job::runningJobs();
    // Checked before front(), which is undefined on an empty vector. It also shows that the export
    // is the one job running, so the right one is cancelled.
    QCOMPARE(jobs.size(), std::size_t(1));
    QVERIFY(jobs.front()->cancel());
    waitForJob();
    QCOMPARE(TestSupport::readFile(folder + QStringLiteral("/customers.csv")),
             QByteArray("kept\n")); // the file that was there stays as it was
    QCOMPARE(filesIn(folder), QStringList{"customers.csv"});
}

void TestCsvFile::importsADroppedFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("match");
    QTest::addColumn<QStringList>("added"); // the new rows' name and fax
    QTest::addColumn<QString>("message");   // in part, the last message
    // Doubled quotes stand for one, so the first name is read as Delta, "D". The line end inside
    // quotes belongs to Echo's value and starts no new row, and the empty Fax becomes NULL.
    QTest::newRow("quotes and line ends")
        << QByteArray("Customer Name,Fax\r\n\"Delta, \"\"D\"\"\",4\r\n\"Echo\nline\",\r\n")
        << "By name" << QStringList{"'Delta, \"D\"'|4", "'Echo\nline'|NULL"} << "2 row(s)";
    // The literal is split after the byte order mark because a hex escape takes every hex digit
    // that follows: \xBF joined to "fax" would swallow the f and the a. The mark must not become
    // part of the first column's name, or "fax" would match no field.
    QTest::newRow("byte order mark, semicolons, names in another case")
        << QByteArray("\xEF\xBB\xBF"
                      "fax;customer name\n5;Foxtrot\n")
        << "By name" << QStringList{"'Foxtrot'|5"} << "1 row(s)";
    // The names id and name are no fields of the table; by position the first column fills the key
    // and the second "Customer Name".
    QTest::newRow("tabs, by position") << QByteArray("id\tname\n10\tGolf\n") << "By position"
                                       << QStringList{"'Golf'|NULL"} << "1 row(s)";
    QTest::newRow("a wrong kind on line 7: nothing is added")
        << QByteArray("Customer Name,Fax\n1,1\n2,2\n3,3\n4,4\n5,5\n6,x\n") << "By name"
        << QStringList() << "Line 7, field \"Fax\": The field \"Fax\" takes whole numbers only";
    QTest::newRow("a line with a field too many")
        << QByteArray("Customer Name,Fax\nA,1\nB,2,3\n") << "By name" << QStringList()
        << "Line 3 has 3 fields, but the first line has 2";
    QTest::newRow("a quote never closed")
        << QByteArray("Customer Name\nA\n\"B\n") << "By name" << QStringList()
        << "Line 3, field 1: a quoted field is not closed.";
    QTest::newRow("a column the table lacks")
        << QByteArray("Customer Name,Shoe size\nA,9\n") << "By name" << QStringList()
        << "The file's column \"Shoe size\" is not a field";
    // No header is not an error here: the import ends normally with nothing added.
    QTest::newRow("an empty file") << QByteArray() << "By name" << QStringList() << "0 row(s)";
}

void TestCsvFile::importsADroppedFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, match);
    QFETCH(QStringList, added);
    QFETCH(QString, message);
    const QStringList before = stored(run().database());
    const QString path = run().sandbox.path(QStringLiteral("new customers.csv"));
    TestSupport::writeFile(path, file);
    drop(path, match);
    waitForJob();
    QVERIFY2(run().services.messages().last().contains(message),
             qPrintable(run().services.messages().last()));
    // The first three rows are compared with their state before the import, so a failed import
    // that touched existing rows would show up too.
    QCOMPARE(stored(run().database()).mid(0, 3), before);
    // Rows above 3 are the imported ones, since the table starts with keys 1 to 3. The key itself
    // is not compared: Golf comes in as row 10, the others with the next free keys.
    QCOMPARE(querySql(run().database(), "SELECT quote(\"Customer Name\") || '|' || quote(Fax) "
                                        "FROM Customers WHERE rowid > 3 ORDER BY rowid"),
             added);
    // The window shows the rows added.
    QTRY_COMPARE(run().grid().model()->rowCount(), 3 + static_cast<int>(added.size()) + 1);
}

void TestCsvFile::previewShowsTheFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<char>("chosen"); // 0: as guessed
    QTest::addColumn<char>("guessed");
    QTest::addColumn<QStringList>("grid"); // the header with kinds, then the rows
    // Each kind comes from the whole column: Fax holds 1, nothing and 3 and stays whole numbers,
    // while the x in Bob's line makes Addr2 text despite 1.5 and 2. The blank line gives no row.
    QTest::newRow("semicolons guessed; kinds from every line read, blanks no value")
        << QByteArray("Customer Name;Fax;Addr2\nAnn;1;1.5\n\nBob;;x\nCy;3;2\n") << '\0' << ';'
        << QStringList{"Customer Name (text)|Fax (whole numbers)|Addr2 (text)", "Ann|1|1.5",
                       "Bob||x", "Cy|3|2"};
    // Split at semicolons the header has three columns, split at tabs two. After the tab is chosen
    // both names and kinds must be worked out again, so 2.5 now stands alone in a numbers column.
    QTest::newRow("another delimiter chosen: read again")
        << QByteArray("Customer Name;Fax;Addr1\tAddr2\nAnn;1;z\t2.5\n") << '\t' << ';'
        << QStringList{"Customer Name;Fax;Addr1 (text)|Addr2 (numbers)", "Ann;1;z|2.5"};
}

void TestCsvFile::previewShowsTheFile()
{
    QFETCH(QByteArray, file);
    QFETCH(char, chosen);
    QFETCH(char, guessed);
    QFETCH(QStringList, grid);
    const QString path = run().sandbox.path(QStringLiteral("look.csv"));
    TestSupport::writeFile(path, file);
    if (chosen == 0) {
        drop(path, QStringLiteral("Cancel"));
    } else {
        // sendDrop() is used directly because drop() queues 0 as the delimiter and could not
        // choose another.
        run().services.queueImport(chosen);
        sendDrop(path);
    }
    const QList<Platform::ScriptedServices::Call> asked = run().services.calls("import");
    QCOMPARE(asked.size(), 1);
    // The recorded call keeps the delimiter as it was offered, so it is the guess even in the case
    // that then chooses a tab.
    QCOMPARE(asked.at(0).delimiter, guessed);
    QVERIFY(asked.at(0).text.contains("\"Customers\""));
    const Platform::ImportPreview& shown = asked.at(0).preview;
    QStringList lines;
    QStringList header;
    for (qsizetype i = 0; i < shown.header.size(); ++i) {
        // value() gives an empty text when there are fewer kinds than columns, so a mismatch fails
        // in the comparison below instead of stopping the program.
        header.append(shown.header.at(i) + " (" + shown.kinds.value(i) + ")");
    }
    lines.append(header.join('|'));
    for (const QStringList& row : shown.rows) {
        lines.append(row.join('|'));
    }
    QCOMPARE(lines, grid);
    waitForJob();
    // Neither case adds a row. The first is cancelled; in the second the import goes on, but its
    // first column is headed "Customer Name;Fax;Addr1", which is no field of the table.
    QCOMPARE(querySql(run().database(), "SELECT count(*) FROM Customers"), QStringList{"3"});
}

void TestCsvFile::roundTripKeepsEveryValue()
{
    const QStringList before = stored(run().database());
    const QString target = run().sandbox.path(QStringLiteral("all.csv"));
    exportTo(target, QStringLiteral("Comma"));
    waitForJob();
    // The rows are deleted from outside the window, so the next line waits until the grid has
    // noticed and shows just the row for new entries. The file is dropped only then, on a table
    // known to be empty.
    TestSupport::shellSql(run().database(), "DELETE FROM Customers;");
    QTRY_COMPARE(run().grid().model()->rowCount(), 1);
    drop(target, QStringLiteral("By name"));
    waitForJob();
    QCOMPARE(stored(run().database()), before);
}

void TestCsvFile::untypedFieldsComeBackAsTheyWere()
{
    // Fields of no type keep each value's own kind: numbers that look alike as text, text that
    // reads as a number, reals that are whole.
    const QString database = run().database();
    // Columns without a type have no affinity, so SQLite converts nothing and the file alone must
    // carry each kind: 12 beside '12', 1.0 beside '1.0', 0 beside '-0'. The 13 rows are the count
    // expected from the import below.
    execSql(database, "CREATE TABLE Loose (a, b); INSERT INTO Loose VALUES (12, '12'), (-7, '-7'), "
                      "(9007199254740993, '007'), (1.0, '1.0'), (0.1, '0.1'), (1e20, '1e+20'), "
                      "(-2.5e-07, ' 3'), (100.0, '100.0'), ('', NULL), ('x\"y', 'a,b'), (0, '-0'), "
                      "(123456789012.0, 'text'), ('1e5', '+1');");
    // quote() keeps the kinds apart: text comes out in quotes, and a whole real keeps its decimal
    // point, so 1.0 differs from 1.
    const QString sql = "SELECT quote(a) || ' ' || quote(b) FROM Loose ORDER BY rowid";
    const QString before = TestSupport::shellQuery(database, sql);
    const QString path = run().sandbox.path(QStringLiteral("loose.csv"));
    // The job captures this request by reference, so it must stay alive and unchanged until the
    // job has finished.
    ListSearch::CsvFile::Export out;
    out.database = database;
    out.table = QStringLiteral("Loose");
    out.fields = QStringList{"a", "b"};
    out.target = path;
    Platform::Job job(
        [&](Platform::JobControl& control) { ListSearch::CsvFile::write(out, control); });
    bool finished = false;
    // Connected before start(), so that the end of a very short job cannot be missed.
    connect(&job, &Platform::Job::finished, this, [&] { finished = true; });
    job.start();
    QTRY_VERIFY(finished);
    QVERIFY(!job.failure());
    execSql(database, "DELETE FROM Loose");
    QCOMPARE(importStraight(database, QStringLiteral("Loose"), out.fields, path), qint64(13));
    QCOMPARE(TestSupport::shellQuery(database, sql), before);
}

void TestCsvFile::newTableFromFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("design"); // the new table's fields and types; empty: none made
    QTest::addColumn<QString>("rows");   // by the sqlite3 shell's quote()
    QTest::addColumn<QString>("message");
    // A type is given when the values agree on one: 31 and 45 make INTEGER, 1.62 and 1.8 make
    // REAL. A column with no values at all gets no type. The blanks around the name must be
    // trimmed before the table is made.
    QTest::newRow("the kinds found become the fields' types")
        << QByteArray("Name;Age;Height;Empty\r\nAnn;31;1.62;\r\n\"Bob; Jr\";45;1.8;\r\n")
        << " People "
        << "Name TEXT|Age INTEGER|Height REAL|Empty"
        << "'Ann' 31 1.62 NULL\n'Bob; Jr' 45 1.8 NULL"
        << "";
    // SQLite compares table names without regard to ASCII letter case, so "customers" is the
    // existing Customers.
    QTest::newRow("a name in use, letter case aside: nothing made")
        << QByteArray("Name\nAnn\n") << "customers"
        << ""
        << ""
        << "has a table or view named \"customers\" already";
    // The fault lies in a data line, after a good row, so the new table must vanish together with
    // the rows already read.
    QTest::newRow("a malformed line: no table left")
        << QByteArray("Name,Age\nAnn,1\nBob,2,3\n") << "People"
        << ""
        << ""
        << "Line 3 has 3 fields";
    QTest::newRow("a column without a name") << QByteArray("Name,\nAnn,1\n") << "People"
                                             << ""
                                             << ""
                                             << "Column 2 of the first line";
}

void TestCsvFile::newTableFromFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(QString, design);
    QFETCH(QString, rows);
    QFETCH(QString, message);
    const QString database = run().database();
    // Every name in the schema is noted, so a failed import is caught if it leaves anything
    // behind, not just a table of the wanted name.
    const QString schema = TestSupport::shellQuery(database, "SELECT group_concat(name) FROM "
                                                             "sqlite_schema");
    const QString path = run().sandbox.path(QStringLiteral("people.csv"));
    TestSupport::writeFile(path, file);
    // Both answers are queued before the call: first the file to open, then the import dialog with
    // the guessed delimiter, matching by name, and the new table's name.
    run().services.queueFile(path);
    run().services.queueImport(0, false, name);
    ListSearch::importNewTable(*run().frame.area);
    waitForJob();
    const QList<Platform::ScriptedServices::Call> asked = run().services.calls("import");
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked.at(0).newTable);
    // An empty design marks the cases that must fail; they end here, as the checks below need a
    // table.
    if (design.isEmpty()) {
        QVERIFY2(run().services.messages().last().contains(message),
                 qPrintable(run().services.messages().last()));
        QCOMPARE(TestSupport::shellQuery(database, "SELECT group_concat(name) FROM sqlite_schema"),
                 schema);
        return;
    }
    const QString table = name.trimmed();
    QCOMPARE(TestSupport::shellQuery(
                 database, QStringLiteral("SELECT group_concat(name || ' ' || type, '|') FROM "
                                          "pragma_table_info('%1')")
                               .arg(table)),
             design);
    QCOMPARE(TestSupport::shellQuery(
                 database, QStringLiteral(
                               "SELECT quote(Name) || ' ' || quote(Age) || ' ' || quote(Height) || "
                               "' ' || quote(Empty) FROM \"%1\" ORDER BY rowid")
                               .arg(table)),
             rows);
    // Shown in a list-search window of its own.
    auto shown = [&] {
        // The window opened by init() is in this list too, showing Customers, so a list-search
        // window counts only if its table is the new one. The list is read afresh at every try
        // because the window opens after the job has ended.
        const QList<QMdiSubWindow*> windows = run().frame.area->subWindowList();
        return std::any_of(windows.begin(), windows.end(), [&](QMdiSubWindow* sub) {
            auto* window = qobject_cast<fDbEdit*>(sub->widget());
            return window != nullptr && window->recordSource().table == table;
        });
    };
    QTRY_VERIFY2(shown(), qPrintable(run().services.messages().join('\n')));
}

void TestCsvFile::cancelledNewTableLeavesNothing()
{
    QByteArray file = "Name,Age\n";
    // As with the cancelled export, the file is large enough for the job to be still running when
    // it is cancelled.
    for (int i = 0; i < 300000; ++i) {
        file += "Name " + QByteArray::number(i) + ',' + QByteArray::number(i) + '\n';
    }
    const QString path = run().sandbox.path(QStringLiteral("many.csv"));
    TestSupport::writeFile(path, file);
    run().services.queueFile(path);
    run().services.queueImport(0, false, QStringLiteral("People"));
    ListSearch::importNewTable(*run().frame.area);
    const std::vector<Platform::Job*> jobs = Platform::Job::runningJobs();
    QCOMPARE(jobs.size(), std::size_t(1));
    QVERIFY(jobs.front()->cancel());
    waitForJob();
    QCOMPARE(TestSupport::shellQuery(run().database(),
                                     "SELECT count(*) FROM sqlite_schema WHERE name = 'People'"),
             QStringLiteral("0"));
    // A cancel is the user's own wish, so its outcome is looked for in the status line and not in
    // a message box.
    QVERIFY(run().frame.status.last().contains("no table was made"));
}

void TestCsvFile::openTableOffersNewTableFromFile()
{
    fOpenTable dialog(run().database(), {});
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("cmdNewFromFile"));
    QVERIFY(button != nullptr);
    // Shown without exec(), which would block here. The button must accept the dialog, and
    // newFromFileChosen() then tells the caller that a file is wanted and not an existing table.
    dialog.show();
    button->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.newFromFileChosen());
}

qint64 TestCsvFile::importStraight(const QString& database, const QString& table,
                                   const QStringList& fields, const QString& path)
{
    ListSearch::CsvFile::Import request;
    request.database = database;
    request.table = table;
    request.fields = fields;
    request.source = path;
    // Stays -1 when read() throws. The job's thread writes it and this function reads it only
    // after the finished signal, so the two do not meet.
    qint64 added = -1;
    Platform::Job job([&](Platform::JobControl& control) {
        added = ListSearch::CsvFile::read(request, control);
    });
    bool finished = false;
    connect(&job, &Platform::Job::finished, this, [&] { finished = true; });
    job.start();
    // Two minutes, as the longest caller imports a million lines. The wait comes first in the
    // condition, so failure() decides only once the job has ended; the warning tells a failure
    // from a job that never ended.
    if (!QTest::qWaitFor([&] { return finished; }, 120000) || job.failure()) {
        qWarning() << (job.failure() ? job.failure()->description() : QStringLiteral("no end"));
        return -1;
    }
    return added;
}

void TestCsvFile::importsAMillionLines()
{
    // Straight through the import's own steps, on a job as the window runs it.
    QByteArray file = "Customer Name,Fax\n";
    // The longest line, "Name 999999,999999" with its line end, takes 19 bytes, so 20 a line holds
    // the whole file and the buffer never has to grow.
    file.reserve(20 * 1000000);
    for (int i = 0; i < 1000000; ++i) {
        file += "Name ";
        file += QByteArray::number(i);
        file += ',';
        file += QByteArray::number(i);
        file += '\n';
    }
    const QString path = run().sandbox.path(QStringLiteral("million.csv"));
    TestSupport::writeFile(path, file);
    QCOMPARE(importStraight(run().database(), QStringLiteral("Customers"), customerFields, path),
             qint64(1000000));
    QCOMPARE(querySql(run().database(), "SELECT count(*) FROM Customers WHERE rowid > 3"),
             QStringList{"1000000"});
    // The sum of 0 to 999999 is 999999 * 1000000 / 2 = 499999500000. It catches values lost or
    // repeated in rows that the count alone would accept.
    QCOMPARE(querySql(run().database(), "SELECT sum(Fax) FROM Customers WHERE rowid > 3"),
             QStringList{"499999500000"});
    // The window takes them in as another program's rows.
    QTRY_COMPARE_WITH_TIMEOUT(run().grid().model()->rowCount(), 1000000 + 3 + 1, 20000);
}

void TestCsvFile::importIsNotedForOthers_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("ownTrigger");
    QTest::newRow("fewer rows than the log keeps: each noted") << 10 << false;
    QTest::newRow("more rows than the log keeps: every key read again") << 2500 << false;
    QTest::newRow("a trigger of the user's own runs for every row") << 2500 << true;
}

void TestCsvFile::importIsNotedForOthers()
{
    QFETCH(int, rows);
    QFETCH(bool, ownTrigger);
    const QString database = run().database();
    // The trigger exists before the first import, so that import's single row is in Audit as well.
    if (ownTrigger) {
        execSql(database, "CREATE TABLE Audit (k); CREATE TRIGGER Mine AFTER INSERT ON Customers "
                          "BEGIN INSERT INTO Audit VALUES (new.rowid); END;");
    }
    const QString first = run().sandbox.path(QStringLiteral("first.csv"));
    TestSupport::writeFile(first, "Customer Name\nFirst\n");
    QCOMPARE(importStraight(database, QStringLiteral("Customers"), customerFields, first),
             qint64(1)); // the change log is in the file from here on
    // Another window's rows, open before the import.
    const std::unique_ptr<Engine::RowSource> other =
        Engine::openTable(database, QStringLiteral("Customers"), customerFields);
    // The three customers and the row First.
    QCOMPARE(other->count(), 4);
    QByteArray file = "Customer Id,Customer Name\n";
    for (int i = 0; i < rows; ++i) {
        // Keys out of order, as a file may give them.
        file += QByteArray::number(i % 2 == 0 ? 100000 + i : 50000 + i) + ",Name " +
                QByteArray::number(i) + '\n';
    }
    const QString path = run().sandbox.path(QStringLiteral("many.csv"));
    TestSupport::writeFile(path, file);
    QCOMPARE(importStraight(database, QStringLiteral("Customers"), customerFields, path),
             qint64(rows));
    QTRY_VERIFY(other->othersCommitted());
    other->refresh();
    QCOMPARE(other->count(), 4 + rows);
    // Taking the steps also empties the list, so the check further down sees only what came after
    // this import.
    const std::vector<Engine::RowSource::Delta> steps = other->takeDeltas();
    std::vector<qint64> inserted;
    bool reloaded = false;
    for (const Engine::RowSource::Delta& step : steps) {
        reloaded = reloaded || step.reloaded;
        inserted.insert(inserted.end(), step.insertedKeys.begin(), step.insertedKeys.end());
    }
    // 1000 merely parts the case of 10 rows from those of 2500. For the larger ones no way of
    // refreshing is demanded, just the right rows.
    if (rows < 1000) {
        // Told row by row: the window reads only the new rows.
        QVERIFY(!reloaded);
        // Both lists are sorted because the order in which keys are reported is not under test.
        // For 10 rows they run 50001 to 50009 in odd steps, then 100000 to 100008 in even ones.
        std::sort(inserted.begin(), inserted.end());
        std::vector<qint64> expected;
        for (int i = 0; i < rows; ++i) {
            expected.push_back(i % 2 == 0 ? 100000 + i : 50000 + i);
        }
        std::sort(expected.begin(), expected.end());
        QCOMPARE(inserted, expected);
    }
    const qsizetype last = other->count() - 1;
    // The last row has the highest key, which belongs to the last even number: with 10 rows that
    // is 8, or rows - 2; with an odd count it would be rows - 1.
    QCOMPARE(other->fetch(last, 1).at(0).at(1).toString(),
             QStringLiteral("Name %1").arg(rows % 2 == 1 ? rows - 1 : rows - 2));
    if (ownTrigger) {
        // One more than the rows of the large file, for First.
        QCOMPARE(querySql(database, "SELECT count(*) FROM Audit"),
                 QStringList{QString::number(rows + 1)});
    }
    // The importing connection has its triggers back: its next change is noted as usual.
    const std::unique_ptr<Engine::RowSource> same =
        Engine::openTable(database, QStringLiteral("Customers"), customerFields);
    // Makes the callback give exactly one row: exchange() returns false the first time, so the
    // callback answers true, and true the second time, so it answers false and the insert ends.
    bool given = false;
    QCOMPARE(same->insertAll({1},
                             [&](std::vector<Engine::RowSource::BulkValue>& values) {
                                 values[0].kind = Engine::RowSource::BulkValue::Kind::Text;
                                 values[0].text = "Bulk";
                                 return !std::exchange(given, true);
                             }),
             qint64(1));
    // A single insert straight after the bulk one, on the same source: it is noted only if the
    // bulk insert left the log working.
    same->insert({{1, QStringLiteral("Single")}});
    QTRY_VERIFY(other->othersCommitted());
    other->refresh();
    // Bulk and Single on top of the 4 + rows counted before.
    QCOMPARE(other->count(), 6 + rows);
    bool readAgain = false;
    for (const Engine::RowSource::Delta& step : other->takeDeltas()) {
        readAgain = readAgain || step.reloaded;
    }
    // Two rows are few enough to be told one by one, so a reload here would mean that their keys
    // were not found in the log.
    QVERIFY(!readAgain);
    // Another program's own insert is still noted by the log's triggers.
    TestSupport::shellSql(database, "INSERT INTO Customers (\"Customer Name\") VALUES ('Shell');");
    // The shell's insert runs on a connection of its own, so it is seen only if the log's triggers
    // are still in the database file.
    QTRY_VERIFY(other->othersCommitted());
    other->refresh();
    QCOMPARE(other->count(), 7 + rows);
}

// Makes a QApplication, which the widgets need. The .moc include has to follow because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestCsvFile)
#include "tst_csvfile.moc"
