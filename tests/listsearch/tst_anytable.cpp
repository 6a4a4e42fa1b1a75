// Any table of the current database in a list-search window of its own (Edit, Open Table): the
// real window over real files, each edit checked with the sqlite3 shell, another program.
#include "ListSearchSupport.h"
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "engine/Tables.h"
#include "engine/server/Links.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"
#include "listsearch/fOpenTable.h"
#include "platform/Forms.h"
#include "platform/Job.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>

using TestSupport::editCell;
using TestSupport::execSql;
using TestSupport::typeInto;

using TestSupport::shellQuery;

namespace {

// Without the environment variable the path starts at /tests, and oldFormatTables then skips
// unless the file happens to exist there.
QString jetFixture(const QString& name)
{
    return qEnvironmentVariable("HALVOREN_SOURCE_DIR") + QStringLiteral("/tests/fixtures/jet/") +
           name;
}

} // namespace

// Each test follows one path: execSql builds the tables in the file named by Globals::gsDbase,
// open() shows one in a window, editCell types into the grid, commitPendingWork saves, and
// shellQuery reads the file from outside. Questions to the user are met by m_services: an answer
// has to be queued before the step that asks, and messages() afterwards tells what was said, so an
// empty list proves a silent run. Qt Test runs init and cleanup around each data row too, so no
// row sees another's file or windows.
class TestAnyTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyKindOfTable_data();
    void everyKindOfTable();
    void valuesKeepTheirKind();
    void deletedRowsComeBackAsTheyWere();
    void rowsAddedAndDeletedByTheirKey();
    void oldFormatTables_data();
    void oldFormatTables();
    void listsTablesViewsAndLinks();
    void listAnswersWhileCounting_data();
    void listAnswersWhileCounting();
    void severalTablesAtOnce();
    void awkwardTables_data();
    void awkwardTables();
    void droppedWhileOpenKeepsTheTypedRow();
    void othersChangesShowInAView();
    void conflictOnAKeyedRow();

private:
    // Opens the table's window and answers it; null when it could not be opened.
    fDbEdit* open(const QString& table);
    QString shown(fDbEdit& form, int row, int column) const;

    // Declared in the order init fills them, so that even without cleanup the frame with its
    // windows goes first and the folder holding the database last.
    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<Platform::ScriptedServices> m_services;
    std::unique_ptr<TestFrame> m_frame;
};

void TestAnyTable::init()
{
    m_sandbox = std::make_unique<TestSupport::Sandbox>();
    m_services = std::make_unique<Platform::ScriptedServices>();
    m_frame = std::make_unique<TestFrame>();
    // The path lies inside the sandbox; the file itself comes into being when a test runs its
    // setup on it or copies a fixture there.
    Globals::gsDbase = m_sandbox->path(QStringLiteral("Own.mdb"));
    m_frame->window.show();
    // The tests type into the window and move the focus, which needs an active window.
    QVERIFY(QTest::qWaitForWindowActive(&m_frame->window));
}

void TestAnyTable::cleanup()
{
    // The windows close while the frame, the scripted answers and the database file all still
    // exist, as closing a window may need them.
    m_frame->area->closeAllSubWindows();
    // Whatever was handed to deleteLater is destroyed now. No event loop runs between here and the
    // resets below, so it would otherwise outlive the things it uses.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_frame.reset();
    m_services.reset();
    m_sandbox.reset();
}

fDbEdit* TestAnyTable::open(const QString& table)
{
    // Opens the table as the program does. False means it was refused at once, which awkwardTables
    // checks by the null result and the message left in m_services.
    if (!ListSearch::showTableWindow(*m_frame->area, table)) {
        return nullptr;
    }
    // A file of the older format opens on a job.
    (void)QTest::qWaitFor([] { return !ListSearch::listSearchWindowOpening(); }, 60000);
    // The form is taken from the area's active window and not from the call above. A table that is
    // already open therefore gives back the same pointer, on which severalTablesAtOnce relies. The
    // cast gives null if the active window holds some other kind of form.
    QMdiSubWindow* sub = m_frame->area->activeSubWindow();
    return sub != nullptr ? qobject_cast<fDbEdit*>(sub->widget()) : nullptr;
}

QString TestAnyTable::shown(fDbEdit& form, int row, int column) const
{
    // Asks the model for its display text, so a test sees what the grid shows, not what the file
    // holds; the file is checked apart with shellQuery.
    return form.DBGList()->model()->index(row, column).data().toString();
}

