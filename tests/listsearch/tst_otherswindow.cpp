// The list-search window while another program (the sqlite3 shell) changes the same file: the
// rows follow what it commits and the user keeps their place; a save that meets its change asks.
#include "ListSearchSupport.h"
#include "TestSupport.h"

#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

using TestSupport::editCell;
using TestSupport::querySql;
using TestSupport::shellSql;

namespace {

constexpr int nameColumn = 1;
constexpr int addr1Column = 3;
constexpr int addr2Column = 4;
constexpr int telephoneColumn = 7;

// Whether the window is still open (not closed and gone).
bool stillOpen(const QPointer<fDbEdit>& form)
{
    const fDbEdit* window = form.data();
    return window != nullptr && window->isVisible();
}

} // namespace

class TestOthersWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so each case gets a run of
    // its own and no row, queued answer or recorded message carries over to the next.
    void init() { m_run = std::make_unique<TestSupport::ListSearchRun>(); }
    void cleanup() { m_run.reset(); }

    void othersChangesShowAndThePlaceStays_data();
    void othersChangesShowAndThePlaceStays();
    void editedRowGoesWithRowsInManyPlaces();
    void currentRowDeletedElsewhere();
    void searchFindsOthersValues();
    void largeTableWithoutLogFollowsApart();
    void conflictingSave_data();
    void conflictingSave();
    void otherFieldsOfTheRowAreMerged();
    void editedRowReplacedUnseen();
    void editedRowDeletedElsewhere_data();
    void editedRowDeletedElsewhere();
    void editedRowRenumberedElsewhere_data();
    void editedRowRenumberedElsewhere();
    void deleteOfRowsOthersDeleted();
    void deleteChecksTheRowsAsRead_data();
    void deleteChecksTheRowsAsRead();
    void tableDroppedElsewhere();
    void newRowAfterOthersDeletedTheLastRow();
    void anotherCopyOfTheProgram();
    void saveWaitsForABusyDatabase();
    void saveHeldByAnotherWriter_data();
    void saveHeldByAnotherWriter();
    void workTypedWhileASaveIsHeld_data();
    void workTypedWhileASaveIsHeld();
    void anotherRowTypedIntoWhileASaveIsHeld_data();
    void anotherRowTypedIntoWhileASaveIsHeld();

private:
    TestSupport::ListSearchRun& run() { return *m_run; }
    QString file() const { return m_run->database(); }
    // The key of the row at a position of the grid.
    QString keyAt(int row) const { return m_run->cell(row, 0).data().toString(); }
    // Runs SQL in the shell and waits until the window has taken in what it committed.
    bool othersCommit(const QString& sql)
    {
        QAbstractItemModel* model = run().grid().model();
        bool moved = false;
        const auto mark = [&moved] { moved = true; };
        const QList<QMetaObject::Connection> connections{
            connect(model, &QAbstractItemModel::dataChanged, this, mark),
            connect(model, &QAbstractItemModel::rowsInserted, this, mark),
            connect(model, &QAbstractItemModel::rowsRemoved, this, mark)};
        shellSql(file(), sql);
        const bool seen = QTest::qWaitFor([&] { return moved; }, 5000);
        for (const QMetaObject::Connection& connection : connections) {
            disconnect(connection);
        }
        return seen;
    }
    // Leaves the row being edited for another, which saves it.
    void leaveRow(int to)
    {
        run().grid().setCurrentIndex(run().cell(to, nameColumn));
        TestSupport::awaitSave(run().grid());
    }
    std::unique_ptr<TestSupport::ListSearchRun> m_run;
};

void TestOthersWindow::othersChangesShowAndThePlaceStays_data()
{
    // Both cases change rows above the view, inside it and at the end in one transaction, so the
    // window meets them as a single commit. They differ in how scattered the deleted rows are: one
    // block of 20, or single rows spread over the table.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("count"); // rows after it
    // Rows go and come above the view, one changes in it, one is added at the end.
    QTest::newRow("a few runs of rows")
        << "BEGIN; DELETE FROM Customers WHERE rowid BETWEEN 11 AND 30; "
           "INSERT INTO Customers (\"Customer Id\", \"Customer Name\") VALUES (0, 'First'); "
           "UPDATE Customers SET \"Customer Name\" = 'Renamed' WHERE rowid = 165; "
           "INSERT INTO Customers (\"Customer Name\") VALUES ('Appended'); COMMIT;"
        << 300 - 20 + 2;
    // AND binds tighter than OR here. Keys 3, 10, 17 up to 143 make 21 rows, and key 290 makes 22.
    // Key 0 sorts before all others and the appended row gets key 301, so 280 rows remain.
    QTest::newRow("rows in many places")
        << "BEGIN; DELETE FROM Customers WHERE rowid % 7 = 3 AND rowid < 150 OR rowid = 290; "
           "INSERT INTO Customers (\"Customer Id\", \"Customer Name\") VALUES (0, 'First'); "
           "UPDATE Customers SET \"Customer Name\" = 'Renamed' WHERE rowid = 165; "
           "INSERT INTO Customers (\"Customer Name\") VALUES ('Appended'); COMMIT;"
        << 300 - 22 + 2;
}

