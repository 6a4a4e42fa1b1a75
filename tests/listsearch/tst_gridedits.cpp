// Blocks of cells between the grid and other programs, through the real window and the real
// clipboard: copy as tab-separated text and HTML, paste as one unit of work with the save's
// checks, and undo and redo of what the window saved, checked against other programs' changes.
#include "ListSearchSupport.h"

#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

using TestSupport::editCell;
using TestSupport::execSql;
using TestSupport::querySql;

namespace {

// Column numbers of the grid's model, counted from 0 in the order of the fields in makeDb(), with
// "Customer Id" as 0. A field put in front of one of these shifts its number.
constexpr int Name = 1;
constexpr int Contact = 2;
constexpr int Addr1 = 3;
constexpr int Fax = 8;

// Three customers; Fax takes whole numbers only.
void makeDb(const QString& path)
{
    // The insert names no keys, so SQLite gives 1, 2 and 3, and grid row n holds key n + 1; the
    // scripts of the other program rely on that. The Addr1 values are chosen for copying: a tab
    // and a line end need quotes, and the empty text must stay apart from NULL.
    execSql(path, "CREATE TABLE Customers (\"Customer Id\" INTEGER PRIMARY KEY, \"Customer Name\" "
                  "TEXT, \"Contact details\" TEXT, Addr1 TEXT, Addr2 TEXT, Addr3 TEXT, Addr4 TEXT,"
                  " Telephone TEXT, Fax INTEGER);"
                  "INSERT INTO Customers (\"Customer Name\", \"Contact details\", Addr1, Fax) "
                  "VALUES ('Alpha', 'A. Person', 'tab\there', 11), ('Bravo', 'B. Person', "
                  "'two\nlines', NULL), ('Charlie', 'C. Person', '', 33);");
}

// Every row as name|contact|Addr1|fax, in key order; NULL as <null>.
QStringList rows(const QString& path)
{
    // In SQL, joining text to NULL gives NULL, so without coalesce one missing value would blank
    // the whole row. Empty text stays visible as such: Charlie reads "Charlie|C. Person||33",
    // while a row with only a name reads "E|<null>|<null>|<null>".
    return querySql(path, "SELECT coalesce(\"Customer Name\", '<null>') || '|' || "
                          "coalesce(\"Contact details\", '<null>') || '|' || coalesce(Addr1, "
                          "'<null>') || '|' || coalesce(Fax, '<null>') FROM Customers ORDER BY "
                          "rowid");
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, so a test starts with a fresh window, a
// fresh table and nothing to undo. The tests act through keys, mouse and clipboard, then compare
// the database, read directly by rows(), with what the grid shows and with the messages that the
// services recorded.
class TestGridEdits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Ends the run before the next init() builds its own; a plain assignment there would build the
    // new window while the old one still stood.
    void cleanup() { m_run.reset(); }

    void copiesTheSelection_data();
    void copiesTheSelection();
    void pastesABlock_data();
    void pastesABlock();
    void pasteMeetsAnotherUsersChange();
    void undoAndRedo_data();
    void undoAndRedo();
    void undoAfterAnotherProgramsChange();
    void undoChecksTheWholeRow_data();
    void undoChecksTheWholeRow();
    void undoOfChangesToOneRow();
    void contextMenuOffersTheCommands();

private:
    // Valid only between init() and cleanup(), as m_run is null outside them.
    TestSupport::ListSearchRun& run() { return *m_run; }
    ListSearch::DBGrid& grid() { return run().grid(); }
    // Takes the focus back to the grid first, then sends the keys to it. A standard key such as
    // QKeySequence::Copy turns into the platform's first binding for it.
    void press(const QKeySequence& keys)
    {
        grid().setFocus();
        QTest::keySequence(&grid(), keys);
    }
    void select(int top, int left, int bottom, int right)
    {
        // Setting the current cell changes the selection too, so it comes first and the block is
        // selected after it. The corners are inclusive: select(0, Name, 1, Contact) covers two
        // rows of two cells.
        grid().setCurrentIndex(run().cell(top, left));
        grid().selectionModel()->select(
            QItemSelection(run().cell(top, left), run().cell(bottom, right)),
            QItemSelectionModel::ClearAndSelect);
    }

    std::unique_ptr<TestSupport::ListSearchRun> m_run;
};

void TestGridEdits::init()
{
    m_run = std::make_unique<TestSupport::ListSearchRun>();
    // The table is filled before show(), so the window opens on the three customers and the row
    // for new entries.
    makeDb(run().database());
    run().show();
}

// In the text, fields are parted by tabs and a row ends with CR LF, the last one included. Quotes
// go only around fields that hold a tab or a line end; the HTML carries the same values without
// quotes.
void TestGridEdits::copiesTheSelection_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    QTest::newRow("a range of cells")
        << "range"
        << "Alpha\tA. Person\r\nBravo\tB. Person\r\n"
        << "<table><tr><td>Alpha</td><td>A. Person</td></tr><tr><td>Bravo</td><td>B. "
           "Person</td></tr></table>";
    // Charlie's empty Addr1 gives the bare line end at the close. A fourth line would mean that
    // the row for new entries was copied as well.
    QTest::newRow("a column by its header, quoted where it must be, the row for new entries "
                  "left out")
        << "column"
        << "\"tab\there\"\r\n\"two\nlines\"\r\n\r\n"
        << "<table><tr><td>tab\there</td></tr><tr><td>two\nlines</td></tr><tr><td></td></tr>"
           "</table>";
    // Eight fields, columns 1 to 8: three with values, then Addr2 to Fax as nothing, which makes
    // seven tabs. The key in column 0 is not among them.
    QTest::newRow("a row by its selector: visible columns, no value as nothing")
        << "row"
        << "Bravo\tB. Person\t\"two\nlines\"\t\t\t\t\t\r\n"
        << "<table><tr><td>Bravo</td><td>B. Person</td><td>two\nlines</td><td></td><td></td>"
           "<td></td><td></td><td></td></tr></table>";
    QTest::newRow("nothing selected: the current cell") << "current"
                                                        << "33\r\n"
                                                        << "<table><tr><td>33</td></tr></table>";
}