void TestAnyTable::everyKindOfTable_data()
{
    // Row and column numbers in this table count from 0 in the order the grid shows, so each case
    // also pins down the order of the rows.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns"); // the column list, in table order
    QTest::addColumn<QString>("search");      // typed into the search box, first column chosen
    QTest::addColumn<int>("found");
    QTest::addColumn<int>("editRow"); // -1: the rows cannot be changed
    QTest::addColumn<int>("editColumn");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("check"); // a query for the shell after the save
    QTest::addColumn<QString>("expected");

    // "ga" leads to gamma, row 2. The edit turns beta in row 1 into bravo, and the check sorts by
    // n, so its result does not hang on the order of storage.
    QTest::newRow("rowid, no key")
        << "CREATE TABLE Notes (body TEXT, n INTEGER); INSERT INTO Notes VALUES ('alpha', 1), "
           "('beta', 2), ('gamma', 3);"
        << "Notes" << QStringList{"body", "n"} << "ga" << 2 << 1 << 0 << "bravo"
        << "SELECT group_concat(quote(body)) FROM (SELECT body FROM Notes ORDER BY n)"
        << "'alpha','bravo','gamma'";
    // The search works on the number as text: "3" finds 30 in row 2.
    QTest::newRow("INTEGER PRIMARY KEY")
        << "CREATE TABLE Parts (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO Parts VALUES "
           "(10, 'bolt'), (20, 'nut'), (30, 'washer');"
        << "Parts" << QStringList{"id", "name"} << "3" << 2 << 0 << 1 << "screw"
        << "SELECT quote(name) FROM Parts WHERE id = 10"
        << "'screw'";
    // The rows appear in the order they were added, b, a, c, and not by key: the edit goes to row
    // 1 and the check expects it at code 'a'.
    QTest::newRow("text primary key")
        << "CREATE TABLE Codes (code TEXT PRIMARY KEY, label TEXT); INSERT INTO Codes VALUES "
           "('b', 'bee'), ('a', 'ay'), ('c', 'see');"
        << "Codes" << QStringList{"code", "label"} << "c" << 2 << 1 << 1 << "AY"
        << "SELECT quote(label) FROM Codes WHERE code = 'a'"
        << "'AY'";
    // Without a rowid the rows stand in key order: east 1, east 2, west 1. "we" is therefore row
    // 2, and the edit of row 1 changes the quantity 7 to 9, giving 3,9,5.
    QTest::newRow("composite key, WITHOUT ROWID")
        << "CREATE TABLE Stock (shop TEXT, item INTEGER, qty INTEGER, PRIMARY KEY (shop, item)) "
           "WITHOUT ROWID; INSERT INTO Stock VALUES ('west', 1, 5), ('east', 2, 7), "
           "('east', 1, 3);"
        << "Stock" << QStringList{"shop", "item", "qty"} << "we" << 2 << 1 << 2 << "9"
        << "SELECT group_concat(quote(qty)) FROM (SELECT qty FROM Stock ORDER BY shop, item)"
        << "3,9,5";
    // Quotes, brackets and a semicolon in names, and an apostrophe with a comment mark in the
    // value, break any statement that pastes them in unquoted. Typing "zebra'" must also find
    // "Zebra's", so the search ignores case. In the expected text quote() has doubled the
    // apostrophe.
    QTest::newRow("names with quotes, brackets and Unicode")
        << "CREATE TABLE \"Ann's \"\"Best\"\" [Books] \u00FC\u8868\" (\"T\u00EFtle \"\"x\"\"\" "
           "TEXT, \"a]b; DROP TABLE t\" INTEGER); INSERT INTO \"Ann's \"\"Best\"\" [Books] "
           "\u00FC\u8868\" VALUES ('\u00DCber', 1), ('Zebra''s', 2);"
        << "Ann's \"Best\" [Books] \u00FC\u8868"
        << QStringList{"T\u00EFtle \"x\"", "a]b; DROP TABLE t"} << "zebra'" << 1 << 0 << 0
        << "\u00DCber'; --"
        << "SELECT quote(\"T\u00EFtle \"\"x\"\"\") FROM \"Ann's \"\"Best\"\" [Books] "
           "\u00FC\u8868\" WHERE \"a]b; DROP TABLE t\" = 1"
        << "'\u00DCber''; --'";
    // The view leaves out 'one', so "th" finds 'three' in row 1. With nothing to edit, the check
    // reads the table beneath and expects it unchanged.
    QTest::newRow("view") << "CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('one'), ('two'), "
                             "('three'); CREATE VIEW \"Some of t\" AS SELECT a FROM t WHERE a <> "
                             "'one';"
                          << "Some of t" << QStringList{"a"} << "th" << 1 << -1 << 0 << ""
                          << "SELECT group_concat(a) FROM t"
                          << "one,two,three";
}