void TestOthersWindow::othersChangesShowAndThePlaceStays()
{
    QFETCH(QString, sql);
    QFETCH(int, count);
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(300));
    run().show();
    ListSearch::DBGrid& grid = run().grid();
    // In the middle of the table: the user typing into row 160, row 158 at the top.
    run().form()->txtSearch()->setText(QStringLiteral("Name 16"));
    run().form()->cboSearch()->setCurrentIndex(0);
    editCell(grid, 160, addr1Column, "Typed street");
    grid.scrollTo(run().cell(158, nameColumn), QAbstractItemView::PositionAtTop);
    QCOMPARE(grid.rowAt(0), 158);
    grid.selectionModel()->select(run().cell(159, nameColumn), QItemSelectionModel::Select);
    const qsizetype selected = grid.selectionModel()->selectedIndexes().size();
    QVERIFY(grid.editing());

    QVERIFY(othersCommit(sql));
    // Where a key is now: the rows with smaller keys before it.
    auto rowOf = [&](int key) {
        return querySql(file(),
                        QStringLiteral("SELECT count(*) FROM Customers WHERE rowid < %1").arg(key))
            .value(0)
            .toInt();
    };
    QCOMPARE(run().grid().model()->rowCount(), count + 1); // and the row for new entries
    QCOMPARE(run().shown(rowOf(165), nameColumn), QStringLiteral("Renamed"));
    QCOMPARE(run().shown(0, nameColumn), QStringLiteral("First"));
    QCOMPARE(run().shown(count - 1, nameColumn), QStringLiteral("Appended"));
    QCOMPARE(grid.rowAt(0), rowOf(159));
    QCOMPARE(run().currentRow(), rowOf(161));
    QCOMPARE(keyAt(run().currentRow()), QStringLiteral("161"));
    QVERIFY(grid.selectionModel()->isSelected(run().cell(rowOf(160), nameColumn)));
    QCOMPARE(grid.selectionModel()->selectedIndexes().size(), selected);
    QCOMPARE(run().form()->txtSearch()->text(), QStringLiteral("Name 16"));
    QCOMPARE(run().form()->cboSearch()->currentIndex(), 0);
    // The user still types in the cell, and what was typed before stays.
    QVERIFY(grid.editing());
    TestSupport::typeInto(QApplication::focusWidget(), QStringLiteral(" 2"));
    QVERIFY(run().form()->commitPendingWork());
    QCOMPARE(querySql(file(), "SELECT Addr1 FROM Customers WHERE rowid = 161"),
             QStringList{"Typed street 2"});
    QCOMPARE(run().services.messages(), QStringList());
}

void TestOthersWindow::editedRowGoesWithRowsInManyPlaces()
{
    // The row being edited is among rows deleted in many places at once, the current row too.
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(100));
    run().show();
    // Row 40 is key 41, and 41 % 4 is 1, so the deletion below takes the row being edited too.
    editCell(run().grid(), 40, nameColumn, "Typed");
    // Queued ahead of the change, because the question comes up while othersCommit() is still
    // waiting.
    run().services.queueChoice(QStringLiteral("Discard"));
    QVERIFY(othersCommit("DELETE FROM Customers WHERE rowid % 4 = 1;"));
    QCOMPARE(run().services.calls("choose").size(), 1);
    QVERIFY(!run().grid().editing());
    // Keys 1, 5, 9 up to 97 are 25 rows, which leaves 75 and the row for new entries.
    QCOMPARE(run().grid().model()->rowCount(), 75 + 1);
    // The current row passes to the next key that is still there, here 42 after 41.
    QCOMPARE(keyAt(run().currentRow()), QStringLiteral("42"));
    QVERIFY(run().frame.panelText(2).contains(QStringLiteral("deleted by another user")));
    // The grid edits on as before.
    editCell(run().grid(), 0, nameColumn, "Again");
    QVERIFY(run().grid().editing());
    QVERIFY(run().form()->commitPendingWork());
    // Row 0 is key 2 by now, since key 1 was deleted. The save has to go by the new positions.
    QCOMPARE(querySql(file(), "SELECT \"Customer Name\" FROM Customers WHERE rowid = 2"),
             QStringList{"Again"});
}

void TestOthersWindow::currentRowDeletedElsewhere()
{
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(10));
    run().show();
    // Row 4 is key 5, the one deleted next. Nothing is being edited, so the user is told in the
    // status panel and not asked.
    run().grid().setCurrentIndex(run().cell(4, nameColumn));
    QVERIFY(othersCommit("DELETE FROM Customers WHERE rowid = 5;"));
    QCOMPARE(run().shown(4, nameColumn), QStringLiteral("Name 6"));
    // The row number stays while the key under it changes: key 6 has moved up into row 4.
    QCOMPARE(run().currentRow(), 4);
    QCOMPARE(keyAt(run().currentRow()), QStringLiteral("6"));
    QVERIFY(run().frame.panelText(2).contains(QStringLiteral("deleted by another user")));
    // The last row too: the row for new entries follows it.
    run().grid().setCurrentIndex(run().cell(8, nameColumn));
    QVERIFY(othersCommit("DELETE FROM Customers WHERE rowid = 10;"));
    // Keys 1 to 4 and 6 to 9 remain, 8 rows, and with the row for new entries 9. Row 8, where key
    // 10 was, is now that last row, so the current row is still a valid one.
    QCOMPARE(run().grid().model()->rowCount(), 9);
    QCOMPARE(run().currentRow(), 8);
    QCOMPARE(run().services.messages(), QStringList());
}

