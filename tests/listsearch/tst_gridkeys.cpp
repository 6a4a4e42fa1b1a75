// The grid under the keyboard and the mouse, through the real list-search window on the offscreen
// platform: keys typed right after a click, the focus order, moving between cells, Down on the
// row for new entries, and how the grid looks.
#include "ListSearchSupport.h"

#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTest>

#include <algorithm>

using TestSupport::editCell;
using TestSupport::querySql;
using TestSupport::typeInto;

// Test data travels through QVariant, which needs these types known to the meta-type system. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// The places the focus can be in the tab tests. Editor is only a starting point: it has no lasting
// widget, so control() returns null for it.
enum class Control
{
    Search,
    Grid,
    Editor,
    Columns
};

// Rows count from 0, so the customers take 0 to 15. The number must follow the size of
// TestSupport::awkwardCustomers().
const int newRow = 16; // the row for new entries below the sixteen customers

} // namespace

// Each data row gets its own window and database from init(). Keys mostly go to
// QApplication::focusWidget(), where a real keyboard would deliver them, so a focus in the wrong
// place makes a test fail. run().shown() tells what the grid displays and names() what has reached
// the database; the QTRY checks wait for what happens only after further events.
class TestGridKeys : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_run.reset(); }

    void keysRightAfterAClickLand_data();
    void keysRightAfterAClickLand();
    void clickOnTheCurrentCellOpensItsEditor();
    void tabMovesBetweenControls_data();
    void tabMovesBetweenControls();
    void keysMoveBetweenCells_data();
    void keysMoveBetweenCells();
    void leftRightInAnOpenCell_data();
    void leftRightInAnOpenCell();
    void downOnTheNewRowSavesIt_data();
    void downOnTheNewRowSavesIt();
    void downOnAnUntouchedNewRowStays();
    void headerClickKeepsTheCurrentCell_data();
    void headerClickKeepsTheCurrentCell();
    void gridLinesAreDarkGrey();
    void rowsAreOneLineHigh();
    void cellsLookAsTheStyleDrawsThem();
    void currentCellIsFramedWithTheFocus_data();
    void currentCellIsFramedWithTheFocus();
    void shiftSpaceSelectsRowsToDelete_data();
    void shiftSpaceSelectsRowsToDelete();

private:
    TestSupport::ListSearchRun& run() { return *m_run; }
    ListSearch::DBGrid& grid() { return run().grid(); }
    void clickCell(int row, int column)
    {
        // visualRect() is in the viewport's coordinates, so the click goes to the viewport; the
        // grid's own coordinates would be off by the headers. The cell must be scrolled into view.
        const QRect cell = grid().visualRect(run().cell(row, column));
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, cell.center());
    }
    QWidget* control(Control which);
    // The database's Customer Name of every row, in rowid order.
    QStringList names()
    {
        // Asks the database and not the grid, so an entry that is typed but not yet saved does not
        // appear. In rowid order new customers come last, which lets tests expect the old list
        // plus the new names.
        return querySql(
            run().database(),
            "SELECT coalesce(\"Customer Name\", '<null>') FROM Customers ORDER BY rowid");
    }

    // The viewport as painted, with the current cell's rectangle blanked out.
    QImage withoutCurrentCell()
    {
        QImage image = grid().viewport()->grab().toImage();
        const QRect cell = grid().visualRect(grid().currentIndex());
        // bottom() and right() of a QRect are the last pixels inside it, hence <=. The loop takes
        // one image pixel for one widget pixel, and the cell must lie wholly in the viewport.
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                image.setPixelColor(x, y, Qt::magenta);
            }
        }
        return image;
    }

    std::unique_ptr<TestSupport::ListSearchRun> m_run;
};

void TestGridKeys::init()
{
    m_run = std::make_unique<TestSupport::ListSearchRun>();
    TestSupport::makeCustomersDb(run().database(), TestSupport::awkwardCustomers());
    run().show();
}

QWidget* TestGridKeys::control(Control which)
{
    // There is no default branch, so a compiler can point out a new Control that has no case here.
    switch (which) {
    case Control::Search:
        return run().form()->txtSearch();
    case Control::Grid:
        return &grid();
    case Control::Columns:
        return run().form()->cboSearch();
    case Control::Editor:
        break;
    }
    return nullptr;
}