// Runs one table through opening, searching and editing. The search comes before the edit, so its
// expected row refers to the data as the setup wrote it.
void TestAnyTable::everyKindOfTable()
{
    QFETCH(QString, setup);
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(QString, search);
    QFETCH(int, found);
    QFETCH(int, editRow);
    QFETCH(int, editColumn);
    QFETCH(QString, typed);
    QFETCH(QString, check);
    QFETCH(QString, expected);

    execSql(Globals::gsDbase, setup);
    fDbEdit* form = open(table);
    QVERIFY(form);
    QCOMPARE(m_services->messages(), QStringList());
    QVERIFY2(form->windowTitle().contains(table), qPrintable(form->windowTitle()));
    QStringList items;
    for (int i = 0; i < form->cboSearch()->count(); ++i) {
        items.append(form->cboSearch()->itemText(i));
    }
    QCOMPARE(items, columns);
    QCOMPARE(form->DBGList()->model()->columnCount(), columns.size());

    typeInto(form->txtSearch(), search);
    // The search may be answered a little later than the typing, so the row is waited for.
    QTRY_COMPARE(form->DBGList()->currentIndex().row(), found);

    // A negative editRow stands for a read-only table; the form must come to the same view of it
    // by itself.
    QCOMPARE(form->readOnly(), editRow < 0);
    if (editRow >= 0) {
        editCell(*form->DBGList(), editRow, editColumn, typed);
        // The edit is still pending until this call, which must report success before the shell is
        // asked what the file holds.
        QVERIFY(form->commitPendingWork());
        QCOMPARE(shown(*form, editRow, editColumn), typed);
    } else {
        QCOMPARE(m_frame->panels.value(2), QStringLiteral("Read-only"));
        const QModelIndex cell = form->DBGList()->model()->index(0, 0);
        // The status panel is not enough: the cell itself must refuse an editor.
        QVERIFY(!(form->DBGList()->model()->flags(cell) & Qt::ItemIsEditable));
    }
    // Runs for read-only tables as well, where it shows that opening and searching wrote nothing.
    QCOMPARE(shellQuery(Globals::gsDbase, check), expected);
    QCOMPARE(m_services->messages(), QStringList());
}

void TestAnyTable::valuesKeepTheirKind()
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: passed through one it would come
    // out as 9007199254740992. The other columns hold a fraction, a text with a line break, three
    // bytes that are not text, and a NULL in a column with no declared type.
    execSql(Globals::gsDbase,
            QStringLiteral("CREATE TABLE Kinds (id INTEGER PRIMARY KEY, big INTEGER, r REAL, "
                           "t TEXT, b BLOB, n); INSERT INTO Kinds VALUES (1, 9007199254740993, "
                           "0.1, 'line one' || char(10) || 'line two', x'00ff10', NULL);"));
    fDbEdit* form = open(QStringLiteral("Kinds"));
    QVERIFY(form);
    QCOMPARE(shown(*form, 0, 1), QStringLiteral("9007199254740993"));
    QCOMPARE(shown(*form, 0, 2), QStringLiteral("0.1"));
    QCOMPARE(shown(*form, 0, 3), QStringLiteral("line one\nline two"));
    QCOMPARE(shown(*form, 0, 4), QStringLiteral("(binary data, 3 bytes)"));
    // A NULL must arrive as a null value and not as an empty text, or the two could not be told
    // apart.
    QVERIFY(form->DBGList()->model()->index(0, 5).data().isNull());
    // Binary data opens no editor, so nothing can turn it into text.
    QVERIFY(!(form->DBGList()->model()->flags(form->DBGList()->model()->index(0, 4)) &
              Qt::ItemIsEditable));

    // The new number is odd and above 2^53 too, so the way from the editor to the file must also
    // avoid doubles.
    editCell(*form->DBGList(), 0, 1, QStringLiteral("9007199254740995"));
    QVERIFY(form->commitPendingWork());
    // quote() writes a text in quotes, a blob as X'..' and a NULL as NULL, so this one comparison
    // shows that saving one field left both the values and the types of the others alone.
    QCOMPARE(
        shellQuery(Globals::gsDbase,
                   QStringLiteral("SELECT quote(big) || ',' || quote(r) || ',' || quote(t) || ',' "
                                  "|| quote(b) || ',' || quote(n) FROM Kinds")),
        QStringLiteral("9007199254740995,0.1,'line one\nline two',X'00FF10',NULL"));
    QCOMPARE(m_services->messages(), QStringList());
}