void TestOthersWindow::searchFindsOthersValues()
{
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(10));
    run().show();
    QLineEdit* search = run().form()->txtSearch();
    // A search is made before the change, so the later ones show that searching follows the file
    // even for a column already searched.
    TestSupport::typeInto(search, QStringLiteral("Name 7"));
    QCOMPARE(run().currentRow(), 6);
    QVERIFY(othersCommit("UPDATE Customers SET \"Customer Name\" = 'Quince' WHERE rowid = 3; "
                         "UPDATE Customers SET \"Customer Name\" = 'Moved' WHERE rowid = 7;"));
    QCOMPARE(run().shown(2, nameColumn), QStringLiteral("Quince"));
    search->clear();
    // Found in row 2 although the current row was 6: the search takes in the whole column and not
    // just what follows the current row.
    TestSupport::typeInto(search, QStringLiteral("Qu"));
    QCOMPARE(run().currentRow(), 2);
    search->clear();
    TestSupport::typeInto(search, QStringLiteral("Mo"));
    QCOMPARE(run().currentRow(), 6);
    search->clear();
    TestSupport::typeInto(search, QStringLiteral("Name 3"));
    QCOMPARE(run().currentRow(), 0); // found no more: the row "Name " found stays current
}

void TestOthersWindow::largeTableWithoutLogFollowsApart()
{
    // Every key is read again to tell what the other program did, apart, while the user types.
    const int n = 30000;
    TestSupport::makeCustomersDb(file());
    TestSupport::execSql(file(), QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT "
                                                "i + 1 FROM k WHERE i < %1) INSERT INTO Customers "
                                                "(\"Customer Id\", \"Customer Name\") SELECT i, "
                                                "'Name ' || i FROM k;")
                                     .arg(n));
    run().show();
    QTRY_VERIFY(run().form()->rowsComplete());
    ListSearch::DBGrid& grid = run().grid();
    TestSupport::typeInto(run().form()->txtSearch(), QStringLiteral("Name 9"));
    QTRY_COMPARE(run().currentRow(), 8); // once the search copy is made
    editCell(grid, 10, addr1Column, "Typed street");
    QVERIFY(othersCommit("UPDATE Customers SET \"Customer Name\" = 'Quince' WHERE rowid = 4; "
                         "DELETE FROM Customers WHERE rowid = 1;"));
    QTRY_COMPARE(grid.model()->rowCount(), n); // and the row for new entries
    QCOMPARE(run().shown(2, nameColumn), QStringLiteral("Quince"));
    QCOMPARE(keyAt(run().currentRow()), QStringLiteral("11"));
    QVERIFY(grid.editing());
    TestSupport::typeInto(QApplication::focusWidget(), QStringLiteral(" 2"));
    QVERIFY(run().form()->commitPendingWork());
    QCOMPARE(querySql(file(), "SELECT Addr1 FROM Customers WHERE rowid = 11"),
             QStringList{"Typed street 2"});
    QCOMPARE(run().services.messages(), QStringList());
}

// Both sides change Addr1 of the same row. Only the answer decides what the file holds and where
// the user ends up.
void TestOthersWindow::conflictingSave_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("back"); // the user is back on the row with what they typed
    QTest::newRow("save mine") << "Save mine"
                               << "Mine" << false;
    QTest::newRow("take theirs") << "Take theirs"
                                 << "Theirs" << false;
    QTest::newRow("go back") << "Go back"
                             << "Theirs" << true;
}

void TestOthersWindow::conflictingSave()
{
    QFETCH(QString, choice);
    QFETCH(QString, stored);
    QFETCH(bool, back);
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(5));
    run().show();
    editCell(run().grid(), 2, addr1Column, "Mine");
    run().grid().flushEditor();
    shellSql(file(), "UPDATE Customers SET Addr1 = 'Theirs' WHERE rowid = 3;");
    run().services.queueChoice(choice);
    leaveRow(4); // saved at once, before the window looked at the file
    const QList<Platform::ScriptedServices::Call> asked = run().services.calls("choose");
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.at(0).text.contains(QStringLiteral("Addr1: now \"Theirs\" in the file, "
                                                      "\"Mine\" typed here")),
             qPrintable(asked.at(0).text));
    QCOMPARE(asked.at(0).buttons, (QStringList{"Save mine", "Take theirs", "Go back"}));
    // Enter and Esc keep both users' values: back to the row with what was typed.
    QCOMPARE(asked.at(0).defaultButton, QStringLiteral("Go back"));
    QCOMPARE(asked.at(0).escapeButton, QStringLiteral("Go back"));
    QCOMPARE(querySql(file(), "SELECT Addr1 FROM Customers WHERE rowid = 3"), QStringList{stored});
    QCOMPARE(run().currentRow(), back ? 2 : 4);
    QCOMPARE(run().shown(2, addr1Column), back ? QStringLiteral("Mine") : stored);
    if (back) {
        // Asked again on the next save, as long as the file holds their value.
        run().services.queueChoice(QStringLiteral("Save mine"));
        QVERIFY(run().form()->commitPendingWork());
        QCOMPARE(run().services.calls("choose").size(), 2);
        QCOMPARE(querySql(file(), "SELECT Addr1 FROM Customers WHERE rowid = 3"),
                 QStringList{"Mine"});
    }
}