void TestGridKeys::keysRightAfterAClickLand_data()
{
    QTest::addColumn<QString>("search"); // typed into the search box first
    QTest::addColumn<int>("row");        // the row that is current then
    QTest::newRow("first row right after opening") << QString() << 0;
    // The click must be on the cell that is already current, so the row names where the search for
    // "br" leaves the current cell.
    QTest::newRow("the row a search found") << "br" << 7;
}

void TestGridKeys::keysRightAfterAClickLand()
{
    QFETCH(QString, search);
    QFETCH(int, row);
    if (!search.isEmpty()) {
        typeInto(run().form()->txtSearch(), search);
    }
    // A click on another cell would only move there. The delayed opening of the editor, which this
    // test is about, needs the cell to be current before the click.
    QCOMPARE(run().currentRow(), row);
    clickCell(row, 1); // the cell that is already current
    // The widget is looked up again for each key: Q reaches the grid and opens the editor, and the
    // keys after it must land in that editor. Sending them all to one widget would hide a lost
    // focus.
    for (const QChar key : QStringLiteral("Quick")) {
        typeInto(QApplication::focusWidget(), key); // where a keyboard delivers it
    }
    // Longer than the wait for a double-click after which a click on the current cell edits it.
    QTest::qWait(2 * QApplication::doubleClickInterval() + 50);
    QVERIFY(grid().editing());
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor != nullptr);
    // The exact text shows that no key was lost and that the edit due from the click did not
    // reopen the cell or select and replace what was typed.
    QCOMPARE(editor->text(), QStringLiteral("Quick"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!grid().editing());
    QCOMPARE(run().shown(row, 1), QStringLiteral("Quick"));
}

void TestGridKeys::clickOnTheCurrentCellOpensItsEditor()
{
    // The window opens with this cell current, so one click is enough to ask for the editor.
    clickCell(0, 1);
    QVERIFY(!grid().editing()); // a double-click may still follow
    QTRY_VERIFY(grid().editing());
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor != nullptr);
    // Opened by a click, the editor starts with the value of the cell, whereas a typed key
    // replaces it.
    QCOMPARE(editor->text(), run().shown(0, 1));
}

void TestGridKeys::tabMovesBetweenControls_data()
{
    // The ring runs from the search box to the grid, to the column list and back to the search
    // box. An open cell editor counts as the grid, so Tab leaves it for the column list and not
    // for the next cell.
    QTest::addColumn<Control>("from");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Control>("to");
    QTest::newRow("search box to grid") << Control::Search << Qt::Key_Tab << Control::Grid;
    QTest::newRow("grid to column list") << Control::Grid << Qt::Key_Tab << Control::Columns;
    QTest::newRow("column list round to search box")
        << Control::Columns << Qt::Key_Tab << Control::Search;
    QTest::newRow("back from grid") << Control::Grid << Qt::Key_Backtab << Control::Search;
    QTest::newRow("back from column list") << Control::Columns << Qt::Key_Backtab << Control::Grid;
    QTest::newRow("back from search box round to column list")
        << Control::Search << Qt::Key_Backtab << Control::Columns;
    QTest::newRow("out of a cell editor") << Control::Editor << Qt::Key_Tab << Control::Columns;
    QTest::newRow("back out of a cell editor")
        << Control::Editor << Qt::Key_Backtab << Control::Search;
}

void TestGridKeys::tabMovesBetweenControls()
{
    QFETCH(Control, from);
    QFETCH(Qt::Key, key);
    QFETCH(Control, to);
    if (from == Control::Editor) {
        // editCell() leaves the editor open with the text in it, so the key below arrives in the
        // middle of an edit.
        editCell(grid(), 2, 3, QStringLiteral("Typed"));
    } else {
        control(from)->setFocus();
    }
    QTest::keyClick(QApplication::focusWidget(), key);
    QTRY_COMPARE(QApplication::focusWidget(), control(to));
    // Moving the focus must not move the current cell: it stays in row 2 where the edit was, or in
    // row 0 where the window opened.
    QCOMPARE(run().currentRow(), from == Control::Editor ? 2 : 0);
    if (from == Control::Editor) {
        QVERIFY(!grid().editing());
        QCOMPARE(run().shown(2, 3), QStringLiteral("Typed")); // kept in the row
        QCOMPARE(grid().currentIndex().column(), 3);
    }
}