void TestAnyTable::deletedRowsComeBackAsTheyWere()
{
    // The first two rows get deleted, the third must stay. Row 2 adds the values easiest to lose
    // on the way back: a negative number, 1e300, an empty text, an empty blob and characters
    // beyond ASCII.
    execSql(Globals::gsDbase,
            QStringLiteral("CREATE TABLE Kinds (id INTEGER PRIMARY KEY, big INTEGER, r REAL, "
                           "t TEXT, b BLOB, n); INSERT INTO Kinds VALUES (1, 9007199254740993, "
                           "0.1, 'line one' || char(10) || 'line two', x'00ff10', NULL), (2, -5, "
                           "1e300, '', x'', 'Ünï ✎'), (3, 0, 2.5, 'kept', NULL, 42);"));
    // One text for the whole table, with fields quoted so that '', X'' and NULL differ. The inner
    // ORDER BY keeps it the same wherever the restored rows end up in the file.
    const QString check = QStringLiteral(
        "SELECT group_concat(quote(id) || ',' || quote(big) || ',' || quote(r) || ',' || "
        "quote(t) || ',' || quote(b) || ',' || quote(n), '|') FROM (SELECT * FROM Kinds ORDER "
        "BY id)");
    const QString before = shellQuery(Globals::gsDbase, check);
    fDbEdit* form = open(QStringLiteral("Kinds"));
    QVERIFY(form);
    ListSearch::DBGrid* grid = form->DBGList();
    grid->setFocus();
    // Selects whole rows 0 and 1, replacing any selection from before, so that the delete key acts
    // on both.
    grid->selectionModel()->select(
        QItemSelection(grid->model()->index(0, 0), grid->model()->index(1, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Must be queued first: the question is asked and answered while the key press is being
    // handled.
    m_services->queueAnswer(Platform::Answer::Ok);
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(shellQuery(Globals::gsDbase, QStringLiteral("SELECT group_concat(id) FROM Kinds")),
             QStringLiteral("3"));

    QTest::keySequence(grid, QKeySequence::Undo);
    // The undo has to write the rows back to the file, not just to the grid, and with their old
    // ids.
    QCOMPARE(shellQuery(Globals::gsDbase, check), before);
    QCOMPARE(shown(*form, 0, 3), QStringLiteral("line one\nline two"));
    QCOMPARE(shown(*form, 1, 5), QStringLiteral("Ünï ✎"));
    // The question before the delete is the one message; undoing neither asks nor complains.
    QCOMPARE(m_services->messages(), QStringList{"Delete the 2 selected rows?"});
}

void TestAnyTable::rowsAddedAndDeletedByTheirKey()
{
    // The key is made of a and b together and there is no rowid, so a new row has no identity
    // until both fields are typed.
    execSql(Globals::gsDbase,
            QStringLiteral("CREATE TABLE Pairs (a TEXT, b INTEGER, v TEXT, PRIMARY KEY (a, b)) "
                           "WITHOUT ROWID; INSERT INTO Pairs VALUES ('k', 1, 'first'), "
                           "('m', 1, 'last');"));
    fDbEdit* form = open(QStringLiteral("Pairs"));
    QVERIFY(form);
    QCOMPARE(form->DBGList()->model()->rowCount(), 3); // two rows, the row for new entries
    // A new row takes its place in key order.
    editCell(*form->DBGList(), 2, 0, QStringLiteral("l"));
    // The row stays at index 2 while it is being typed; it moves when it is saved.
    editCell(*form->DBGList(), 2, 1, QStringLiteral("5"));
    editCell(*form->DBGList(), 2, 2, QStringLiteral("middle"));
    QVERIFY(form->commitPendingWork());
    // 'l' sorts between 'k' and 'm', so the saved row is now at index 1.
    QCOMPARE(shown(*form, 1, 2), QStringLiteral("middle"));
    QCOMPARE(shellQuery(Globals::gsDbase, QStringLiteral("SELECT group_concat(v) FROM Pairs")),
             QStringLiteral("first,middle,last"));
    // A key that is taken already is refused in the table's words, and nothing is written.
    editCell(*form->DBGList(), 3, 0, QStringLiteral("k"));
    // With three rows saved, the row for new entries is index 3. The pair ('k', 1) belongs to the
    // first row already.
    editCell(*form->DBGList(), 3, 1, QStringLiteral("1"));
    m_services->queueAnswer(Platform::Answer::Cancel); // discard the row
    // True although nothing was saved: once the user discards the row, no work is pending.
    QVERIFY(form->commitPendingWork());
    QVERIFY2(m_services->messages().size() == 1 &&
                 m_services->messages().at(0).contains(QLatin1String("must be unique")),
             qPrintable(m_services->messages().join('\n')));
    QCOMPARE(shellQuery(Globals::gsDbase, QStringLiteral("SELECT count(*) FROM Pairs")),
             QStringLiteral("3"));

    form->DBGList()->setFocus();
    // Row 0 is ('k', 1), 'first'; the row has to be found by both parts of its key to be deleted.
    form->DBGList()->selectRow(0);
    m_services->queueAnswer(Platform::Answer::Ok); // the question before the delete
    QTest::keyClick(form->DBGList(), Qt::Key_Delete);
    QTRY_COMPARE(shellQuery(Globals::gsDbase, QStringLiteral("SELECT group_concat(v) FROM Pairs")),
                 QStringLiteral("middle,last"));
    QCOMPARE(shown(*form, 0, 2), QStringLiteral("middle"));
}

void TestAnyTable::oldFormatTables_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("search"); // in the first column; empty: none

    // The searched key must not be in the first row: the test takes a current row above 0 as the
    // sign that the search has moved there.
    QTest::newRow("a name with a space") << "nwind.mdb"
                                         << "Order Details" << 2155 << "10300";
    QTest::newRow("a name beyond ASCII") << "nwind.mdb"
                                         << "Ums\u00E4tze" << 830 << "";
    QTest::newRow("dates and memo text") << "DateTestDatabase.mdb"
                                         << "DateTest" << 6 << "";
}

void TestAnyTable::oldFormatTables()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(int, rows);
    QFETCH(QString, search);
    // A skip and not a failure, so the test can run where the fixtures are absent.
    if (!QFile::exists(jetFixture(file))) {
        QSKIP("the old-format fixtures are not in this tree");
    }
    Globals::gsDbase = m_sandbox->path(file);
    // The window works on a copy in the sandbox, so the fixture stays as it is for other tests.
    QVERIFY(QFile::copy(jetFixture(file), Globals::gsDbase));

    const std::vector<Engine::TableEntry> tables = Engine::listTables(Globals::gsDbase);
    const auto entry = std::find_if(tables.begin(), tables.end(),
                                    [&](const Engine::TableEntry& e) { return e.name == table; });
    // Must come before entry is used: QVERIFY leaves the test when the table is not in the list.
    QVERIFY(entry != tables.end());
    // For these files the listing itself already carries the number of rows.
    QCOMPARE(entry->rows, qint64(rows));

    fDbEdit* form = open(table);
    QVERIFY(form);
    QVERIFY(form->readOnly());
    // Rows can still be arriving after the window opens, and a count taken earlier could fall
    // short.
    QTRY_VERIFY(form->rowsComplete());
    // Exactly the table's rows: a read-only grid has no extra row for new entries, unlike the one
    // in rowsAddedAndDeletedByTheirKey.
    QCOMPARE(form->DBGList()->model()->rowCount(), rows);
    if (!search.isEmpty()) {
        typeInto(form->txtSearch(), search);
        QTRY_VERIFY(form->DBGList()->currentIndex().row() > 0);
        QVERIFY(shown(*form, form->DBGList()->currentIndex().row(), 0).startsWith(search));
    }
    QCOMPARE(m_services->messages(), QStringList());
}

void TestAnyTable::listsTablesViewsAndLinks()
{
    execSql(Globals::gsDbase,
            QStringLiteral("CREATE TABLE Alpha (x); INSERT INTO Alpha VALUES (1), (2), (3);"
                           "CREATE VIEW Beta AS SELECT x FROM Alpha; CREATE TABLE HalvorenChanges "
                           "(n);"));
    // The host does not exist, so the link must be listed from what is stored about it, without an
    // answer from a server.
    Engine::Links::add(Globals::gsDbase,
                       {QStringLiteral("Gamma"), QStringLiteral("host=/nonexistent dbname=shop"),
                        QStringLiteral("public.gamma")});
    fOpenTable dialog(Globals::gsDbase, Engine::listTables(Globals::gsDbase));
    // The counts are filled in after the dialog is built, so the rows are read once counting is
    // over.
    QTRY_VERIFY(!dialog.countingRows());
    QStringList rows;
    for (int i = 0; i < dialog.lstTables()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = dialog.lstTables()->topLevelItem(i);
        // Name, kind and row count joined into one text. The count is expected for Alpha alone;
        // the view and the server table leave it empty.
        rows.append(item->text(0) + '|' + item->text(1) + '|' + item->text(2));
    }
    // The program's own bookkeeping is no table of the user's.
    QCOMPARE(rows, (QStringList{"Alpha|Table|3", "Beta|View|", "Gamma|Server table|"}));
    dialog.lstTables()->setCurrentItem(dialog.lstTables()->topLevelItem(1));
    QCOMPARE(dialog.chosenTable(), QStringLiteral("Beta"));
}

void TestAnyTable::listAnswersWhileCounting_data()
{
    QTest::addColumn<bool>("released"); // the other program lets go before the count gives up
    QTest::addColumn<bool>("closed");   // the dialog is closed while the count waits

    QTest::newRow("counted once the file is free") << true << false;
    QTest::newRow("the file held past the engine's wait") << false << false;
    QTest::newRow("closed while counting") << true << true;
}

// Another program locks the file, the dialog opens and must react to keys meanwhile, and then the
// count ends in one of three ways: with a number, without one, or with no dialog left to show it.
void TestAnyTable::listAnswersWhileCounting()
{
    QFETCH(bool, released);
    QFETCH(bool, closed);
    // Big comes first in the list and Small last, which the checks on the first item and the End
    // key depend on.
    execSql(Globals::gsDbase,
            QStringLiteral("CREATE TABLE Big (v); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                           "SELECT i + 1 FROM n WHERE i < 100000) INSERT INTO Big SELECT i FROM n;"
                           "CREATE TABLE Small (v); INSERT INTO Small VALUES (1);"));
    // Read before the lock is taken, since the listing has to get at the file too.
    const std::vector<Engine::TableEntry> tables = Engine::listTables(Globals::gsDbase);
    // Another program holds the file: counting its tables has to wait, as a large table's does.
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {Globals::gsDbase});
    QVERIFY(shell.waitForStarted());
    // The SELECT is a signal: its output arrives after the shell has dealt with the BEGIN, so the
    // dialog is not opened too early. The shell's input stays open, which keeps the transaction
    // going.
    shell.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
    QVERIFY(shell.waitForReadyRead(10000));
    QCOMPARE(shell.readAllStandardOutput().trimmed(), QByteArray("held"));

    auto dialog = std::make_unique<fOpenTable>(Globals::gsDbase, tables);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // Proves that the count is really waiting, or the key press below would test nothing.
    QVERIFY(dialog->countingRows());
    QCOMPARE(dialog->lstTables()->topLevelItem(0)->text(2), QString());
    dialog->lstTables()->setFocus();
    // End moves to the last table while the count still waits, so the wait cannot be on the
    // window's own thread.
    QTest::keyClick(dialog->lstTables(), Qt::Key_End);
    QCOMPARE(dialog->chosenTable(), QStringLiteral("Small"));
    if (closed) {
        // Destroys the dialog with its count unfinished; the count must cope with having nobody to
        // report to.
        dialog.reset();
    }
    if (released) {
        shell.write("COMMIT;\n");
    }
    if (closed) {
        // With the dialog gone, the list of running jobs is the one place left to see the count
        // end.
        QTRY_VERIFY_WITH_TIMEOUT(Platform::Job::runningJobs().empty(), 20000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->countingRows(), 20000);
        const QTreeWidgetItem* big = dialog->lstTables()->topLevelItem(0);
        // When released, the number is shown in the locale's form, such as 100,000; when the wait
        // ran out the field stays empty.
        QCOMPARE(big->text(2), released ? QLocale().toString(100000) : QString());
        // The tooltip is filled exactly when the number is missing, so the user is told about the
        // gap.
        QCOMPARE(big->toolTip(2).isEmpty(), released);
    }
    // The end of its input makes the shell quit, which also ends the transaction in the case where
    // no COMMIT was sent.
    shell.closeWriteChannel();
    QVERIFY(shell.waitForFinished(10000));
    QCOMPARE(m_services->messages(), QStringList());
}

