#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

// The data grid: a table view whose cell editor can be saved into the row on demand, and which
// hands Esc (outside a cell editor) and Delete to its window. An attempt to type into, or to open,
// a cell that cannot be edited is handed to the window too.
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

signals:
    void escapePressed();
    void deletePressed();
    void editRefused();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    class Delegate;
    Delegate* m_delegate;
    bool m_editingBeforeRemoval = false;
};