void TestGridKeys::keysMoveBetweenCells_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("editor"); // an editor is open in the cell when the key comes
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("toRow"); // -1: more than one row further down
    QTest::addColumn<int>("toColumn");
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("right") << 2 << 3 << false << Qt::Key_Right << none << 2 << 4;
    QTest::newRow("left") << 2 << 3 << false << Qt::Key_Left << none << 2 << 2;
    QTest::newRow("down") << 2 << 3 << false << Qt::Key_Down << none << 3 << 3;
    QTest::newRow("up") << 2 << 3 << false << Qt::Key_Up << none << 1 << 3;
    // Home stops at column 1 and End at column 8; column 0, the key, is not a place the keys go
    // to.
    QTest::newRow("home") << 2 << 3 << false << Qt::Key_Home << none << 2 << 1;
    QTest::newRow("end") << 2 << 3 << false << Qt::Key_End << none << 2 << 8;
    QTest::newRow("ctrl+home") << 2 << 3 << false << Qt::Key_Home
                               << Qt::KeyboardModifiers(Qt::ControlModifier) << 0 << 1;
    // How many rows a page holds depends on the height of the window, so the target is left open
    // as -1.
    QTest::newRow("page down") << 0 << 3 << false << Qt::Key_PageDown << none << -1 << 3;
    QTest::newRow("enter") << 2 << 3 << false << Qt::Key_Return << none << 2 << 4;
    // Enter moves one cell to the right, and from the last column on to the start of the next row:
    // from row 2, column 8 to row 3, column 1.
    QTest::newRow("enter on the last column")
        << 2 << 8 << false << Qt::Key_Return << none << 3 << 1;
    QTest::newRow("keypad enter") << 2 << 3 << false << Qt::Key_Enter
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier) << 2 << 4;
    // In an open editor one key does both things: it closes the editor with the text kept and
    // moves on as it would from the grid.
    QTest::newRow("enter in an editor") << 2 << 3 << true << Qt::Key_Return << none << 2 << 4;
    QTest::newRow("down in an editor") << 2 << 3 << true << Qt::Key_Down << none << 3 << 3;
}

void TestGridKeys::keysMoveBetweenCells()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, editor);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, toRow);
    QFETCH(int, toColumn);
    if (editor) {
        editCell(grid(), row, column, QStringLiteral("Typed"));
    } else {
        grid().setFocus();
        grid().setCurrentIndex(run().cell(row, column));
    }
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    QTRY_COMPARE(grid().currentIndex().column(), toColumn);
    if (toRow < 0) {
        // More than one row further, so a Page Down that acted like a plain Down would fail.
        QVERIFY(run().currentRow() > row + 1);
    } else {
        QCOMPARE(run().currentRow(), toRow);
    }
    // Once the editor has closed, the focus has to be back on the grid, or the next key would go
    // nowhere useful.
    QTRY_COMPARE(QApplication::focusWidget(), &grid());
    if (editor) {
        QCOMPARE(run().shown(row, column), QStringLiteral("Typed"));
    }
}

void TestGridKeys::leftRightInAnOpenCell_data()
{
    QTest::addColumn<QList<Qt::Key>>("keys"); // after "Typed" in the cell of row 2, column 3
    QTest::addColumn<int>("toColumn");
    QTest::addColumn<int>("caret"); // in the editor still open; -1: closed
    QTest::newRow("right at the end moves on") << QList<Qt::Key>{Qt::Key_Right} << 4 << -1;
    // "Typed" has five letters, so the caret stands at 5 after typing and one Left takes it to 4.
    // Only a caret already at the edge lets the arrow leave the cell.
    QTest::newRow("left inside the text moves the caret") << QList<Qt::Key>{Qt::Key_Left} << 3 << 4;
    QTest::newRow("left at the start moves on")
        << QList<Qt::Key>{Qt::Key_Home, Qt::Key_Left} << 2 << -1;
    QTest::newRow("right inside the text moves the caret")
        << QList<Qt::Key>{Qt::Key_Home, Qt::Key_Right} << 3 << 1;
    // Home and then End with Shift select the whole text. The first Right drops the selection and
    // leaves the caret at 5; the second finds it at the end and moves to column 4.
    QTest::newRow("right over selected text ends the selection first")
        << QList<Qt::Key>{Qt::Key_Home, Qt::Key_End, Qt::Key_Right, Qt::Key_Right} << 4 << -1;
}

