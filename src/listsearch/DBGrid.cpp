#include "listsearch/DBGrid.h"

#include "listsearch/RecordSelectors.h"
#include "listsearch/ValueViewer.h"

#include <QApplication>
#include <QCache>
#include <QFont>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>

#include <algorithm>
#include <limits>
#include <utility>

namespace ListSearch {

namespace {

// Everything the style paints a plain text cell from.
struct CellLook
{
    QString text;
    QFont font; // compared as it is: its key is a string made afresh on every call
    QSize size;
    qint64 palette = 0;
    quintptr style = 0;
    QRgb background = 0;
    int backgroundStyle = 0;
    int state = 0;
    int features = 0;
    int alignment = 0;
    int elide = 0;
    int direction = 0;
    int position = 0;
    qreal ratio = 1;

    bool operator==(const CellLook& o) const
    {
        return text == o.text && size == o.size && state == o.state && palette == o.palette &&
               background == o.background && backgroundStyle == o.backgroundStyle &&
               features == o.features && alignment == o.alignment && elide == o.elide &&
               direction == o.direction && position == o.position && ratio == o.ratio &&
               style == o.style && font == o.font;
    }
};

size_t qHash(const CellLook& look, size_t seed = 0)
{
    return qHashMulti(seed, look.text, look.size.width(), look.size.height(), look.state,
                      look.background, look.palette);
}

} // namespace

class DBGrid::Delegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const auto* view = qobject_cast<const QAbstractItemView*>(opt.widget);
        QStyle* style = view != nullptr ? view->style() : QApplication::style();
        const QWidget* viewport = view != nullptr ? view->viewport() : nullptr;
        const QBrush under =
            viewport != nullptr ? viewport->palette().brush(viewport->backgroundRole()) : QBrush();
        paintCell(painter, opt, style, viewport, under);
        if (opt.state & QStyle::State_HasFocus) {
            paintFocusFrame(painter, opt);
        }
    }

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
    // Left at the start of the text and Right at its end go on to the next cell, as in a data
    // grid; inside the text they move the caret.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* line = qobject_cast<QLineEdit*>(object);
        if (line != nullptr && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool plain =
                key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
            const bool atEdge =
                (key->key() == Qt::Key_Left && line->cursorPosition() == 0) ||
                (key->key() == Qt::Key_Right && line->cursorPosition() == line->text().size());
            if (plain && atEdge && !line->hasSelectedText()) {
                event->ignore(); // on to the grid, as Up and Down go
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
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

    // Hides the editor last opened; true when it had the focus.
    bool hide()
    {
        QWidget* editor = m_editor.data();
        const bool focused = editor != nullptr && editor->hasFocus();
        if (editor != nullptr) {
            editor->hide();
        }
        m_editor.clear();
        return focused;
    }
    // Whether the editor last opened is still open on a row that is there.
    bool open() const { return !m_editor.isNull() && m_index.isValid(); }

private:
    // A repaint that only moves the current row finds most cells as they were: their pixels
    // are kept (two screens of them and a half: the one shown and the one a search left, which
    // the next search or a backspace often goes back to), where laying out their text again would
    // cost the most of the paint. A cell is painted by the style as before, into its kept picture.
    void paintCell(QPainter* painter, const QStyleOptionViewItem& opt, QStyle* style,
                   const QWidget* viewport, const QBrush& under) const
    {
        constexpr auto extras =
            QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
        if (viewport == nullptr || !viewport->autoFillBackground() ||
            under.style() != Qt::SolidPattern || !under.isOpaque() || (opt.features & extras) ||
            (opt.state & QStyle::State_Editing) || painter->device() == nullptr ||
            !painter->transform().isIdentity() || opt.rect.isEmpty()) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
            return;
        }
        const qreal ratio = painter->device()->devicePixelRatio();
        CellLook look{opt.text,
                      opt.font,
                      opt.rect.size(),
                      opt.palette.cacheKey(),
                      reinterpret_cast<quintptr>(style),
                      opt.backgroundBrush.color().rgba(),
                      static_cast<int>(opt.backgroundBrush.style()),
                      static_cast<int>(opt.state),
                      static_cast<int>(opt.features),
                      static_cast<int>(opt.displayAlignment),
                      static_cast<int>(opt.textElideMode),
                      static_cast<int>(opt.direction),
                      static_cast<int>(opt.viewItemPosition),
                      ratio};
        const qint64 area = qint64(viewport->width()) * viewport->height();
        m_cells.setMaxCost(static_cast<qsizetype>(std::max<qint64>(area * 5 / 2, 1 << 18)));
        if (const QPixmap* kept = m_cells.object(look)) {
            painter->drawPixmap(opt.rect.topLeft(), *kept);
            return;
        }
        QPixmap cell(opt.rect.size() * ratio);
        cell.setDevicePixelRatio(ratio);
        cell.fill(under.color());
        {
            QPainter into(&cell);
            into.translate(-opt.rect.topLeft());
            style->drawControl(QStyle::CE_ItemViewItem, &opt, &into, opt.widget);
        }
        painter->drawPixmap(opt.rect.topLeft(), cell);
        const auto cost = static_cast<qsizetype>(opt.rect.width()) * opt.rect.height();
        m_cells.insert(look, new QPixmap(std::move(cell)), cost);
    }

    // The current cell of a grid that has the keyboard focus is framed, so that the eye finds
    // where a key will act; without the focus the grid shows no frame.
    static void paintFocusFrame(QPainter* painter, const QStyleOptionViewItem& opt)
    {
        const bool selected = opt.state & QStyle::State_Selected;
        const QColor colour =
            opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight);
        const int width = std::max(2, opt.rect.height() / 10);
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        const QRect r = opt.rect;
        painter->drawRect(r.left(), r.top(), r.width(), width);
        painter->drawRect(r.left(), r.bottom() - width + 1, r.width(), width);
        painter->drawRect(r.left(), r.top(), width, r.height());
        painter->drawRect(r.right() - width + 1, r.top(), width, r.height());
        painter->restore();
    }

    mutable QPointer<QWidget> m_editor;
    mutable QPersistentModelIndex m_index;
    mutable QCache<CellLook, QPixmap> m_cells;
};