void TestGridEdits::copiesTheSelection()
{
    QFETCH(QString, what);
    QFETCH(QString, text);
    QFETCH(QString, html);
    if (what == "range") {
        select(0, Name, 1, Contact);
    } else if (what == "column") {
        QHeaderView* header = grid().horizontalHeader();
        // The click lands a little inside the section, because a header can take a press on the
        // border between two sections as the start of a resize.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          {header->sectionViewportPosition(Addr1) + 5, header->height() / 2});
    } else if (what == "row") {
        grid().clearSelection();
        grid().selectRow(1);
    } else {
        // Moving to the cell selects it, so the selection is cleared afterwards. clearSelection()
        // leaves the current cell in place, and that is what the copy must fall back on.
        grid().setCurrentIndex(run().cell(2, Fax));
        grid().selectionModel()->clearSelection();
    }
    // Empties the clipboard so that text left by an earlier data row cannot pass for this copy.
    QApplication::clipboard()->clear();
    press(QKeySequence::Copy);
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    QCOMPARE(copied->text(), text);
    QCOMPARE(copied->html(), html);
}

void TestGridEdits::pastesABlock_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("after"); // the table afterwards; empty: as before
    QTest::addColumn<QString>("message");   // what the user is told, in part; empty: nothing
    // Only the two columns under the block change: Addr1 and Fax keep their values in both rows.
    // The line end after the last row closes that row and does not start a third.
    QTest::newRow("over two rows, one transaction")
        << "X\tx. X\r\nY\ty. Y\r\n"
        << 1 << Name
        << QStringList{"Alpha|A. Person|tab\there|11", "X|x. X|two\nlines|<null>", "Y|y. Y||33"}
        << "";
    // Inside quotes a line end belongs to the field and a doubled quote stands for one, so this is
    // a single row of two fields, one for Contact and one for Addr1. A bare LF ends the row as
    // well as CR LF does.
    QTest::newRow("quoted fields with line ends, as spreadsheets write them")
        << "\"one\ntwo\"\t\"say \"\"hi\"\"\"\n"
        << 0 << Contact
        << QStringList{"Alpha|one\ntwo|say \"hi\"|11", "Bravo|B. Person|two\nlines|<null>",
                       "Charlie|C. Person||33"}
        << "";
    // D falls on Charlie in row 2 and replaces only the name. E falls on the row for new entries
    // and becomes a record of its own, with NULL in the fields the block does not reach.
    QTest::newRow("rows past the last are added")
        << "D\r\nE\r\n"
        << 2 << Name
        << QStringList{"Alpha|A. Person|tab\there|11", "Bravo|B. Person|two\nlines|<null>",
                       "D|C. Person||33", "E|<null>|<null>|<null>"}
        << "";
    // The block has two rows, 44 and an empty one. Bravo's Fax must end as NULL and not as empty
    // text, and Charlie keeps 33, which shows that the last line end was not read as a third,
    // empty row.
    QTest::newRow("a number into the whole-number field, an empty cell as no value")
        << "44\r\n\r\n"
        << 0 << Fax
        << QStringList{"Alpha|A. Person|tab\there|44", "Bravo|B. Person|two\nlines|<null>",
                       "Charlie|C. Person||33"}
        << "";
    // The first two values would fit the field, so an unchanged table shows that the rows before
    // the wrong one were held back too. The message counts rows from 1.
    QTest::newRow("a wrong kind on the third row: nothing is written")
        << "1\r\n2\r\nabc\r\n"
        << 0 << Fax << QStringList() << "Row 3: The field \"Fax\" takes whole numbers only";
    // Column 7 is Telephone, so only Telephone and Fax are left for three fields. The block is
    // refused and not cut to fit.
    QTest::newRow("wider than the columns that follow")
        << "a\tb\tc\r\n"
        << 0 << 7 << QStringList()
        << "The block to paste is 3 columns wide, but only 2 columns follow";
}