void TestGridKeys::leftRightInAnOpenCell()
{
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(int, toColumn);
    QFETCH(int, caret);
    editCell(grid(), 2, 3, QStringLiteral("Typed"));
    for (const Qt::Key key : keys) {
        // Shift goes with End only in the sequence of four keys. A new data row of another length
        // that uses End would send it plain.
        const Qt::KeyboardModifiers with =
            keys.size() == 4 && key == Qt::Key_End ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::keyClick(QApplication::focusWidget(), key, with);
    }
    QCOMPARE(grid().currentIndex(), run().cell(2, toColumn));
    // A caret of -1 stands for a closed editor, so the same number decides whether one must still
    // be open.
    QCOMPARE(grid().editing(), caret >= 0);
    if (caret >= 0) {
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor != nullptr);
        QCOMPARE(editor->cursorPosition(), caret);
        QCOMPARE(editor->text(), QStringLiteral("Typed"));
    } else {
        QCOMPARE(QApplication::focusWidget(), &grid());
        QCOMPARE(run().shown(2, 3), QStringLiteral("Typed")); // kept in the row
    }
}

void TestGridKeys::downOnTheNewRowSavesIt_data()
{
    QTest::addColumn<bool>("enterFirst"); // Enter before Down: the editor is closed by then
    QTest::newRow("down in the editor") << false;
    QTest::newRow("down after enter") << true;
}