void TestAnyTable::severalTablesAtOnce()
{
    execSql(Globals::gsDbase, QStringLiteral("CREATE TABLE One (a); CREATE TABLE Two (b);"));
    fDbEdit* one = open(QStringLiteral("One"));
    fDbEdit* two = open(QStringLiteral("Two"));
    QVERIFY(one && two && one != two);
    QCOMPARE(m_frame->area->subWindowList().size(), 2);
    // Choosing an open table again brings its window forward.
    QCOMPARE(open(QStringLiteral("One")), one);
    QCOMPARE(m_frame->area->subWindowList().size(), 2);
}

void TestAnyTable::awkwardTables_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("columns"); // 0: refused with a message
    QTest::addColumn<QString>("message");

    QTest::newRow("control characters in the name")
        << "CREATE TABLE \"a\x01b\tc\" (v); INSERT INTO \"a\x01b\tc\" VALUES (1);"
        << "a\x01b\tc" << 1 << "";
    // Zero columns marks a refusal; the last field is then a part of the message expected.
    QTest::newRow("an empty name") << "CREATE TABLE \"\" (v);"
                                   << "" << 0 << "has an empty name";
    QString wide = QStringLiteral("CREATE TABLE Wide (");
    // Builds c0, c1 and so on to c999; the separator is left out before the first.
    for (int i = 0; i < 1000; ++i) {
        wide += QStringLiteral("%1c%2").arg(i == 0 ? "" : ", ").arg(i);
    }
    wide += QStringLiteral("); INSERT INTO Wide (c0, c999) VALUES ('first', 'last');");
    QTest::newRow("a thousand columns") << wide << "Wide" << 1000 << "";
    // The rows are worked out as they are read, 1 to 1,000,000, so there is no stored table or
    // index to lean on for a quick count or search.
    QTest::newRow("a million-row view")
        << "CREATE VIEW Million AS WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
           "k WHERE i < 1000000) SELECT i FROM k;"
        << "Million" << 1 << "";
    // The setup is empty, so the table is missing from the start, as if dropped between being
    // listed and being chosen.
    QTest::newRow("dropped before it opens") << ""
                                             << "Gone" << 0 << "has no table 'Gone'";
}

