// The list-search window's changes of blocks of cells: copy, paste, undo, redo and the grid's
// context menu.
#include "listsearch/fDbEdit.h"

#include "core/ErrorTags.h"
#include "core/VelError.h"
#include "listsearch/CellBlock.h"
#include "listsearch/DBGrid.h"
#include "listsearch/GridModel.h"
#include "platform/Services.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QMenu>
#include <QMimeData>
#include <QScopedValueRollback>

#include <map>
#include <memory>
#include <set>

using namespace ListSearch;

// Copies the rectangle spanned by the selected rows and columns. The sets sort them and drop
// duplicates, and a cell that was not selected goes out empty. With (2,1) and (4,3) selected, rows
// are {2,4} and columns {1,3}: two lines of two cells, the first with its value on the left, the
// second on the right. Row 3 is not there at all.
void fDbEdit::DBGList_Copy()
{
    if (!m_model) {
        return;
    }
    // The rows and visible columns of every selected cell, the current one when none is.
    std::set<int> rows;
    std::set<int> columns;
    std::set<std::pair<int, int>> cells;
    QModelIndexList picked = m_grid->selectionModel()->selectedIndexes();
    if (picked.isEmpty() && m_grid->currentIndex().isValid()) {
        picked.append(m_grid->currentIndex());
    }
    for (const QModelIndex& index : picked) {
        if (m_grid->isColumnHidden(index.column()) || m_model->isNewRow(index.row())) {
            continue;
        }
        rows.insert(index.row());
        columns.insert(index.column());
        cells.insert({index.row(), index.column()});
    }
    // With only hidden columns or the new row picked, the clipboard keeps what it held.
    if (cells.empty()) {
        return;
    }
    CellBlock::Block block;
    for (const int row : rows) {
        QStringList line;
        for (const int column : columns) {
            line.append(cells.count({row, column}) != 0
                            ? m_model->data(m_model->index(row, column), Qt::DisplayRole).toString()
                            : QString());
        }
        block.append(line);
    }
    // Both forms go into one object, so the program pasted into can take the table or the plain
    // text.
    auto copied = std::make_unique<QMimeData>();
    copied->setText(CellBlock::toTabSeparated(block));
    copied->setHtml(CellBlock::toHtml(block));
    QApplication::clipboard()->setMimeData(copied.release()); // the clipboard owns it
}

// Tells that a paste, undo or redo was refused as a whole. The text in what completes a sentence,
// as in "so the block was not pasted: nothing was changed", and must therefore be a clause without
// a full stop. Every kind other than Deleted is worded as a change by another user.
void fDbEdit::reportRefusedBatch(const SaveResult& refused, const QString& what)
{
    const int row = refused.row;
    // Rows count from 0 and are shown from 1, so 4 reads "row 5". A negative row means none is
    // known: the message says "a row" and the grid stays where it is.
    const QString where = row >= 0 ? QCoreApplication::translate("fDbEdit", "row %1").arg(row + 1)
                                   : QCoreApplication::translate("fDbEdit", "a row");
    const QString prompt =
        refused.kind == SaveResult::Kind::Deleted
            ? QCoreApplication::translate("fDbEdit", "Another user deleted %1 after it was "
                                                     "shown, so %2: nothing was changed.")
                  .arg(where, what)
            : QCoreApplication::translate("fDbEdit", "Another user changed %1 after it was "
                                                     "shown, so %2: nothing was changed. The "
                                                     "grid now shows their values.")
                  .arg(where, what);
    Platform::services().msgBox(prompt, Platform::Style::Exclamation, QString());
    if (row >= 0) {
        returnToRow(row);
    }
}

void fDbEdit::DBGList_Paste()
{
    if (!m_model) {
        return;
    }
    if (m_readOnly) {
        refuseChange();
        return;
    }
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) {
        return;
    }
    // Where it was asked for, once the row being edited is saved.
    const QPersistentModelIndex at(m_grid->currentIndex());
    // The paste may run later, after a save and its questions, so the text is taken now, before
    // the clipboard can change, and the persistent index moves with its row if rows are added or
    // removed meanwhile.
    whenSaved([this, text, at] { pasteAt(text, at); });
}