void TestGridEdits::pastesABlock()
{
    QFETCH(QString, block);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QStringList, after);
    QFETCH(QString, message);
    const QStringList before = rows(run().database());
    QApplication::clipboard()->setText(block);
    grid().setCurrentIndex(run().cell(row, column));
    press(QKeySequence::Paste);
    // An empty list stands for a refused paste, where the table must equal the copy taken before
    // it.
    QCOMPARE(rows(run().database()), after.isEmpty() ? before : after);
    if (message.isEmpty()) {
        QCOMPARE(run().services.messages(), QStringList());
        // A paste that succeeds leaves the current cell at the top left of the block, even when it
        // added rows.
        QCOMPARE(grid().currentIndex(), run().cell(row, column));
    } else {
        // QCOMPARE leaves the function when it fails, so at(0) below is reached only when there is
        // a message.
        QCOMPARE(run().services.messages().size(), 1);
        QVERIFY2(run().services.messages().at(0).contains(message),
                 qPrintable(run().services.messages().at(0)));
    }
    // The grid has one row more than the table, the one for new entries. A refused paste must
    // leave no half-made rows behind, and a paste that used up that row must get a new one below.
    QCOMPARE(grid().model()->rowCount(), rows(run().database()).size() + 1);
}

void TestGridEdits::pasteMeetsAnotherUsersChange()
{
    // Bravo changes in another program after the window read it: the block over it is refused
    // whole, and the grid shows the other program's value.
    QCOMPARE(run().shown(1, Name), QStringLiteral("Bravo"));
    TestSupport::shellSql(run().database(),
                          "UPDATE Customers SET \"Customer Name\" = 'Bravo (theirs)' WHERE "
                          "\"Customer Id\" = 2;");
    const QStringList before = rows(run().database());
    // P is aimed at Alpha, which nobody else touched, and Q at Bravo. The table staying as it was
    // therefore shows that P was not written on its own.
    QApplication::clipboard()->setText("P\r\nQ\r\n");
    grid().setCurrentIndex(run().cell(0, Name));
    QCOMPARE(run().shown(1, Name), QStringLiteral("Bravo")); // the window has not looked yet
    press(QKeySequence::Paste);
    QCOMPARE(rows(run().database()), before);
    QCOMPARE(run().services.messages().size(), 1);
    QVERIFY2(run().services.messages().at(0).contains("Another user changed row 2"),
             qPrintable(run().services.messages().at(0)));
    QCOMPARE(run().shown(1, Name), QStringLiteral("Bravo (theirs)"));
    // The current cell moves from row 0, where the paste began, to the refused row. Rows count
    // from 0 here and from 1 in the message, so this is its "row 2".
    QCOMPARE(run().currentRow(), 1);
}

