#include "listsearch/DBGrid.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <limits>

class DBGrid::Delegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The whole value, however long: a line edit would otherwise cut it to 32767 characters
        // and save it back cut.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setMaxLength(std::numeric_limits<int>::max());
        }
        m_editor = editor;
        return editor;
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