void TestAnyTable::awkwardTables()
{
    QFETCH(QString, setup);
    QFETCH(QString, table);
    QFETCH(int, columns);
    QFETCH(QString, message);
    // An empty setup still makes some other table, so the file is a real database that merely
    // lacks the one asked for.
    execSql(Globals::gsDbase, setup.isEmpty() ? QStringLiteral("CREATE TABLE Other (v);") : setup);

    QElapsedTimer clock;
    clock.start();
    fDbEdit* form = open(table);
    // A generous limit: it is there to catch a window that reads a million rows or builds a
    // thousand columns in some very slow way before it shows.
    QVERIFY2(clock.elapsed() < 20000, "the window took far too long to open");
    if (columns == 0) {
        QVERIFY(!form);
        QCOMPARE(m_services->messages().size(), 1);
        QVERIFY2(m_services->messages().at(0).contains(message),
                 qPrintable(m_services->messages().at(0)));
        // A refusal gives one message and leaves no empty window behind.
        QVERIFY(m_frame->area->subWindowList().isEmpty());
        return;
    }
    QVERIFY(form);
    QCOMPARE(m_services->messages(), QStringList());
    QCOMPARE(form->DBGList()->model()->columnCount(), columns);
    // A control character stands as its picture, where a caption would hide it.
    QVERIFY(!form->windowTitle().contains(QChar(1)));
    QVERIFY(form->DBGList()->model()->rowCount() > 0);
    if (table == QLatin1String("Million")) {
        // The column is read apart: the search is answered once its copy is in, and the window
        // goes on meanwhile.
        typeInto(form->txtSearch(), QStringLiteral("999999"));
        QVERIFY(form->searchPending());
        // Values count from 1 and rows from 0, so 999999 stands in row 999998. The long limit
        // allows for reading the whole column.
        QTRY_COMPARE_WITH_TIMEOUT(form->DBGList()->currentIndex().row(), 999998, 30000);
    }
}