void TestGridKeys::downOnTheNewRowSavesIt()
{
    QFETCH(bool, enterFirst);
    const QStringList before = names();
    editCell(grid(), newRow, 1, QStringLiteral("Newcomer"));
    if (enterFirst) {
        // Enter closes the editor and moves along the row without leaving it, so Down then reaches
        // the grid itself and must still save the row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!grid().editing());
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // Waits for the name to reach the database, and at the end of the list, which shows that a
    // record was added and none replaced.
    QTRY_COMPARE(names(), before + QStringList{"Newcomer"});
    TestSupport::awaitSave(grid());
    QCOMPARE(run().currentRow(), newRow + 1);
    // Seventeen customers and a new row for entries below them make 18, and the current cell is
    // already in that last row, 17.
    QCOMPARE(grid().model()->rowCount(), newRow + 2);
    QCOMPARE(grid().model()->headerData(newRow, Qt::Vertical).toString(), QString()); // saved
    QCOMPARE(run().shown(newRow, 1), QStringLiteral("Newcomer"));
    QCOMPARE(run().services.messages(), QStringList());

    // And the next one the same way.
    editCell(grid(), newRow + 1, 1, QStringLiteral("Second"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTRY_COMPARE(names(), before + QStringList({"Newcomer", "Second"}));
    TestSupport::awaitSave(grid());
    QCOMPARE(run().currentRow(), newRow + 2);
}

void TestGridKeys::downOnAnUntouchedNewRowStays()
{
    const QStringList before = names();
    grid().setFocus();
    grid().setCurrentIndex(run().cell(newRow, 1));
    // Nothing was typed, so there is nothing to save: Down must neither add an empty customer nor
    // open a further row.
    QTest::keyClick(&grid(), Qt::Key_Down);
    QCOMPARE(run().currentRow(), newRow);
    QCOMPARE(grid().model()->rowCount(), newRow + 1);
    QCOMPARE(names(), before);
}

void TestGridKeys::headerClickKeepsTheCurrentCell_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QList<int>>("selected"); // the columns selected afterwards
    // The test clicks the header of column 2 first and then that of column 5 with these modifiers:
    // plain leaves only 5, Shift takes 2 to 5, and Ctrl keeps 2 and adds 5.
    QTest::newRow("click") << Qt::KeyboardModifiers() << QList<int>{5};
    QTest::newRow("shift+click extends from the column picked first")
        << Qt::KeyboardModifiers(Qt::ShiftModifier) << QList<int>{2, 3, 4, 5};
    QTest::newRow("ctrl+click adds the column")
        << Qt::KeyboardModifiers(Qt::ControlModifier) << QList<int>{2, 5};
}

void TestGridKeys::headerClickKeepsTheCurrentCell()
{
    // A header click picks a column (to copy it), but typing goes on where the user was.
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QList<int>, selected);
    grid().setFocus();
    // The cell lies in neither clicked column and not in the top row, so a click that moved the
    // current cell would show in the row or in the column.
    grid().setCurrentIndex(run().cell(6, 3));
    QHeaderView* header = grid().horizontalHeader();
    const auto clickHeader = [&](int column, Qt::KeyboardModifiers with) {
        // The middle of the section, well away from the borders where a drag would resize it.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, with, at);
    };
    clickHeader(2, {});
    clickHeader(5, modifiers);
    QCOMPARE(grid().currentIndex(), run().cell(6, 3));
    QList<int> columns;
    // selectedColumns() lists only columns selected over their full height, and in no promised
    // order, so the numbers are sorted before they are compared.
    for (const QModelIndex& column : grid().selectionModel()->selectedColumns()) {
        columns.append(column.column());
    }
    std::sort(columns.begin(), columns.end());
    QCOMPARE(columns, selected);

    // Kept to show that the typed letter did not go to the top of the column instead of row 6.
    const QString before = run().shown(0, 3);
    grid().setFocus();
    QTest::keyClicks(&grid(), QStringLiteral("Z"));
    QVERIFY(grid().editing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!grid().editing());
    QCOMPARE(run().shown(6, 3), QStringLiteral("Z"));
    QCOMPARE(run().shown(0, 3), before);
    QCOMPARE(run().shown(0, 5), run().shown(1, 5)); // "Town" in every row: nothing typed there
}

void TestGridKeys::gridLinesAreDarkGrey()
{
    const QImage image = grid().viewport()->grab().toImage();
    // The line between two cells is the last pixel of the column or row before it. For a row 20
    // pixels high at position 60, y is 79.
    const int x = grid().columnViewportPosition(2) + grid().columnWidth(2) - 1;
    const int y = grid().rowViewportPosition(3) + grid().rowHeight(3) - 1;
    const QColor dark(0x80, 0x80, 0x80);
    // Half a row up and half a column to the left keep each sample away from the crossing, so it
    // belongs to one line only. In the example above the first is taken at 69.
    QCOMPARE(image.pixelColor(x, y - grid().rowHeight(3) / 2), dark);   // between columns
    QCOMPARE(image.pixelColor(x - grid().columnWidth(2) / 2, y), dark); // between rows
}

void TestGridKeys::rowsAreOneLineHigh()
{
    // The height of one line of the grid's font and a few pixels of margin, not the style's
    // default header size.
    const int line = grid().fontMetrics().height();
    // The lower bound keeps the text whole, and the upper one, eight pixels more, catches a height
    // taken from somewhere other than the font.
    QVERIFY2(grid().rowHeight(0) >= line && grid().rowHeight(0) <= line + 8,
             qPrintable(QStringLiteral("row %1, line %2").arg(grid().rowHeight(0)).arg(line)));
    QCOMPARE(grid().rowHeight(newRow), grid().rowHeight(0));
    // The text of a row is not cut at the top or bottom.
    const QRect cell = grid().visualRect(run().cell(0, 1));
    QVERIFY(cell.height() >= line);
}

void TestGridKeys::cellsLookAsTheStyleDrawsThem()
{
    // The grid keeps the pixels of cells it painted; they must be the style's own, fresh or kept,
    // for the current cell with and without the focus, selected rows and values cut short.
    run().form()->txtSearch()->setFocus();
    QTRY_VERIFY(!grid().hasFocus());
    // Narrow enough that names are cut short, which the style draws with its own ellipsis.
    grid().setColumnWidth(1, 40);
    grid().selectRow(5);
    grid().setCurrentIndex(run().cell(2, 2));
    QTest::qWait(1);
    // Two pictures without any change between them: the second can come from the kept pixels, and
    // both must equal the style's.
    const QImage unfocused = grid().viewport()->grab().toImage();
    const QImage kept = grid().viewport()->grab().toImage();
    grid().setFocus();
    QTRY_VERIFY(grid().hasFocus());
    // The frame of the focus is the grid's own (currentCellIsFramedWithTheFocus).
    const QImage focused = withoutCurrentCell();
    // From here on the plain delegate paints, so the pictures of the grid's own drawing have to be
    // taken before this line. A view does not own its delegate; the grid as parent deletes it.
    grid().setItemDelegate(new QStyledItemDelegate(&grid()));
    const QImage styleFocused = withoutCurrentCell();
    // Without the focus there is no frame of the grid's own, so this picture is compared whole.
    // Those with the focus leave the current cell out.
    run().form()->txtSearch()->setFocus();
    QTRY_VERIFY(!grid().hasFocus());
    const QImage style = grid().viewport()->grab().toImage();
    QCOMPARE(unfocused, style);
    QCOMPARE(kept, style);
    QCOMPARE(focused, styleFocused);
}

void TestGridKeys::currentCellIsFramedWithTheFocus_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("colour");
    // The frame has to stand out from what is behind it: a selected cell is already filled with
    // the highlight colour, so there it takes the colour of highlighted text.
    QTest::newRow("plain cell") << false << int(QPalette::Highlight);
    QTest::newRow("selected cell") << true << int(QPalette::HighlightedText);
}

