#include "listsearch/DBGrid.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <limits>
#include <utility>

class DBGrid::Delegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // One plain text editor for every field: it starts from the text the cell shows, holds a
    // value of any length, and writes back only what the user changed.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        Q_UNUSED(option);
        auto* editor = new QLineEdit(parent);
        m_index = index;
        editor->setFrame(false);
        editor->setMaxLength(std::numeric_limits<int>::max());
        m_editor = editor;
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        const QString text = index.data(Qt::EditRole).toString();
        // The row took the editor's own text: the user types on where the cursor is.
        if (line != nullptr && (!line->isModified() || line->text() != text)) {
            line->setText(text);
        }
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line != nullptr && line->isModified()) {
            model->setData(index, line->text(), Qt::EditRole);
        }
    }
    void flush()
    {
        if (QWidget* editor = m_editor.data()) {
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
        m_editor.clear();
    }
    void keep()
    {
        if (QWidget* editor = m_editor.data()) {
            emit commitData(editor);
        }
    }

    // Whether the editor last opened is still open on a row that is there.
    bool open() const { return !m_editor.isNull() && m_index.isValid(); }

private:
    mutable QPointer<QWidget> m_editor;
    mutable QPersistentModelIndex m_index;
};

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), m_delegate(new Delegate(this))
{
    setItemDelegate(m_delegate);
}

void DBGrid::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    if (model == nullptr) {
        return;
    }
    // The view forgets that a cell is being edited whenever rows go, even other rows; an editor
    // still open on its row is edited on, and flushed as any other.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (std::exchange(m_editingBeforeRemoval, false) && m_delegate->open()) {
            setState(QAbstractItemView::EditingState);
        }
    });
}

void DBGrid::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    m_editingBeforeRemoval = editing();
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void DBGrid::flushEditor()
{
    if (editing()) {
        m_delegate->flush();
    }
}

void DBGrid::keepEditorText()
{
    if (editing()) {
        m_delegate->keep();
    }
}

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    if (!editing() && event->key() == Qt::Key_Escape) {
        emit escapePressed();
        event->accept();
        return;
    }
    if (!editing() && event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit deletePressed();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool DBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (QTableView::edit(index, trigger, event)) {
        return true;
    }
    // Only what the user does on purpose to change a cell: typing, F2, a double-click.
    constexpr EditTriggers deliberate = AnyKeyPressed | EditKeyPressed | DoubleClicked;
    if (index.isValid() && (deliberate & trigger) && (editTriggers() & trigger) &&
        !(index.flags() & Qt::ItemIsEditable)) {
        emit editRefused();
    }
    return false;
}