void TestAnyTable::droppedWhileOpenKeepsTheTypedRow()
{
    execSql(Globals::gsDbase, QStringLiteral("CREATE TABLE Parts (id INTEGER PRIMARY KEY, name "
                                             "TEXT); INSERT INTO Parts VALUES (1, 'bolt');"));
    fDbEdit* form = open(QStringLiteral("Parts"));
    QVERIFY(form);
    // Typed but not saved: the row is pending when the table disappears.
    editCell(*form->DBGList(), 0, 1, QStringLiteral("typed"));
    // The word comes back after the DROP has run in the same call, so the table is gone before the
    // test goes on.
    QCOMPARE(shellQuery(Globals::gsDbase, QStringLiteral("DROP TABLE Parts; SELECT 'dropped'")),
             QStringLiteral("dropped"));
    QTest::qWait(1000);                            // the window looks for others' changes meanwhile
    m_services->queueAnswer(Platform::Answer::Ok); // go back to the row
    // False tells the caller that work is still pending, so a window being closed, say, can stay
    // open.
    QVERIFY(!form->commitPendingWork());
    const QStringList messages = m_services->messages();
    QVERIFY(!messages.isEmpty());
    // Looks at the last message, as the wait above may have brought others, and expects the
    // database's own reason in it.
    QVERIFY2(messages.last().contains(QLatin1String("could not be saved")) &&
                 messages.last().contains(QLatin1String("no such table: Parts")),
             qPrintable(messages.join('\n')));
    // The typed text is the user's one copy by now and must survive the failed save.
    QCOMPARE(shown(*form, 0, 1), QStringLiteral("typed"));
}