// Nothing tells the other's change from another row put under the key: the user is asked, and
// Save mine keeps both changes.
void TestOthersWindow::otherFieldsOfTheRowAreMerged()
{
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(5));
    run().show();
    editCell(run().grid(), 1, addr1Column, "My street");
    run().grid().flushEditor();
    QVERIFY(othersCommit("UPDATE Customers SET Telephone = 'Their phone' WHERE rowid = 2;"));
    QCOMPARE(run().shown(1, telephoneColumn), QStringLiteral("Their phone"));
    QCOMPARE(run().shown(1, addr1Column), QStringLiteral("My street")); // typed, still there
    run().services.queueChoice(QStringLiteral("Save mine"));
    leaveRow(3);
    QCOMPARE(run().services.messages().size(), 1);
    const QString asked = run().services.calls("choose").value(0).text;
    QVERIFY2(asked.contains(QStringLiteral("Telephone: now \"Their phone\" in the file, "
                                           "\"01632 960002\" when read here")),
             qPrintable(asked));
    QCOMPARE(querySql(file(), "SELECT Addr1 || '/' || Telephone FROM Customers WHERE rowid = 2"),
             QStringList{"My street/Their phone"});
}

// Another program with its triggers off gives the key of the row being edited to another row:
// the field typed into holds the same in both ("Town"), the others tell them apart.
void TestOthersWindow::editedRowReplacedUnseen()
{
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(5));
    run().show();
    editCell(run().grid(), 0, telephoneColumn, "1");
    leaveRow(4);
    editCell(run().grid(), 1, addr2Column, "Typed");
    run().grid().flushEditor();
    shellSql(file(), ".dbconfig enable_trigger off\nUPDATE Customers SET rowid = -rowid WHERE "
                     "rowid IN (2, 3); UPDATE Customers SET rowid = 5 + rowid WHERE rowid IN "
                     "(-2, -3);");
    run().services.queueChoice(QStringLiteral("Take theirs"));
    leaveRow(3);
    const QList<Platform::ScriptedServices::Call> asked = run().services.calls("choose");
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.at(0).text.contains(QStringLiteral("Customer Name: now \"Name 3\" in the "
                                                      "file, \"Name 2\" when read here")),
             qPrintable(asked.at(0).text));
    QCOMPARE(querySql(file(), "SELECT count(*) FROM Customers WHERE Addr2 = 'Typed'"),
             QStringList{"0"});
}

void TestOthersWindow::editedRowDeletedElsewhere_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("saveFirst"); // the save finds it, not the window's look
    QTest::addColumn<QStringList>("rows");
    // The row added again gets key 5, not its old 3, because the engine takes the largest key in
    // the table plus one and key 4 is still there.
    const QStringList added{"1:Name 1", "2:Name 2", "4:Name 4", "5:Typed"};
    const QStringList dropped{"1:Name 1", "2:Name 2", "4:Name 4"};
    QTest::newRow("seen: add") << "Add as new row" << false << added;
    QTest::newRow("seen: discard") << "Discard" << false << dropped;
    QTest::newRow("saved: add") << "Add as new row" << true << added;
    QTest::newRow("saved: discard") << "Discard" << true << dropped;
}

// The deletion can be noticed in two ways, by the save or by the window's own look at the file.
// Both have to ask the same question once and leave the same rows behind.
void TestOthersWindow::editedRowDeletedElsewhere()
{
    QFETCH(QString, choice);
    QFETCH(bool, saveFirst);
    QFETCH(QStringList, rows);
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(4));
    run().show();
    editCell(run().grid(), 2, nameColumn, "Typed");
    run().services.queueChoice(choice);
    shellSql(file(), "DELETE FROM Customers WHERE rowid = 3;");
    if (saveFirst) {
        // Called straight after the deletion, with no wait between, so the save is what comes upon
        // the missing row.
        QVERIFY(run().form()->commitPendingWork());
    } else {
        // Only the event loop runs here and no save is asked for, so the question has to come from
        // the window noticing the deletion itself.
        QTRY_COMPARE(run().services.calls("choose").size(), 1);
    }
    const QList<Platform::ScriptedServices::Call> asked = run().services.calls("choose");
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked.at(0).text.contains(QStringLiteral("deleted the row you were editing")));
    QCOMPARE(querySql(file(), "SELECT \"Customer Id\" || ':' || \"Customer Name\" FROM Customers "
                              "ORDER BY rowid"),
             rows);
    QTRY_COMPARE(run().grid().model()->rowCount(), rows.size() + 1);
    // The part after the colon is the name: \"5:Typed\" gives \"Typed\" when the row was added,
    // \"4:Name 4\" gives \"Name 4\" when it was dropped.
    QCOMPARE(run().shown(static_cast<int>(rows.size()) - 1, nameColumn),
             rows.last().section(QLatin1Char(':'), 1));
    // Nothing waits to be saved any more, and the same values are not added twice.
    QVERIFY(run().form()->commitPendingWork());
    // Closing the form is another moment at which pending work could be saved, so the rows are
    // counted once more after it.
    QVERIFY(Platform::Forms::unload(run().form()));
    QCOMPARE(querySql(file(), "SELECT count(*) FROM Customers"),
             QStringList{QString::number(rows.size())});
    QCOMPARE(run().services.calls("choose").size(), 1);
}