void TestGridEdits::undoAndRedo_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("changed"); // the table after the change
    const QStringList alpha{"Alpha|A. Person|tab\there|11"};
    const QString bravo = "Bravo|B. Person|two\nlines|<null>";
    const QString charlie = "Charlie|C. Person||33";
    QTest::newRow("an edit") << "edit" << QStringList{"Alpha|Edited|tab\there|11", bravo, charlie};
    // P and Q replace names and R adds a record, so one undo has to restore two rows and remove a
    // third.
    QTest::newRow("a paste") << "paste"
                             << QStringList{alpha.at(0), "P|B. Person|two\nlines|<null>",
                                            "Q|C. Person||33", "R|<null>|<null>|<null>"};
    QTest::newRow("a new row") << "new"
                               << QStringList{alpha.at(0), bravo, charlie,
                                              "New|<null>|<null>|<null>"};
    // rows() sorts by key, so undo must bring Alpha and Bravo back under their old keys. With new
    // ones they would follow Charlie and the table would differ from the opening.
    QTest::newRow("rows deleted") << "delete" << QStringList{charlie};
}

void TestGridEdits::undoAndRedo()
{
    QFETCH(QString, change);
    QFETCH(QStringList, changed);
    const QStringList opening = rows(run().database());
    if (change == "edit") {
        editCell(grid(), 0, Contact, "Edited");
        grid().setCurrentIndex(run().cell(1, Contact)); // leaving the row saves it
        TestSupport::awaitSave(grid());
    } else if (change == "paste") {
        QApplication::clipboard()->setText("P\r\nQ\r\nR\r\n");
        grid().setCurrentIndex(run().cell(1, Name));
        press(QKeySequence::Paste);
    } else if (change == "new") {
        editCell(grid(), 3, Name, "New");
        // The editor is still open, so Down goes to the widget with the focus and not to the grid.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        TestSupport::awaitSave(grid());
    } else {
        // The range runs over the full width of the model, from column 0 to the last, so that
        // whole rows are selected and Delete applies to them.
        grid().selectionModel()->select(
            QItemSelection(run().cell(0, 0), run().cell(1, grid().model()->columnCount() - 1)),
            QItemSelectionModel::ClearAndSelect);
        // The answer has to be waiting before the key is pressed, because the question comes up
        // while the key is handled.
        run().services.queueAnswer(Platform::Answer::Ok);
        press(QKeySequence(Qt::Key_Delete));
    }
    QCOMPARE(rows(run().database()), changed);

    press(QKeySequence::Undo);
    QCOMPARE(rows(run().database()), opening);
    QCOMPARE(grid().model()->rowCount(), opening.size() + 1);
    press(QKeySequence::Undo); // nothing more to undo: the window's opening
    QCOMPARE(rows(run().database()), opening);
    // Both redo shortcuts are spelled out, since QKeySequence::Redo would give only the platform's
    // first one. Ctrl+Y makes the change again; Ctrl+Shift+Z then finds nothing left to redo.
    press(QKeySequence(Qt::CTRL | Qt::Key_Y));
    QCOMPARE(rows(run().database()), changed);
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    QCOMPARE(rows(run().database()), changed); // nothing more to redo
    press(QKeySequence::Undo);
    QCOMPARE(rows(run().database()), opening);
    QCOMPARE(run().shown(0, Name), QStringLiteral("Alpha"));
    // The one message is the question before deleting; undo and redo themselves ask and report
    // nothing.
    QCOMPARE(run().services.messages().size(), change == "delete" ? 1 : 0);
}