void fDbEdit::pasteAt(const QString& text, const QPersistentModelIndex& at)
{
    // The index is invalid when its row was removed during the wait or when no cell was current to
    // begin with; the cell current now takes its place.
    const QModelIndex current = at.isValid() ? QModelIndex(at) : m_grid->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    // Column 1 is the start when there is no current cell or when its column is hidden.
    const int column =
        current.isValid() && !m_grid->isColumnHidden(current.column()) ? current.column() : 1;
    // Held to the end of the method: followOthers does nothing while it is set, so no refresh can
    // shift the row numbers between the paste and the selection, even with a message open.
    const QScopedValueRollback<bool> asking(m_asking, true);
    SaveResult pasted;
    CellBlock::Block block;
    const bool done = VelError::trap(QLatin1String(VelError::Tags::fDbEdit::DBGList_Paste), [&] {
        // Two error numbers are answered here with a plain message, and the rest are thrown on to
        // the trap. After a message the trap still counts as passed, so the block is cleared to
        // make the test below end the paste; an error from paste itself would otherwise leave it
        // filled.
        try {
            block = CellBlock::fromTabSeparated(text);
            const Platform::WaitCursor wait;
            pasted = m_model->paste(row, column, block);
        } catch (const VelError::Error& e) {
            // What the user can mend (the block's kinds, its width) is told plainly.
            if (e.number() != VelError::Number::DataTypeConversion &&
                e.number() != VelError::Number::ExternalFormat) {
                throw;
            }
            Platform::services().msgBox(e.description(), Platform::Style::Exclamation, QString());
            block.clear();
        }
    });
    if (!done || block.isEmpty()) {
        return;
    }
    if (!pasted.saved()) {
        reportRefusedBatch(pasted,
                           QCoreApplication::translate("fDbEdit", "the block was not pasted"));
        return;
    }
    // The block pasted is selected, its first cell current.
    qsizetype width = 0;
    // Lines may differ in length, so the widest one sets the width of the selection.
    for (const QStringList& line : block) {
        width = std::max(width, line.size());
    }
    int last = column;
    // Hidden columns are stepped over without counting. From column 2 with a width of 2 and column
    // 3 hidden, taken goes 1, 1, 2 and last stops at 5, so the selection ends at column 4. The
    // model's last column ends the walk early when the block is wider.
    for (qsizetype taken = 0; last < m_model->columnCount() && taken < width; ++last) {
        taken += m_grid->isColumnHidden(last) ? 0 : 1;
    }
    // The current cell is set before the block is selected, because setCurrentIndex changes the
    // selection too and would undo it. The model is told its current row separately, after the
    // move.
    m_returning = true;
    m_grid->setCurrentIndex(m_model->index(row, column));
    m_grid->selectionModel()->select(
        QItemSelection(m_model->index(row, column),
                       m_model->index(row + static_cast<int>(block.size()) - 1, last - 1)),
        QItemSelectionModel::ClearAndSelect);
    m_returning = false;
    m_model->setCurrentRow(row);
}

void fDbEdit::DBGList_Undo()
{
    stepHistory(true);
}

void fDbEdit::DBGList_Redo()
{
    stepHistory(false);
}

// The history is tested twice: now, so that nothing is saved for a step that cannot be made, and
// again when the save is over, since the save or its questions may have changed what can be undone
// or redone.
void fDbEdit::stepHistory(bool back)
{
    if (!m_model || m_readOnly || !(back ? m_model->canUndo() : m_model->canRedo())) {
        return;
    }
    whenSaved([this, back] {
        if (back ? m_model->canUndo() : m_model->canRedo()) {
            takeStep(back);
        }
    });
}

void fDbEdit::takeStep(bool back)
{
    const QScopedValueRollback<bool> asking(m_asking, true);
    SaveResult made;
    const bool ran = VelError::trap(back ? QLatin1String(VelError::Tags::fDbEdit::DBGList_Undo)
                                         : QLatin1String(VelError::Tags::fDbEdit::DBGList_Redo),
                                    [&] {
                                        const Platform::WaitCursor wait;
                                        made = back ? m_model->undo() : m_model->redo();
                                    });
    // When the trap caught an error, made was never filled in, so only a step that ran is looked
    // at for a refusal.
    if (ran && !made.saved()) {
        reportRefusedBatch(
            made, back ? QCoreApplication::translate("fDbEdit", "your change was not undone")
                       : QCoreApplication::translate("fDbEdit", "the change was not made again"));
    }
}

void fDbEdit::DBGList_ContextMenu(const QPoint& at)
{
    if (!m_model) {
        return;
    }
    // Keeping a pointer to the member function in each entry lets one loop build and connect every
    // action.
    struct Item
    {
        const char* text;
        QKeySequence keys;
        void (fDbEdit::*run)();
        bool enabled;
    };
    // Only undo and redo depend on this, since stepHistory returns without a word on a read-only
    // table. Paste stays enabled because DBGList_Paste then answers through refuseChange.
    const bool changes = !m_readOnly;
    const Item items[] = {
        {QT_TRANSLATE_NOOP("fDbEdit", "&Copy"), QKeySequence::Copy, &fDbEdit::DBGList_Copy, true},
        {QT_TRANSLATE_NOOP("fDbEdit", "&Paste"), QKeySequence::Paste, &fDbEdit::DBGList_Paste,
         true},
        {QT_TRANSLATE_NOOP("fDbEdit", "&Undo"), QKeySequence::Undo, &fDbEdit::DBGList_Undo,
         changes && m_model->canUndo()},
        {QT_TRANSLATE_NOOP("fDbEdit", "&Redo"), QKeySequence(Qt::CTRL | Qt::Key_Y),
         &fDbEdit::DBGList_Redo, changes && m_model->canRedo()},
        {QT_TRANSLATE_NOOP("fDbEdit", "&Delete Rows"), QKeySequence(Qt::Key_Delete),
         &fDbEdit::DBGList_Delete, true},
        {QT_TRANSLATE_NOOP("fDbEdit", "&Export..."), QKeySequence(), &fDbEdit::DBGList_Export,
         !m_csvJob},
    };
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mnuGrid"));
    for (const Item& item : items) {
        QAction* action = menu.addAction(QCoreApplication::translate("fDbEdit", item.text));
        action->setShortcut(item.keys);
        action->setShortcutVisibleInContextMenu(true);
        action->setEnabled(item.enabled);
        connect(action, &QAction::triggered, this, item.run);
    }
    // The position is relative to the viewport, not to the grid with its headers. The menu can
    // live on the stack because exec returns only when it has closed.
    menu.exec(m_grid->viewport()->mapToGlobal(at));
}