void TestOthersWindow::editedRowRenumberedElsewhere_data()
{
    QTest::addColumn<bool>("saveFirst"); // the save finds it, not the window's look
    QTest::newRow("seen") << false;
    QTest::newRow("saved") << true;
}

// Another program's VACUUM gives the rows of a table without an INTEGER PRIMARY KEY other keys:
// the row being edited can no longer be told apart, and nothing is saved into the row that now
// has its key.
void TestOthersWindow::editedRowRenumberedElsewhere()
{
    QFETCH(bool, saveFirst);
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(6));
    TestSupport::execSql(file(), "CREATE TABLE c2 AS SELECT * FROM Customers; DROP TABLE "
                                 "Customers; ALTER TABLE c2 RENAME TO Customers; "
                                 "DELETE FROM Customers WHERE rowid = 2;");
    run().show();
    QCOMPARE(run().shown(3, nameColumn), QStringLiteral("Name 5"));
    editCell(run().grid(), 3, addr1Column, "Typed");
    run().services.queueChoice(QStringLiteral("Discard"));
    shellSql(file(), "VACUUM;");
    if (saveFirst) {
        QVERIFY(run().form()->commitPendingWork());
    } else {
        QTRY_COMPARE(run().services.calls("choose").size(), 1);
    }
    const QList<Platform::ScriptedServices::Call> asked = run().services.calls("choose");
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.at(0).text.contains(QStringLiteral("compacted the database")),
             qPrintable(asked.at(0).text));
    QCOMPARE(querySql(file(), "SELECT count(*) FROM Customers WHERE Addr1 = 'Typed'"),
             QStringList{"0"});
    QTRY_COMPARE(run().shown(3, nameColumn), QStringLiteral("Name 5"));
    QCOMPARE(run().shown(4, nameColumn), QStringLiteral("Name 6"));
}