// A view has no change log of its own: another program's commit reads its rows again.
void TestAnyTable::othersChangesShowInAView()
{
    execSql(Globals::gsDbase, QStringLiteral("CREATE TABLE t (a TEXT); INSERT INTO t VALUES "
                                             "('one'), ('two'); CREATE VIEW v AS SELECT a FROM t "
                                             "ORDER BY a;"));
    fDbEdit* form = open(QStringLiteral("v"));
    QVERIFY(form);
    form->DBGList()->setCurrentIndex(form->DBGList()->model()->index(1, 0));
    QCOMPARE(shellQuery(Globals::gsDbase,
                        QStringLiteral("INSERT INTO t VALUES ('alpha'), ('zulu'); SELECT 'done'")),
             QStringLiteral("done"));
    // Nothing in the test asks for a refresh; the window must notice the commit by itself. Four
    // rows are the two old and two new ones, with no row for entries in a view.
    QTRY_COMPARE(form->DBGList()->model()->rowCount(), 4);
    // The view sorts by a, so the new rows land at both ends: alpha, one, two, zulu.
    QCOMPARE(shown(*form, 0, 0), QStringLiteral("alpha"));
    QCOMPARE(shown(*form, 3, 0), QStringLiteral("zulu"));
    QCOMPARE(m_services->messages(), QStringList());
}

// Another program changes the field being edited in a row found by its key: the user chooses,
// and nothing is written over theirs unasked.
void TestAnyTable::conflictOnAKeyedRow()
{
    execSql(Globals::gsDbase, QStringLiteral("CREATE TABLE Stock (shop TEXT, item INTEGER, qty "
                                             "INTEGER, PRIMARY KEY (shop, item)) WITHOUT ROWID; "
                                             "INSERT INTO Stock VALUES ('east', 1, 3);"));
    fDbEdit* form = open(QStringLiteral("Stock"));
    QVERIFY(form);
    // Three values are now in play: 3 as the window read it, 8 as typed here, and 5 as the shell
    // is about to store.
    editCell(*form->DBGList(), 0, 2, QStringLiteral("8"));
    QCOMPARE(
        shellQuery(Globals::gsDbase, QStringLiteral("UPDATE Stock SET qty = 5; SELECT 'done'")),
        QStringLiteral("done"));
    // The choice is queued by the text on its button and must be there before the save runs into
    // the conflict.
    m_services->queueChoice(QStringLiteral("Save mine"));
    QVERIFY(form->commitPendingWork());
    QVERIFY2(m_services->messages().size() == 1 &&
                 m_services->messages().at(0).contains(QLatin1String("Another user changed")),
             qPrintable(m_services->messages().join('\n')));
    // The typed 8 replaced the other program's 5, but after the one question checked above.
    QCOMPARE(shellQuery(Globals::gsDbase, QStringLiteral("SELECT qty FROM Stock")),
             QStringLiteral("8"));
}

// Real windows and key presses need the full QApplication that this macro sets up for a program
// built with Qt Widgets.
QTEST_MAIN(TestAnyTable)
#include "tst_anytable.moc"