// The lines between cells in the palette's Mid colour, where a style would use its own.
class DBGrid::LineColour : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Table_GridLineColor && option != nullptr) {
            return static_cast<int>(option->palette.color(QPalette::Mid).rgba());
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), m_delegate(new Delegate(this))
{
    setVerticalHeader(new RecordSelectors(this));
    setItemDelegate(m_delegate);
    auto* style = new LineColour;
    style->setParent(this);
    setStyle(style);
    setTabKeyNavigation(false);
    m_clickEdit.setSingleShot(true);
    connect(&m_clickEdit, &QTimer::timeout, this, &DBGrid::clickEditDue);
    // The view's own column pick makes the top row current, which would save the row being
    // edited and send typing to another row.
    QHeaderView* header = horizontalHeader();
    disconnect(header, SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
    disconnect(header, SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
    connect(header, &QHeaderView::sectionPressed, this, &DBGrid::pickColumn);
    connect(header, &QHeaderView::sectionEntered, this, &DBGrid::dragOverColumn);
}

void DBGrid::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    if (model == nullptr) {
        return;
    }
    // The view forgets that a cell is being edited whenever rows go, even other rows; an editor
    // still open on its row is edited on, and flushed as any other.
    // A new layout without the row of an open editor ends the editing; the view itself only
    // drops the editor.
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
        if (editing() && !m_delegate->open()) {
            const bool focused = m_delegate->hide();
            setState(QAbstractItemView::NoState);
            if (focused) {
                setFocus();
            }
        }
    });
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

void DBGrid::returnTo(const QModelIndex& index)
{
    setCurrentIndex(index);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    m_returnedTo = index;
}

void DBGrid::settleReturn()
{
    const QPersistentModelIndex back = std::exchange(m_returnedTo, QPersistentModelIndex());
    if (back.isValid() && back == currentIndex()) {
        selectionModel()->select(back, QItemSelectionModel::ClearAndSelect);
    }
}

void DBGrid::pickColumn(int column)
{
    if (model() == nullptr || selectionModel() == nullptr) {
        return;
    }
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    const QItemSelection before = selectionModel()->selection();
    m_keptByColumnPick = QItemSelection();
    if ((modifiers & Qt::ShiftModifier) && m_columnAnchor >= 0) {
        selectColumns(m_columnAnchor, column, m_keptByColumnPick);
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        m_keptByColumnPick = before;
    }
    m_columnAnchor = column;
    selectColumns(column, column, m_keptByColumnPick);
}

void DBGrid::dragOverColumn(int column)
{
    if (m_columnAnchor >= 0 && (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        selectColumns(m_columnAnchor, column, m_keptByColumnPick);
    }
}

void DBGrid::selectColumns(int from, int to, const QItemSelection& kept)
{
    const int last = model()->rowCount(rootIndex()) - 1;
    if (last < 0) {
        return;
    }
    QItemSelection picked = kept;
    picked.merge(QItemSelection(model()->index(0, std::min(from, to), rootIndex()),
                                model()->index(last, std::max(from, to), rootIndex())),
                 QItemSelectionModel::Select);
    selectionModel()->select(picked, QItemSelectionModel::ClearAndSelect);
}

void DBGrid::fitRowsToFont()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("Xg");
    const int line =
        style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height() +
        (showGrid() ? 1 : 0);
    verticalHeader()->setMinimumSectionSize(std::min(line, fontMetrics().height()));
    verticalHeader()->setDefaultSectionSize(line);
}