void TestOthersWindow::deleteOfRowsOthersDeleted()
{
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(6));
    run().show();
    ListSearch::DBGrid& grid = run().grid();
    grid.selectRow(1);
    grid.selectionModel()->select(run().cell(2, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Deleted elsewhere before the window looked: the one confirmation, and no failure.
    shellSql(file(), "DELETE FROM Customers WHERE rowid = 2;");
    run().services.queueAnswer(Platform::Answer::Ok);
    QTest::keyClick(&grid, Qt::Key_Delete);
    QCOMPARE(run().services.messages(), QStringList{"Delete the 2 selected rows?"});
    QCOMPARE(querySql(file(), "SELECT \"Customer Id\" FROM Customers ORDER BY rowid"),
             (QStringList{"1", "4", "5", "6"}));
    QCOMPARE(run().grid().model()->rowCount(), 5);
    QCOMPARE(run().shown(1, nameColumn), QStringLiteral("Name 4"));
}

void TestOthersWindow::deleteChecksTheRowsAsRead_data()
{
    QTest::addColumn<QString>("elsewhere"); // what another program does before the window looks
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QString>("rows"); // the file's rows afterwards, by the shell
    QTest::newRow("key given to another row")
        << "DELETE FROM Customers WHERE rowid = 3; INSERT INTO Customers (\"Customer Id\", "
           "\"Customer Name\") VALUES (3, 'Theirs');"
        << false << "1:Name 1:|2:Name 2:|3:Theirs:|4:Name 4:";
    QTest::newRow("another field changed") << "UPDATE Customers SET Fax = 'x' WHERE rowid = 3;"
                                           << false << "1:Name 1:|2:Name 2:|3:Name 3:x|4:Name 4:";
    QTest::newRow("written, unchanged")
        << "UPDATE Customers SET \"Customer Name\" = \"Customer Name\" WHERE rowid = 3;" << true
        << "1:Name 1:|4:Name 4:";
    QTest::newRow("another row changed")
        << "UPDATE Customers SET Fax = 'x' WHERE rowid = 4;" << true << "1:Name 1:|4:Name 4:x";
}

void TestOthersWindow::deleteChecksTheRowsAsRead()
{
    QFETCH(QString, elsewhere);
    QFETCH(bool, deleted);
    QFETCH(QString, rows);
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(4));
    run().show();
    ListSearch::DBGrid& grid = run().grid();
    grid.selectRow(1);
    grid.selectionModel()->select(run().cell(2, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    shellSql(file(), elsewhere);
    run().services.queueAnswer(Platform::Answer::Ok);
    QTest::keyClick(&grid, Qt::Key_Delete);
    QStringList told{"Delete the 2 selected rows?"};
    if (!deleted) {
        told.append("Another user changed row 3 after it was shown, so the rows were not "
                    "deleted: nothing was changed. The grid now shows their values.");
    }
    QCOMPARE(run().services.messages(), told);
    const QString sql = "SELECT group_concat(\"Customer Id\" || ':' || \"Customer Name\" || ':' "
                        "|| ifnull(Fax, ''), '|') FROM (SELECT * FROM Customers ORDER BY rowid);";
    QCOMPARE(TestSupport::shellQuery(file(), sql), rows);
    QCOMPARE(grid.model()->rowCount(), deleted ? 3 : 5);
    if (!deleted) {
        QCOMPARE(run().shown(2, nameColumn),
                 TestSupport::shellQuery(file(), "SELECT \"Customer Name\" FROM "
                                                 "Customers WHERE rowid = 3;"));
    }
}

void TestOthersWindow::anotherCopyOfTheProgram()
{
    // The other user is a second process saving through the program's own data set.
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(5));
    run().show();
    auto saveElsewhere = [&](const QString& key, int field, const QString& value) {
        QProcess other;
        other.start(TestSupport::binDir() + QStringLiteral("/../tools/halvoren_soakeditor"),
                    {file(), QStringLiteral("save"), key, QString::number(field), value});
        other.waitForFinished(30000);
        // Output and errors are joined, so a failed save shows its message in the comparison with
        // \"saved\" and is not lost.
        return QString::fromUtf8(other.readAllStandardOutput().trimmed() +
                                 other.readAllStandardError().trimmed());
    };
    editCell(run().grid(), 2, addr1Column, "Mine");
    run().grid().flushEditor();
    // Waiting for the process blocks without running this window's event loop, so both outside
    // saves can be in the file before the window takes them in.
    QCOMPARE(saveElsewhere(QStringLiteral("3"), addr1Column, QStringLiteral("Theirs")),
             QStringLiteral("saved"));
    QCOMPARE(saveElsewhere(QStringLiteral("3"), telephoneColumn, QStringLiteral("Their phone")),
             QStringLiteral("saved"));
    QTRY_COMPARE(run().shown(2, telephoneColumn), QStringLiteral("Their phone"));
    QCOMPARE(run().shown(2, addr1Column), QStringLiteral("Mine")); // typed, still there
    run().services.queueChoice(QStringLiteral("Save mine"));
    QVERIFY(run().form()->commitPendingWork());
    // Their telephone merges without a word; just Addr1, changed on both sides, needs the
    // question.
    QCOMPARE(run().services.calls("choose").size(), 1);
    QCOMPARE(querySql(file(), "SELECT Addr1 || '/' || Telephone FROM Customers WHERE rowid = 3"),
             QStringList{"Mine/Their phone"});
    // A later save of the other copy, over this window's value, shows here too.
    QCOMPARE(saveElsewhere(QStringLiteral("3"), addr1Column, QStringLiteral("Later")),
             QStringLiteral("saved"));
    QTRY_COMPARE(run().shown(2, addr1Column), QStringLiteral("Later"));
}

void TestOthersWindow::newRowAfterOthersDeletedTheLastRow()
{
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(3));
    run().show();
    editCell(run().grid(), 3, nameColumn, "Mine"); // the row for new entries
    // Before the window looks: the engine gives the new row the key the deleted row had.
    shellSql(file(), "DELETE FROM Customers WHERE rowid = 3;");
    QVERIFY(run().form()->commitPendingWork());
    QCOMPARE(run().services.messages(), QStringList());
    // With key 3 deleted the largest key is 2, so the new row is stored under 3 again, the key
    // under which the window still shows \"Name 3\".
    QCOMPARE(querySql(file(), "SELECT \"Customer Id\" || ':' || \"Customer Name\" FROM "
                              "Customers ORDER BY rowid"),
             (QStringList{"1:Name 1", "2:Name 2", "3:Mine"}));
    // Three rows and the row for new entries. The old row 3 and the new one share a key and must
    // not both stay in the grid.
    QCOMPARE(run().grid().model()->rowCount(), 4);
    QCOMPARE(run().shown(2, nameColumn), QStringLiteral("Mine"));
    QVERIFY(run().form()->commitPendingWork()); // nothing left to save, nothing stored twice
    QCOMPARE(querySql(file(), "SELECT count(*) FROM Customers"), QStringList{"3"});
}

void TestOthersWindow::tableDroppedElsewhere()
{
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(5));
    run().show();
    editCell(run().grid(), 1, nameColumn, "Typed");
    shellSql(file(), "DROP TABLE Customers;");
    // Told once; the rows stay as they were read, the typed value with them.
    QTRY_COMPARE(run().services.messages().size(), 1);
    QVERIFY2(run().services.messages().at(0).contains(QStringLiteral("no longer be shown")) &&
                 run().services.messages().at(0).contains(QStringLiteral("Customers")),
             qPrintable(run().services.messages().at(0)));
    // Leaves time for further looks at the file, so a message repeated on each of them would be
    // counted below.
    QTest::qWait(1500);
    QCOMPARE(run().services.messages().size(), 1);
    // The five rows already read and the row for new entries, although the table behind them is
    // gone.
    QCOMPARE(run().grid().model()->rowCount(), 6);
    QCOMPARE(run().shown(1, nameColumn), QStringLiteral("Typed"));
}

