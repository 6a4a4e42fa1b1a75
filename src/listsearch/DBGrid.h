#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

namespace ListSearch {

// The data grid: a table view whose cell editor can be saved into the row on demand, and which
// hands Esc (outside a cell editor) and Delete to its window. An attempt to type into, or to open,
// a cell that cannot be edited is handed to the window too.
//
// Keys: Tab and Shift+Tab move the focus to the window's next or previous control, from a cell
// editor too; the arrows, Home/End and the Page keys move between cells; Enter saves an open
// editor into the row and moves to the next cell. Down on the last row is handed to the window.
// Shift+Space selects the rows of the selected cells whole, as their record selectors do, so that
// Delete deletes them.
// The lines between cells are drawn in the palette's Mid colour, and a row is as high as one
// line of the grid's font with the style's margins; dragging any row's edge changes every row.
class DBGrid : public QTableView
{
    Q_OBJECT

public:
    explicit DBGrid(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // Puts what is typed in an open cell editor into the row, as leaving the cell does.
    void flushEditor();
    // Puts what is typed in an open cell editor into the row and leaves the editor open, so
    // that the typed text stays with its row while rows move under it.
    void keepEditorText();
    bool editing() const { return state() == QAbstractItemView::EditingState; }
    // Makes the cell current again that the user tried to leave, as the only one marked, even
    // while the key or click that left it is still selecting its own target.
    void returnTo(const QModelIndex& index);
    // Makes every row one line of the current font high.
    void fitRowsToFont();

signals:
    void escapePressed();
    void deletePressed();
    void editRefused();
    // Down was pressed on the last row (an open editor already put into the row).
    void downFromLastRow();
    // Copy, paste, undo and redo outside a cell editor (inside one they are the editor's).
    void copyPressed();
    void pastePressed();
    void undoPressed();
    void redoPressed();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void moveToNextCell();
    void selectWholeRows();
    void clickEditDue();
    // Marks the cell returned to alone, once the key or click that left it has done.
    void settleReturn();
    // A header click selects its column (Shift: from the column picked before; Ctrl: as well)
    // and leaves the current cell where it is.
    void pickColumn(int column);
    void dragOverColumn(int column);
    void selectColumns(int from, int to, const QItemSelection& kept);

    class Delegate;
    class LineColour;
    Delegate* m_delegate;
    bool m_editingBeforeRemoval = false;
    // A click on the current cell opens its editor once a double-click can no longer follow,
    // unless a key has opened it first.
    QTimer m_clickEdit;
    QPersistentModelIndex m_clicked;
    QPersistentModelIndex m_returnedTo;
    int m_columnAnchor = -1;
    QItemSelection m_keptByColumnPick;
};

} // namespace ListSearch