void TestGridKeys::currentCellIsFramedWithTheFocus()
{
    QFETCH(bool, selected);
    QFETCH(int, colour);
    grid().setCurrentIndex(run().cell(3, 2));
    // Making a cell current also selects it, so the plain case has to clear the selection again;
    // the current cell stays.
    if (!selected) {
        grid().selectionModel()->clearSelection();
    }
    grid().setFocus();
    QTRY_VERIFY(grid().hasFocus());
    const QRect cell = grid().visualRect(grid().currentIndex());
    const QColor frame = grid().palette().color(QPalette::ColorRole(colour));
    // Takes the middle of each side, top, bottom, left and right, away from the corners where two
    // sides meet.
    const auto edges = [&](const QImage& image) {
        return QList<QColor>{image.pixelColor(cell.center().x(), cell.top()),
                             image.pixelColor(cell.center().x(), cell.bottom()),
                             image.pixelColor(cell.left(), cell.center().y()),
                             image.pixelColor(cell.right(), cell.center().y())};
    };
    const QImage focused = grid().viewport()->grab().toImage();
    QCOMPARE(edges(focused), QList<QColor>(4, frame));
    // Inside the frame the cell shows its text as before.
    QCOMPARE(focused.pixelColor(cell.center()).rgb() == frame.rgb(), false);

    run().form()->txtSearch()->setFocus();
    QTRY_VERIFY(!grid().hasFocus());
    const QList<QColor> unfocused = edges(grid().viewport()->grab().toImage());
    // No side may keep the colour, so a frame erased only in part would fail too.
    QVERIFY(!unfocused.contains(frame));
}

void TestGridKeys::shiftSpaceSelectsRowsToDelete_data()
{
    QTest::addColumn<int>("extend"); // Shift+Down presses before Shift+Space
    QTest::addColumn<bool>("shiftSpace");
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("deleted"); // rows from the third on
    QTest::newRow("current row") << 0 << true << "Delete the selected row?" << 1;
    // Two presses of Shift+Down from row 2 select cells in rows 2, 3 and 4; Shift+Space turns
    // these into three whole rows.
    QTest::newRow("rows of the selected cells") << 2 << true << "Delete the 3 selected rows?" << 3;
    // Cells alone are never rows to delete.
    QTest::newRow("cells only") << 2 << false << QString() << 0;
}

void TestGridKeys::shiftSpaceSelectsRowsToDelete()
{
    QFETCH(int, extend);
    QFETCH(bool, shiftSpace);
    QFETCH(QString, question);
    QFETCH(int, deleted);
    QStringList expected = names();
    // With 3 the names at 2, 3 and 4 go and thirteen of the sixteen are left. With 0 the list
    // stays whole.
    expected.remove(2, deleted);
    grid().setFocus();
    QTRY_VERIFY(grid().hasFocus());
    grid().setCurrentIndex(run().cell(2, 1));
    for (int i = 0; i < extend; ++i) {
        QTest::keyClick(&grid(), Qt::Key_Down, Qt::ShiftModifier);
    }
    if (shiftSpace) {
        QTest::keyClick(&grid(), Qt::Key_Space, Qt::ShiftModifier);
    }
    QVERIFY(!grid().editing()); // the space is not typed into a cell
    // The Ok is queued even when no question is expected, so with cells only it is the missing
    // question, and not a missing answer, that keeps the rows.
    run().services.queueAnswer(Platform::Answer::Ok);
    QTest::keyClick(&grid(), Qt::Key_Delete);
    QCOMPARE(run().services.messages(), question.isEmpty() ? QStringList() : QStringList{question});
    QCOMPARE(names(), expected);
}

QTEST_MAIN(TestGridKeys)
#include "tst_gridkeys.moc"