void TestOthersWindow::saveWaitsForABusyDatabase()
{
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(5));
    run().show();
    editCell(run().grid(), 1, addr1Column, "Mine");
    // Another writer holds the file past the wait; it lets go while the user reads the choice.
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file()).constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once without changing anything, so the save
    // finds the file busy for as long as this transaction is open.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Runs when the question comes up. Letting go of the lock there means the first try fails and
    // the queued \"Retry\" succeeds, all inside the one commitPendingWork() call.
    run().services.setOnMsgBox([&](const Platform::ScriptedServices::Call&) {
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    run().services.queueChoice(QStringLiteral("Retry"));
    QVERIFY(run().form()->commitPendingWork());
    sqlite3_close(other);
    const QList<Platform::ScriptedServices::Call> asked = run().services.calls("choose");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).buttons, (QStringList{"Retry", "Go back", "Discard"}));
    QVERIFY(asked.at(0).text.contains(QStringLiteral("another program is writing")));
    QCOMPARE(run().services.messages().size(), 1);
    QCOMPARE(querySql(file(), "SELECT Addr1 FROM Customers WHERE rowid = 2"), QStringList{"Mine"});
}

void TestOthersWindow::saveHeldByAnotherWriter_data()
{
    QTest::addColumn<bool>("cancel"); // the user stops the wait, else the other writer lets go
    QTest::newRow("the writer lets go") << false;
    QTest::newRow("cancelled") << true;
}

void TestOthersWindow::saveHeldByAnotherWriter()
{
    QFETCH(bool, cancel);
    // More rows than the window keeps read: some are read only once the save has ended.
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(5000));
    run().show();
    const QStringList before = querySql(file(), "SELECT Addr1 FROM Customers WHERE rowid = 2");
    editCell(run().grid(), 1, addr1Column, "Mine");
    run().grid().flushEditor();
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file()).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    if (!cancel) {
        QTimer::singleShot(600, this,
                           [other] { sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr); });
    }
    // The window answers while the save waits for the file.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();
    run().grid().setCurrentIndex(run().cell(4, nameColumn));
    QVERIFY(run().form()->saving());
    QCOMPARE(run().grid().model()->headerData(1, Qt::Vertical, Qt::AccessibleTextRole).toString(),
             QStringLiteral("Row 2, being saved"));
    QCOMPARE(run().shown(1, addr1Column), QStringLiteral("Mine"));
    QTRY_VERIFY(ticks >= 10);
    run().grid().scrollTo(run().cell(4500, nameColumn));
    QCOMPARE(run().shown(4500, nameColumn), QString()); // shown once it can be read
    if (cancel) {
        QVERIFY(run().frame.cancel);
        run().frame.cancel(); // Cancel beside the progress bar
    }
    QTRY_VERIFY_WITH_TIMEOUT(!run().form()->saving(), 10000);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(run().services.messages(), QStringList());
    QCOMPARE(run().shown(4500, nameColumn), QStringLiteral("Name 4501"));
    QCOMPARE(run().currentRow(), cancel ? 1 : 4);
    QCOMPARE(run().shown(1, addr1Column), QStringLiteral("Mine"));
    QCOMPARE(querySql(file(), "SELECT Addr1 FROM Customers WHERE rowid = 2"),
             cancel ? before : QStringList{"Mine"});
    if (cancel) {
        QVERIFY(run().form()->commitPendingWork()); // saved as typed once the file is free
        QCOMPARE(querySql(file(), "SELECT Addr1 FROM Customers WHERE rowid = 2"),
                 QStringList{"Mine"});
    }
}

void TestOthersWindow::workTypedWhileASaveIsHeld_data()
{
    QTest::addColumn<QString>("work");
    QTest::addColumn<bool>("cancel"); // the user stops the save, else the other writer lets go
    for (const char* work : {"close", "search", "paste"}) {
        QTest::addRow("%s", work) << work << false;
        QTest::addRow("%s, the save cancelled", work) << work << true;
    }
}