bool DBGrid::event(QEvent* event)
{
    // Esc undoes the row here, before any shortcut of the window (the Cancel of long work) can
    // take it.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QTableView::event(event);
}

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    m_clickEdit.stop(); // the key opens the editor itself, or moves on
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (!editing() && event->key() == Qt::Key_Escape) {
        emit escapePressed();
        event->accept();
        return;
    }
    if (!editing() && event->key() == Qt::Key_Space && event->modifiers() == Qt::ShiftModifier) {
        selectWholeRows();
        event->accept();
        return;
    }
    if (!editing() && event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit deletePressed();
        event->accept();
        return;
    }
    if (!editing()) {
        const bool redo = event->matches(QKeySequence::Redo) ||
                          (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier);
        for (const auto& [pressed, signal] :
             {std::pair{event->matches(QKeySequence::Copy), &DBGrid::copyPressed},
              std::pair{event->matches(QKeySequence::Paste), &DBGrid::pastePressed},
              std::pair{event->matches(QKeySequence::Undo), &DBGrid::undoPressed},
              std::pair{redo, &DBGrid::redoPressed}}) {
            if (pressed) {
                emit(this->*signal)();
                event->accept();
                return;
            }
        }
    }
    if (!editing() && plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        moveToNextCell();
        event->accept();
        return;
    }
    if (plain && event->key() == Qt::Key_Down && model() != nullptr && currentIndex().isValid() &&
        currentIndex().row() == model()->rowCount() - 1) {
        flushEditor();
        emit downFromLastRow();
        event->accept();
        return;
    }
    m_returnedTo = QPersistentModelIndex();
    QTableView::keyPressEvent(event);
    settleReturn();
}

void DBGrid::mousePressEvent(QMouseEvent* event)
{
    m_returnedTo = QPersistentModelIndex();
    QTableView::mousePressEvent(event);
    settleReturn();
}

bool DBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (trigger == SelectedClicked) {
        // Qt's own delay would swallow the keys typed meanwhile and then open the editor over
        // them; this one gives way to them.
        if (editing() || !(editTriggers() & SelectedClicked) || !index.isValid() ||
            !(index.flags() & Qt::ItemIsEditable)) {
            return false;
        }
        m_clicked = index;
        m_clickEdit.start(QApplication::doubleClickInterval());
        return true;
    }
    m_clickEdit.stop();
    // Only what the user does on purpose to change a cell: typing, F2, a double-click.
    constexpr EditTriggers deliberate = AnyKeyPressed | EditKeyPressed | DoubleClicked;
    if (index.isValid() && (deliberate & trigger) && (editTriggers() & trigger) && !editing()) {
        // A value too long for a cell editor to lay out in a moment opens in a viewer instead.
        const QString value = index.data(Qt::EditRole).toString();
        if (ValueViewer::needed(value)) {
            const QString caption =
                QCoreApplication::translate("DBGrid", "%1, row %2")
                    .arg(model()->headerData(index.column(), Qt::Horizontal).toString())
                    .arg(index.row() + 1);
            auto* viewer = new ValueViewer(caption, value, window());
            viewer->show();
            return false;
        }
    }
    if (QTableView::edit(index, trigger, event)) {
        return true;
    }
    if (index.isValid() && (deliberate & trigger) && (editTriggers() & trigger) &&
        !(index.flags() & Qt::ItemIsEditable)) {
        emit editRefused();
    }
    return false;
}

void DBGrid::clickEditDue()
{
    if (!editing() && m_clicked.isValid() && m_clicked == currentIndex() && hasFocus()) {
        QAbstractItemView::edit(m_clicked);
    }
}

void DBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    switch (hint) {
    case QAbstractItemDelegate::EditNextItem:
    case QAbstractItemDelegate::EditPreviousItem:
        // Tab in a cell editor leaves the grid, as it does outside one.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
        return;
    case QAbstractItemDelegate::SubmitModelCache:
        // Enter: what was typed goes into the row, and the next cell becomes current.
        QTableView::closeEditor(editor, hint);
        moveToNextCell();
        return;
    default:
        QTableView::closeEditor(editor, hint);
    }
}

void DBGrid::selectWholeRows()
{
    // The keyboard's record selector: the rows of the selected cells, or the current row, become
    // selected whole, as a click on their selectors selects them.
    if (model() == nullptr || !currentIndex().isValid()) {
        return;
    }
    const int last = model()->columnCount() - 1;
    QItemSelection rows;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        rows.select(model()->index(range.top(), 0), model()->index(range.bottom(), last));
    }
    const int current = currentIndex().row();
    rows.select(model()->index(current, 0), model()->index(current, last));
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
}

void DBGrid::moveToNextCell()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        return;
    }
    const QModelIndex next = moveCursor(MoveNext, Qt::NoModifier);
    if (!next.isValid() || next.row() < current.row()) {
        // Past the last cell of the grid: as Down on the last row.
        emit downFromLastRow();
        return;
    }
    setCurrentIndex(next);
}

} // namespace ListSearch
