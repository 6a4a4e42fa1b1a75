#include "listsearch/DBGrid.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <limits>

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
        Q_UNUSED(index);
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        editor->setMaxLength(std::numeric_limits<int>::max());
        m_editor = editor;
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setText(index.data(Qt::EditRole).toString());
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

private:
    mutable QPointer<QWidget> m_editor;
};

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), m_delegate(new Delegate(this))
{
    setItemDelegate(m_delegate);
}

void DBGrid::flushEditor()
{
    if (editing()) {
        m_delegate->flush();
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