// A close, a search or a paste typed while the row's save is held by another writer waits
// behind it with the window live, then runs as typed; when the user stops the save, the row
// stays as typed, the window open.
void TestOthersWindow::workTypedWhileASaveIsHeld()
{
    QFETCH(QString, work);
    QFETCH(bool, cancel);
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(50));
    run().show();
    const QStringList before = querySql(file(), "SELECT Addr1 FROM Customers WHERE rowid = 2");
    editCell(run().grid(), 1, addr1Column, "Mine");
    run().grid().flushEditor();
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file()).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const QPointer<fDbEdit> form = run().form();
    QApplication::clipboard()->setText("Pasted");
    if (work == "close") {
        run().form()->parentWidget()->close();
    } else {
        // Typed into the search box while the save goes on: the box keeps every key.
        run().form()->txtSearch()->setFocus();
        QCoreApplication::processEvents(); // the box selects its text as it takes the focus
        QTest::keyClicks(run().form()->txtSearch(), "Name 3");
        if (work == "paste") {
            run().grid().setCurrentIndex(run().cell(4, nameColumn));
            run().grid().setFocus();
            QTest::keySequence(&run().grid(), QKeySequence::Paste);
        }
    }
    QVERIFY(stillOpen(form));
    QVERIFY(run().form()->saving());
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();
    QTRY_VERIFY(ticks >= 10); // the window answers while the work waits
    QVERIFY(stillOpen(form));
    if (work == "search") {
        QTest::keyClicks(run().form()->txtSearch(), "0");
    }
    if (cancel) {
        QVERIFY(run().frame.cancel);
        run().frame.cancel();
    } else {
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!stillOpen(form) || !run().form()->saving(), 10000);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(run().services.messages(), QStringList());
    QCOMPARE(querySql(file(), "SELECT Addr1 FROM Customers WHERE rowid = 2"),
             cancel ? before : QStringList{"Mine"});
    if (cancel) {
        // Back on the row as typed; what waited for the save is not done.
        QVERIFY(stillOpen(form));
        QCOMPARE(run().currentRow(), 1);
        QCOMPARE(run().shown(1, addr1Column), QStringLiteral("Mine"));
        QCOMPARE(querySql(file(), "SELECT count(*) FROM Customers WHERE "
                                  "\"Customer Name\" = 'Pasted'"),
                 QStringList{"0"});
        return;
    }
    if (work == "close") {
        QTRY_VERIFY(form.isNull());
        return;
    }
    QVERIFY(stillOpen(form));
    if (work == "search") {
        QCOMPARE(run().form()->txtSearch()->text(), QStringLiteral("Name 30"));
        QTRY_COMPARE(run().currentRow(), 29);
    } else {
        QTRY_COMPARE(querySql(file(), "SELECT \"Customer Name\" FROM Customers WHERE rowid = 5"),
                     QStringList{"Pasted"});
    }
}

void TestOthersWindow::anotherRowTypedIntoWhileASaveIsHeld_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("the writer lets go") << "stay";
    QTest::newRow("the writer lets go, the row left") << "leave";
    QTest::newRow("the save cancelled") << "cancel";
}

// While a row's save is held by another writer, another row can be typed into; what is typed
// there waits in its row and is saved after the first, never lost.
void TestOthersWindow::anotherRowTypedIntoWhileASaveIsHeld()
{
    QFETCH(QString, then);
    TestSupport::makeCustomersDb(file(), TestSupport::namedRows(50));
    run().show();
    const QString addr1 = "SELECT coalesce(Addr1, '') FROM Customers WHERE rowid IN (2, 5) "
                          "ORDER BY rowid";
    const QStringList before = querySql(file(), addr1);
    editCell(run().grid(), 1, addr1Column, "Mine");
    run().grid().flushEditor();
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file()).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    run().grid().setCurrentIndex(run().cell(4, addr1Column)); // leaving the row saves it
    QVERIFY(run().form()->saving());

    run().grid().setFocus();
    QTest::keyClicks(&run().grid(), "A");
    QVERIFY(run().grid().editing());
    QTest::keyClicks(QApplication::focusWidget(), "lso mine");
    run().grid().flushEditor();
    QVERIFY(run().form()->saving());
    QCOMPARE(run().shown(4, addr1Column), QStringLiteral("Also mine"));
    QAbstractItemModel* model = run().grid().model();
    QCOMPARE(model->headerData(4, Qt::Vertical, Qt::AccessibleTextRole).toString(),
             QStringLiteral("Row 5, changed, not saved"));
    // The row being saved, and a third row, wait for the save.
    QVERIFY(!(run().cell(1, addr1Column).flags() & Qt::ItemIsEditable));
    QVERIFY(!(run().cell(7, addr1Column).flags() & Qt::ItemIsEditable));
    if (then == "leave") {
        run().grid().setCurrentIndex(run().cell(7, nameColumn));
    }
    QCOMPARE(querySql(file(), addr1), before);
    if (then == "cancel") {
        QVERIFY(run().frame.cancel);
        run().frame.cancel();
    } else {
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!run().form()->saving(), 10000);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(run().shown(1, addr1Column), QStringLiteral("Mine"));
    QCOMPARE(run().shown(4, addr1Column), QStringLiteral("Also mine"));
    if (then == "cancel") {
        // Back on the first row as typed; the second still waits, as typed.
        QCOMPARE(run().currentRow(), 1);
        QCOMPARE(querySql(file(), addr1), before);
        QCOMPARE(model->headerData(4, Qt::Vertical, Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Row 5, changed, not saved"));
        QVERIFY(run().form()->commitPendingWork()); // both, once the file is free
    } else if (then == "stay") {
        // The second row is the row being edited now, saved as the user leaves it.
        QCOMPARE(querySql(file(), addr1), (QStringList{"Mine", before.at(1)}));
        leaveRow(8);
    } else {
        TestSupport::awaitSave(run().grid());
        QCOMPARE(run().currentRow(), 7);
    }
    QCOMPARE(querySql(file(), addr1), (QStringList{"Mine", "Also mine"}));
    QCOMPARE(run().services.messages(), QStringList());
}

// QTEST_MAIN creates the QApplication that widgets need. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestOthersWindow)
#include "tst_otherswindow.moc"