void TestGridEdits::undoAfterAnotherProgramsChange()
{
    editCell(grid(), 0, Contact, "Mine");
    grid().setCurrentIndex(run().cell(1, Contact));
    TestSupport::awaitSave(grid());
    // The other program changes the same field after the save. Undo would put "A. Person" over
    // "Theirs", so it must refuse, leave that value and show it in the grid.
    TestSupport::shellSql(run().database(), "UPDATE Customers SET \"Contact details\" = 'Theirs' "
                                            "WHERE \"Customer Id\" = 1;");
    press(QKeySequence::Undo);
    QCOMPARE(run().services.messages().size(), 1);
    QVERIFY2(run().services.messages().at(0).contains("Another user changed row 1") &&
                 run().services.messages().at(0).contains("not undone"),
             qPrintable(run().services.messages().at(0)));
    QCOMPARE(querySql(run().database(),
                      "SELECT \"Contact details\" FROM Customers WHERE \"Customer Id\" = 1"),
             QStringList{"Theirs"});
    QCOMPARE(run().shown(0, Contact), QStringLiteral("Theirs"));
}

void TestGridEdits::undoChecksTheWholeRow_data()
{
    QTest::addColumn<bool>("redo");     // the change undone first, then made again
    QTest::addColumn<QString>("other"); // the other program's script; %1: Alpha's contact now
    QTest::addColumn<bool>("seen");     // the window shows the other's change first
    QTest::addColumn<QString>("alpha"); // the row of Alpha afterwards; empty: refused
    // A command of the sqlite3 shell that turns triggers off for its own connection, so the script
    // after it fires none in the database. A dot command takes its whole line, hence the line end
    // before the SQL.
    const QString triggersOff = ".dbconfig enable_trigger off\n";
    // Bravo takes Alpha's key and its contact: the field changed back holds what it should.
    const QString swap =
        triggersOff + "UPDATE Customers SET \"Contact details\" = '%1' WHERE \"Customer Id\" = 2;"
                      "UPDATE Customers SET \"Customer Id\" = -\"Customer Id\" WHERE "
                      "\"Customer Id\" IN (1, 2); UPDATE Customers SET \"Customer Id\" = CASE "
                      "\"Customer Id\" WHEN -1 THEN 2 ELSE 1 END WHERE \"Customer Id\" < 0;";
    const QString street = "UPDATE Customers SET Addr1 = 'Theirs' WHERE \"Customer Id\" = 1;";
    for (const bool redo : {false, true}) {
        const QString to = redo ? "Mine" : "A. Person";
        const char* step = redo ? "redo" : "undo";
        QTest::addRow("%s, keys swapped unseen", step) << redo << swap << false << QString();
        QTest::addRow("%s, another field unseen", step)
            << redo << triggersOff + street << false << QString();
        // Nothing tells it from another row put under the key.
        QTest::addRow("%s, another field, shown", step) << redo << street << true << QString();
        QTest::addRow("%s, another field, not shown yet", step)
            << redo << street << false << QString();
    }
}

