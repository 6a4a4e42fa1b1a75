// The grid model's changes of several rows at once and its history: paste, undo and redo.
#include "listsearch/GridModel.h"

#include "base/Error.h"
#include "listsearch/FieldValue.h"

#include <QCoreApplication>
#include <QScopedValueRollback>

namespace ListSearch {

// Shared by paste, undo and redo. A refused edit comes back as the result, while an engine failure
// is thrown on. All three endings call follow(), so the view's rows agree with the data set again
// before the caller goes on.
SaveResult GridModel::applyEdits(const EditHistory::Edits& edits,
                                 Engine::RowSource::Applied& applied)
{
    try {
        applied = m_data.apply(edits);
    } catch (...) {
        follow(); // what others committed before the failure
        throw;
    }
    SaveResult result;
    if (applied.refused >= 0) {
        const Engine::RowSource::Edit& edit = edits.at(static_cast<std::size_t>(applied.refused));
        result.conflict = applied.saved;
        result.kind = applied.saved.outcome == Engine::RowSource::Saved::Outcome::Deleted
                          ? SaveResult::Kind::Deleted
                          : SaveResult::Kind::Changed;
        // The position is looked up only after following, since rows others added or deleted may
        // have moved the refused one. It is -1 when its key is no longer found.
        follow();
        const qsizetype position = m_data.positionOf(edit.key);
        result.row = position >= 0 ? static_cast<int>(position) : -1;
        return result;
    }
    // m_made points at the caller's edits just while follow() runs, and is put back even if that
    // throws, so it never outlives them.
    const QScopedValueRollback<const EditHistory::Edits*> own(m_made, &edits);
    follow();
    return result;
}

// Builds by hand, for one edit, the outcome applyEdits would supply: key and row are read from the
// data set, so row must already be the saved row's position there.
void GridModel::recordSaved(Engine::RowSource::Edit edit, int row)
{
    Engine::RowSource::Applied applied;
    applied.keys.push_back(m_data.keyAt(row));
    applied.rows.push_back(m_data.row(row));
    m_history.record({std::move(edit)}, applied);
}

SaveResult GridModel::paste(int row, int column, const QList<QStringList>& block)
{
    finishSave();
    if (block.isEmpty()) {
        return SaveResult{};
    }
    QList<int> targets; // the visible columns from column on
    // Hidden columns are skipped: with columns 2, 3 and 4 and 3 hidden, a paste at 2 fills 2 and
    // 4.
    for (int c = std::max(column, 0); c < m_columns.size(); ++c) {
        if (m_columns.at(c).visible) {
            targets.append(c);
        }
    }
    qsizetype width = 0;
    for (const QStringList& line : block) {
        width = std::max(width, line.size());
    }
    // Checked against the widest line, which also keeps targets.at(c) below within range.
    if (width > targets.size()) {
        throw VelError::Error(
            VelError::Number::DataTypeConversion,
            QCoreApplication::translate("GridModel",
                                        "The block to paste is %1 columns wide, but only %2 "
                                        "columns follow the current one: nothing was pasted.")
                .arg(width)
                .arg(targets.size()));
    }
    EditHistory::Edits edits;
    for (qsizetype r = 0; r < block.size(); ++r) {
        const int at = row + static_cast<int>(r);
        Engine::RowSource::Edit edit;
        // With 10 data rows, three lines pasted at row 8 change rows 8 and 9 and insert the third,
        // whose position 10 equals m_count.
        edit.kind = at < m_count ? Engine::RowSource::Edit::Kind::Update
                                 : Engine::RowSource::Edit::Kind::Insert;
        if (edit.kind == Engine::RowSource::Edit::Kind::Update) {
            edit.key = m_data.keyAt(at);
            // The whole row as shown is checked, not only the fields pasted into.
            const Engine::RowSource::Row& read = m_data.row(at);
            for (std::size_t field = 0; field < read.size(); ++field) {
                edit.expected[static_cast<int>(field)] = read[field];
            }
        }
        const QStringList& line = block.at(r);
        // A line shorter than the block leaves its remaining fields out of values.
        for (qsizetype c = 0; c < line.size(); ++c) {
            const int field = m_fieldOf.at(targets.at(c));
            try {
                // Every text is converted before applyEdits runs, so one of the wrong kind throws
                // while nothing has been written yet. The message counts rows from 1.
                edit.values[field] =
                    FieldValue::typed(line.at(c), m_data.kind(field), m_data.fields().at(field));
            } catch (const VelError::Error& e) {
                throw VelError::Error(e.number(), QCoreApplication::translate(
                                                      "GridModel", "Row %1: %2 Nothing was pasted.")
                                                      .arg(at + 1)
                                                      .arg(e.description()));
            }
        }
        edits.push_back(std::move(edit));
    }
    Engine::RowSource::Applied applied;
    SaveResult result = applyEdits(edits, applied);
    if (result.saved()) {
        m_history.record(edits, applied);
    }
    return result;
}

SaveResult GridModel::undo()
{
    // A save still on its way ends first, so the history is asked only afterwards.
    finishSave();
    if (!m_history.canUndo()) {
        return SaveResult{};
    }
    Engine::RowSource::Applied applied;
    SaveResult result = applyEdits(m_history.undoEdits(), applied);
    // The history moves on only after success; a refused or failed undo leaves it as it was.
    if (result.saved()) {
        m_history.undone(applied);
    }
    return result;
}

SaveResult GridModel::redo()
{
    finishSave();
    if (!m_history.canRedo()) {
        return SaveResult{};
    }
    Engine::RowSource::Applied applied;
    SaveResult result = applyEdits(m_history.redoEdits(), applied);
    // As in undo, the history is told the outcome only once the edits were saved.
    if (result.saved()) {
        m_history.redone(applied);
    }
    return result;
}

} // namespace ListSearch