// Undo and redo write only to a row they find whole as the change left it, as a save does.
void TestGridEdits::undoChecksTheWholeRow()
{
    QFETCH(bool, redo);
    QFETCH(QString, other);
    QFETCH(bool, seen);
    QFETCH(QString, alpha);
    editCell(grid(), 0, Contact, "Mine");
    grid().setCurrentIndex(run().cell(1, Contact));
    TestSupport::awaitSave(grid());
    if (redo) {
        // Redo needs an undone change, so the edit is taken back first.
        press(QKeySequence::Undo);
    }
    // The value the pending step expects to find: "Mine" before an undo, "A. Person" before a
    // redo. It fills %1 in the swap script; the other script has no %1 and stays as it is.
    const QString contact = querySql(run().database(), "SELECT \"Contact details\" FROM "
                                                       "Customers WHERE \"Customer Id\" = 1")
                                .value(0);
    TestSupport::shellSql(run().database(), other.replace("%1", contact));
    if (seen) {
        // Waits until the window has picked up the new street by itself, so that the step is tried
        // with the other program's value already on show.
        QTRY_COMPARE(run().shown(0, Addr1), QStringLiteral("Theirs"));
    }
    // Taken after the other program's script, so the comparison below covers only what undo or
    // redo wrote.
    const QStringList before = rows(run().database());
    press(redo ? QKeySequence(Qt::CTRL | Qt::Key_Y) : QKeySequence::Undo);
    if (alpha.isEmpty()) {
        QCOMPARE(rows(run().database()), before); // nothing written to either row
        QCOMPARE(run().services.messages().size(), 1);
        QVERIFY2(run().services.messages().at(0).contains(redo ? "not made again" : "not undone"),
                 qPrintable(run().services.messages().at(0)));
    } else {
        QCOMPARE(run().services.messages().size(), 0);
        QCOMPARE(rows(run().database()).value(0), alpha);
        QCOMPARE(run().shown(0, Contact), alpha.section('|', 1, 1));
    }
}

// Each step finds the row as the step after it left it, the fields that step changes included.
void TestGridEdits::undoOfChangesToOneRow()
{
    const QStringList opening = rows(run().database());
    // Going to the next row after each edit saves it by itself, which makes two steps to undo. The
    // first undo must find "Mine" with "My street", and the second "Mine" with the old street.
    for (const auto& [column, text] : {std::pair{Contact, "Mine"}, std::pair{Addr1, "My street"}}) {
        editCell(grid(), 0, column, text);
        grid().setCurrentIndex(run().cell(1, column));
        TestSupport::awaitSave(grid());
    }
    const QStringList changed = rows(run().database());
    QCOMPARE(changed.value(0), QStringLiteral("Alpha|Mine|My street|11"));
    press(QKeySequence::Undo);
    press(QKeySequence::Undo);
    QCOMPARE(rows(run().database()), opening);
    press(QKeySequence(Qt::CTRL | Qt::Key_Y));
    press(QKeySequence(Qt::CTRL | Qt::Key_Y));
    QCOMPARE(rows(run().database()), changed);
    QCOMPARE(run().services.messages().size(), 0);
}

void TestGridEdits::contextMenuOffersTheCommands()
{
    QStringList offered;
    // The menu is expected to hold up sendEvent() below until it closes, so the code that reads
    // and closes it is queued beforehand and runs from the menu's own event loop. A failed QVERIFY
    // leaves only this lambda; the list then stays empty and the last comparison fails as well.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        for (const QAction* action : menu->actions()) {
            offered << action->text() + (action->isEnabled() ? "" : " (off)");
        }
        menu->close();
    });
    const QRect cell = grid().visualRect(run().cell(1, Name));
    // The event carries the position twice, in the viewport's coordinates to find the cell and in
    // the screen's to place the menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(),
                            grid().viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid().viewport(), &event);
    // Undo and Redo are listed but off, as nothing has been saved yet in this window.
    QCOMPARE(offered, (QStringList{"&Copy", "&Paste", "&Undo (off)", "&Redo (off)", "&Delete Rows",
                                   "&Export..."}));
}

// Supplies main() with a QApplication, which widgets and the clipboard need. The moc file is
// included below because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestGridEdits)
#include "tst_gridedits.moc"
