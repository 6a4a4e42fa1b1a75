#include "listsearch/GridModel.h"

#include "base/Error.h"
#include "listsearch/FieldValue.h"
#include "platform/Services.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace ListSearch {

namespace {

const QString currentMark = QStringLiteral("\u25B6");
const QString editMark = QStringLiteral("\u270E");
const QString newMark = QStringLiteral("*");
const QString savingMark = QStringLiteral("\u231B");
// Runs of rows removed or inserted in one step up to which the view is told of each run.
constexpr int fewRuns = 8;

// How many runs of consecutive positions an ascending list holds.
int runs(const std::vector<qsizetype>& positions)
{
    int count = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i == 0 || positions[i] != positions[i - 1] + 1) {
            ++count;
        }
    }
    return count;
}

// More than a cell ever shows. A longer value is shown cut to this, so that laying out and
// painting a cell costs the same for a value of ten characters or ten million; the editor gets
// the whole value.
constexpr qsizetype displayLimit = 1000;

// A row that could not be read.
QString unavailableText()
{
    return QCoreApplication::translate("GridModel", "This row could not be read.");
}
const QColor unavailableShade(0xE0, 0xE0, 0xE0);
// How often a report that waits for a message box looks again, in milliseconds.
constexpr int reportRetry = 100;

QVariant shownValue(const QVariant& value)
{
    QString text;
    if (value.typeId() == QMetaType::QString) {
        const QString& full = *static_cast<const QString*>(value.constData());
        if (full.size() <= displayLimit) {
            return value;
        }
        text = full.left(displayLimit);
    } else if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray& full = *static_cast<const QByteArray*>(value.constData());
        if (full.size() <= displayLimit) {
            return value;
        }
        text = QString::fromUtf8(full.left(displayLimit));
    } else {
        return value;
    }
    if (text.back().isHighSurrogate()) {
        text.chop(1);
    }
    return text + QChar(0x2026);
}

} // namespace

GridModel::GridModel(DataSet& data, QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_data(data), m_columns(std::move(columns)),
      m_count(static_cast<int>(data.count())), m_newRowShown(data.updatable())
{
    for (const Column& column : m_columns) {
        m_fieldOf.append(static_cast<int>(m_data.fields().indexOf(column.field)));
    }
}

int GridModel::columnOfField(const QString& field) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).field == field) {
            return i;
        }
    }
    return -1;
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    return m_count + (m_newRowShown ? 1 : 0);
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant GridModel::value(int row, int column) const
{
    const int field = m_fieldOf.at(column);
    if (row == m_pendingRow || row == m_next.row) {
        const Engine::RowSource::Changes& typed = row == m_pendingRow ? m_pending : m_next.typed;
        if (const auto at = typed.find(field); at != typed.end()) {
            return at->second;
        }
    }
    if (isNewRow(row) || m_unavailable.contains(row)) {
        return QVariant();
    }
    try {
        return m_data.row(row).at(static_cast<std::size_t>(field));
    } catch (const std::exception& e) {
        // Shown as unavailable; the failure is reported once, outside the paint that asked.
        m_unavailable.insert(row);
        if (!m_fetchFailed) {
            m_fetchFailed = true;
            const auto* error = dynamic_cast<const VelError::Error*>(&e);
            const qint32 number = error != nullptr ? error->number() : VelError::Number::Internal;
            const QString text =
                error != nullptr ? error->description() : QString::fromUtf8(e.what());
            auto* self = const_cast<GridModel*>(this);
            QTimer::singleShot(0, self,
                               [self, number, text] { self->reportFetchFailure(number, text); });
        }
        return QVariant();
    }
}

void GridModel::reportFetchFailure(qint32 number, const QString& description)
{
    // A box that is up runs its own event loop; a report from there would open on top of it.
    if (Platform::services().messageShowing()) {
        QTimer::singleShot(reportRetry, this, [this, number, description] {
            reportFetchFailure(number, description);
        });
        return;
    }
    emit fetchFailed(number, description);
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // Shown as the search matches it; the editor starts from the same text, the whole of it,
        // while the cell shows a bounded beginning.
        QVariant shown = value(index.row(), index.column());
        if (shown.isNull()) {
            return shown;
        }
        if (shown.typeId() == QMetaType::QByteArray) {
            // Binary data has no text that could be edited and written back unchanged.
            return QCoreApplication::translate(
                "GridModel", "(binary data, %n bytes)", nullptr,
                static_cast<int>(static_cast<const QByteArray*>(shown.constData())->size()));
        }
        if (role == Qt::DisplayRole) {
            shown = shownValue(shown);
        }
        return QVariant(FieldValue::shown(shown));
    }
    case Qt::ToolTipRole:
        return m_unavailable.contains(index.row()) ? QVariant(unavailableText()) : QVariant();
    case Qt::BackgroundRole:
        return m_unavailable.contains(index.row()) ? QVariant(QBrush(unavailableShade))
                                                   : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_columns.at(index.column()).alignment | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::AccessibleTextRole) {
        return accessibleHeader(section, orientation);
    }
    if (role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (orientation == Qt::Horizontal) {
        return section >= 0 && section < m_columns.size() ? m_columns.at(section).caption
                                                          : QString();
    }
    if (section == m_pendingRow) {
        return m_saving ? savingMark : editMark;
    }
    if (section == m_next.row) {
        return editMark;
    }
    if (section == m_currentRow) {
        return currentMark;
    }
    if (isNewRow(section)) {
        return newMark;
    }
    return QString();
}

QString GridModel::accessibleHeader(int section, Qt::Orientation orientation) const
{
    // What a screen reader says for a header: the field a column holds (a caption may carry a
    // note of the designer's), and for the record selector the row's number and state in words
    // instead of its mark.
    if (orientation == Qt::Horizontal) {
        return section >= 0 && section < m_columns.size() ? m_columns.at(section).field : QString();
    }
    if (isNewRow(section)) {
        return QCoreApplication::translate("GridModel", "New row");
    }
    const QString row = QCoreApplication::translate("GridModel", "Row %1").arg(section + 1);
    if (section == m_pendingRow) {
        return m_saving
                   ? QCoreApplication::translate("GridModel", "%1, being saved").arg(row)
                   : QCoreApplication::translate("GridModel", "%1, changed, not saved").arg(row);
    }
    if (section == m_next.row) {
        return QCoreApplication::translate("GridModel", "%1, changed, not saved").arg(row);
    }
    if (section == m_currentRow) {
        return QCoreApplication::translate("GridModel", "%1, current").arg(row);
    }
    return row;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const int row = index.row();
    // While a row is being saved, one other row shown with its values may be typed into.
    const bool free = !m_saving || (row != m_pendingRow && !isNewRow(row) &&
                                    (m_next.row < 0 || m_next.row == row) && m_data.rowAtHand(row));
    if (index.isValid() && m_data.updatable() && free && !m_unavailable.contains(row) &&
        value(row, index.column()).typeId() != QMetaType::QByteArray) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_data.updatable()) {
        return false;
    }
    const int row = index.row();
    const QVariant old = this->value(row, index.column());
    const bool unchanged = old.isNull()
                               ? value.toString().isEmpty()
                               : !value.isNull() && FieldValue::shown(old) == value.toString();
    const int field = m_fieldOf.at(index.column());
    if (m_saving && !unchanged) {
        return typeWhileSaving(row, field, value);
    }
    finishSave();
    // The row being edited is saved first; then the row waiting for it, which follows it.
    while (m_pendingRow >= 0 && m_pendingRow != row) {
        if (!saveRow().saved()) {
            return false;
        }
    }
    if (unchanged) {
        return true; // the row does not become a row being edited
    }
    if (!isNewRow(row)) {
        // What the save checks the file against: the row as it was read before the edit.
        try {
            if (m_pendingRow != row) {
                m_readRow = m_data.row(row);
            }
            if (m_pending.count(field) == 0) {
                m_read[field] = m_data.row(row).at(static_cast<std::size_t>(field));
            }
        } catch (const std::exception&) {
            // The row cannot be read now (its server went away, its table was dropped): what
            // was typed is kept all the same, and saving it reports why it cannot be saved.
        }
    }
    m_pending[field] = value;
    const bool marked = m_pendingRow == row;
    m_pendingRow = row;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    if (!marked) {
        markRow(row);
    }
    return true;
}

bool GridModel::typeWhileSaving(int row, int field, const QVariant& value)
{
    const QModelIndex cell = index(row, columnOfField(m_data.fields().at(field)));
    if (!(flags(cell) & Qt::ItemIsEditable)) {
        return false;
    }
    if (m_next.row != row) {
        // The row as shown now is what its save checks the file against.
        m_next.row = row;
        m_next.readRow = m_data.row(row);
    }
    if (m_next.typed.count(field) == 0) {
        m_next.read[field] = m_next.readRow.at(static_cast<std::size_t>(field));
    }
    m_next.typed[field] = value;
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
    markRow(row);
    return true;
}

void GridModel::setCurrentRow(int row)
{
    const int old = m_currentRow;
    m_currentRow = row;
    markRow(old);
    markRow(row);
}

void GridModel::markRow(int row)
{
    if (row >= 0 && row < rowCount()) {
        emit headerDataChanged(Qt::Vertical, row, row);
    }
}

std::optional<int> GridModel::pendingRow() const
{
    return m_pendingRow >= 0 ? std::optional<int>(m_pendingRow) : std::nullopt;
}

void GridModel::clearPending()
{
    // The row typed into meanwhile becomes the row being edited.
    m_pendingRow = std::exchange(m_next.row, -1);
    m_pending = std::exchange(m_next.typed, {});
    m_read = std::exchange(m_next.read, {});
    m_readRow = std::exchange(m_next.readRow, {});
}

SaveResult GridModel::saveRow()
{
    finishSave();
    std::optional<SaveResult> outcome;
    startSave([&outcome](const SaveResult& result) { outcome = result; });
    finishSave();
    return outcome.value_or(SaveResult{});
}

void GridModel::startSave(const SaveDone& done)
{
    finishSave(); // one save at a time
    if (m_pendingRow < 0) {
        done(SaveResult{});
        return;
    }
    const int row = m_pendingRow;
    Engine::RowSource::Edit edit;
    try {
        edit.values = stored(m_pending);
    } catch (const VelError::Error& e) {
        done(refused(e)); // a text of the wrong kind: nothing was begun
        return;
    }
    m_saving = true;
    markRow(row);
    if (isNewRow(row)) {
        edit.kind = Engine::RowSource::Edit::Kind::Insert;
        Engine::RowSource::Changes values = edit.values;
        m_data.insertApart(std::move(values),
                           [this, edit, done](const auto& failure, qsizetype position) mutable {
                               m_saving = false;
                               done(newRowSaved(failure, std::move(edit), position));
                           });
    } else {
        edit.key = m_data.keyAt(row);
        edit.expected = readValues();
        Engine::RowSource::Changes values = edit.values;
        m_data.updateApart(row, std::move(values), edit.expected,
                           [this, row, edit, done](const auto& failure,
                                                   const Engine::RowSource::Saved& saved) mutable {
                               m_saving = false;
                               done(changedRowSaved(failure, row, std::move(edit), saved));
                           });
    }
    // A quick save is told at once, as the row is left; a longer one goes on apart.
    constexpr int quickSaveMs = 8;
    m_data.awaitChange(quickSaveMs);
}

void GridModel::finishSave()
{
    if (m_saving) {
        m_data.awaitChange(-1);
    }
}

void GridModel::cancelSave()
{
    if (m_saving) {
        m_data.cancelChange();
    }
}

SaveResult GridModel::refused(const VelError::Error& error)
{
    SaveResult result;
    result.kind = error.number() == VelError::Number::FileInUse ? SaveResult::Kind::Busy
                  : error.number() == VelError::Number::CouldNotFindFile
                      ? SaveResult::Kind::FileGone
                  : error.number() == VelError::Number::Cancelled ? SaveResult::Kind::Cancelled
                                                                  : SaveResult::Kind::Failed;
    result.message = error.description();
    return result;
}

SaveResult GridModel::newRowSaved(const std::optional<VelError::Error>& failure,
                                  Engine::RowSource::Edit edit, qsizetype position)
{
    const int row = m_pendingRow;
    if (failure) {
        follow(); // what others committed before the failure
        markRow(row);
        return refused(*failure);
    }
    clearPending();
    follow(position);
    if (m_data.takeMissed()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    recordSaved(std::move(edit), static_cast<int>(position));
    return SaveResult{};
}

SaveResult GridModel::changedRowSaved(const std::optional<VelError::Error>& failure, int row,
                                      Engine::RowSource::Edit edit,
                                      const Engine::RowSource::Saved& saved)
{
    if (m_data.takeMissed()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    if (failure) {
        follow();
        markRow(m_pendingRow);
        return refused(*failure);
    }
    SaveResult result;
    switch (saved.outcome) {
    case Engine::RowSource::Saved::Outcome::Saved: {
        clearPending();
        {
            const EditHistory::Edits made{edit};
            const QScopedValueRollback<const EditHistory::Edits*> own(m_made, &made);
            follow();
        }
        markRow(row);
        const qsizetype now = m_data.positionOf(edit.key);
        if (now >= 0) {
            recordSaved(std::move(edit), static_cast<int>(now));
        }
        return result;
    }
    case Engine::RowSource::Saved::Outcome::Changed:
        result.kind = SaveResult::Kind::Changed;
        result.conflict = saved;
        follow();
        markRow(m_pendingRow);
        result.typed = m_pending;
        return result;
    case Engine::RowSource::Saved::Outcome::Deleted:
        result.kind = SaveResult::Kind::Deleted;
        m_orphaned = false;
        follow(); // the row leaves the view; what was typed goes to the orphan
        if (!m_orphaned && m_pendingRow >= 0) {
            orphanPending(); // no step said so: the deletion was not seen by following others
        }
        return result;
    }
    return result;
}

Engine::RowSource::Changes GridModel::readValues() const
{
    Engine::RowSource::Changes read = m_read;
    for (std::size_t field = 0; field < m_readRow.size(); ++field) {
        read.emplace(static_cast<int>(field), m_readRow[field]);
    }
    return read;
}

void GridModel::takeInOthersChange(const Engine::RowSource::Delta& step, int row,
                                   const Engine::RowSource::Changes& read,
                                   Engine::RowSource::Row& readRow)
{
    // Only what the source was told of: values read again without it may belong to a row
    // that another program put under this one's key.
    if (step.reloaded || step.rowsUntold || readRow.empty()) {
        return;
    }
    const auto at = std::lower_bound(step.changed.begin(), step.changed.end(), row);
    if (at == step.changed.end() || *at != row) {
        return;
    }
    const Engine::RowSource::Row& now =
        step.changedRows.at(static_cast<std::size_t>(at - step.changed.begin()));
    for (std::size_t field = 0; field < readRow.size() && field < now.size(); ++field) {
        if (read.count(static_cast<int>(field)) == 0) {
            readRow[field] = now[field];
        }
    }
}

void GridModel::overwriteTheirs(const Engine::RowSource::Saved& conflict)
{
    for (const int field : conflict.differing) {
        m_read[field] = conflict.current.at(static_cast<std::size_t>(field));
    }
}

SaveResult GridModel::insertOrphan()
{
    if (!hasOrphan()) {
        return SaveResult{};
    }
    try {
        Engine::RowSource::Changes values = m_orphan;
        for (auto& [field, value] : stored(m_orphanTyped)) {
            values[field] = std::move(value);
        }
        m_data.insert(values);
        dropOrphan();
        follow();
        return SaveResult{};
    } catch (const VelError::Error& e) {
        follow();
        return refused(e);
    } catch (const std::exception& e) {
        follow();
        SaveResult result;
        result.kind = SaveResult::Kind::Failed;
        result.message = QString::fromUtf8(e.what());
        return result;
    }
}

Engine::RowSource::Changes GridModel::stored(const Engine::RowSource::Changes& typed) const
{
    Engine::RowSource::Changes values;
    for (const auto& [field, text] : typed) {
        values[field] =
            FieldValue::typed(text.toString(), m_data.kind(field), m_data.fields().at(field));
    }
    return values;
}

void GridModel::revertRow()
{
    const int row = m_pendingRow;
    if (row < 0) {
        return;
    }
    if (m_saving) {
        cancelSave(); // the user went back: what was typed stays
        return;
    }
    clearPending();
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    markRow(row);
}

SaveResult GridModel::removePositions(std::vector<qsizetype> positions)
{
    finishSave(); // the keys are the source's again
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::erase_if(positions, [this](qsizetype p) { return p < 0 || p >= m_count; });
    SaveResult result;
    if (positions.empty()) {
        return result;
    }
    // The rows the user may have seen, as read: checked against the file before they go.
    std::vector<Engine::RowSource::Changes> read(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (const Engine::RowSource::Row* held = m_data.heldRow(positions[i])) {
            for (std::size_t field = 0; field < held->size(); ++field) {
                read[i][static_cast<int>(field)] = (*held)[field];
            }
        }
    }
    // The rows as they were, to be added again by an undo: read a stretch at a time, past the
    // cache of rows shown, which a large delete would only empty.
    EditHistory::Edits removed;
    Engine::RowSource::Applied before;
    Engine::KeptRows kept;
    for (std::size_t begin = 0; begin < positions.size();) {
        std::size_t end = begin + 1;
        while (end < positions.size() && positions[end] == positions[end - 1] + 1) {
            ++end;
        }
        m_data.keep(positions[begin], static_cast<qsizetype>(end - begin), kept);
        begin = end;
    }
    for (const qsizetype position : positions) {
        Engine::RowSource::Edit edit;
        edit.kind = Engine::RowSource::Edit::Kind::Remove;
        edit.key = m_data.keyAt(position);
        removed.push_back(std::move(edit));
        before.keys.push_back(removed.back().key);
    }
    Engine::RowSource::Applied applied;
    try {
        // Throws, leaving every row in place, when the engine refuses.
        applied = m_data.remove(positions, read);
    } catch (...) {
        follow();
        throw;
    }
    if (applied.refused >= 0) {
        const qint64 key = removed.at(static_cast<std::size_t>(applied.refused)).key;
        result.kind = SaveResult::Kind::Changed;
        result.conflict = applied.saved;
        follow();
        const qsizetype position = m_data.positionOf(key);
        result.row = position >= 0 ? static_cast<int>(position) : -1;
        return result;
    }
    m_history.record(std::move(removed), std::move(before), std::move(kept));
    // The rows picked are gone, the row being edited with them when it was one.
    if (m_next.row >= 0 && std::binary_search(positions.begin(), positions.end(), m_next.row)) {
        m_next = Waiting{};
    }
    if (m_pendingRow >= 0 && std::binary_search(positions.begin(), positions.end(), m_pendingRow)) {
        clearPending();
    }
    follow();
    return result;
}

bool GridModel::refresh()
{
    try {
        m_data.refresh();
    } catch (...) {
        follow();
        throw;
    }
    return follow();
}

void GridModel::orphanValues(const Engine::RowSource::Changes& typed,
                             const Engine::RowSource::Row& read)
{
    dropOrphan();
    m_orphanTyped = typed;
    for (int column = 0; column < m_columns.size(); ++column) {
        const int field = m_fieldOf.at(column);
        if (m_columns.at(column).visible && typed.count(field) == 0) {
            const auto at = static_cast<std::size_t>(field);
            m_orphan[field] = at < read.size() ? read[at] : QVariant();
        }
    }
}

void GridModel::orphanPending()
{
    m_orphaned = true;
    orphanValues(m_pending, m_readRow);
    const int gone = m_pendingRow;
    clearPending();
    markRow(gone);
}

bool GridModel::follow(qsizetype saved)
{
    if (!m_newRowShown && m_data.updatable()) {
        // The server lets the session write now (a standby promoted): the new row comes.
        beginInsertRows({}, m_count, m_count);
        m_newRowShown = true;
        endInsertRows();
    }
    m_followed = m_data.takeDeltas();
    if (!m_followed.empty()) {
        // Rows moved: the ones that could not be read get another chance.
        m_unavailable.clear();
        m_fetchFailed = false;
    }
    m_currentGone = false;
    m_following = true;
    for (std::size_t i = 0; i < m_followed.size(); ++i) {
        followStep(m_followed[i], i + 1 == m_followed.size() ? saved : -1);
    }
    m_following = false;
    return !m_followed.empty();
}

int GridModel::followed(int row) const
{
    qsizetype position = row;
    for (const Engine::RowSource::Delta& step : m_followed) {
        position = step.map(position);
    }
    return static_cast<int>(position);
}

void GridModel::moveAtOnce(const Engine::RowSource::Delta& step)
{
    // One new layout costs a view the same however many rows moved, where each run of rows
    // removed or inserted costs it a pass over all of its rows.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& held : before) {
        bool gone = false;
        const qsizetype row = step.map(held.row(), &gone);
        after.append(gone ? QModelIndex() : createIndex(static_cast<int>(row), held.column()));
    }
    m_count += static_cast<int>(step.inserted.size()) - static_cast<int>(step.removed.size());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void GridModel::followStep(const Engine::RowSource::Delta& step, qsizetype saved)
{
    const int last = columnCount() - 1;
    // The row typed into meanwhile first: it takes the place of a row being edited that is gone.
    if (m_next.row >= 0) {
        bool nextGone = false;
        const qsizetype next = step.map(m_next.row, &nextGone);
        if (nextGone) {
            // Others deleted the row typed into meanwhile: its values wait as the orphan, unless
            // the row being edited left one already.
            if (!hasOrphan()) {
                orphanValues(m_next.typed, m_next.readRow);
                m_orphanRenumbered = step.renumbered;
            }
            m_next = Waiting{};
        } else {
            m_next.row = static_cast<int>(next);
            takeInOthersChange(step, m_next.row, m_next.read, m_next.readRow);
        }
    }
    bool gone = false;
    if (m_pendingRow >= 0) {
        const qsizetype pending = step.map(m_pendingRow, &gone);
        if (gone) {
            orphanPending(); // others deleted the row being edited: its values wait
            m_orphanRenumbered = step.renumbered;
        } else {
            m_pendingRow = static_cast<int>(pending);
            takeInOthersChange(step, m_pendingRow, m_read, m_readRow);
        }
    }
    m_history.takeInOthersChange(step, m_made != nullptr ? *m_made : EditHistory::Edits{});
    bool currentGone = false;
    const int current =
        m_currentRow >= 0 ? static_cast<int>(step.map(m_currentRow, &currentGone)) : -1;
    m_currentGone = m_currentGone || currentGone;

    if (runs(step.removed) + runs(step.inserted) > fewRuns) {
        moveAtOnce(step);
    } else {
        // Rows removed, from the bottom up, so that each run's positions still hold.
        const std::vector<qsizetype>& removed = step.removed;
        for (std::size_t end = removed.size(); end > 0;) {
            std::size_t begin = end - 1;
            while (begin > 0 && removed[begin - 1] == removed[begin] - 1) {
                --begin;
            }
            beginRemoveRows(QModelIndex(), static_cast<int>(removed[begin]),
                            static_cast<int>(removed[end - 1]));
            m_count -= static_cast<int>(end - begin);
            endRemoveRows();
            end = begin;
        }
        // Rows inserted, from the top down, at their places after the step.
        const std::vector<qsizetype>& inserted = step.inserted;
        for (std::size_t begin = 0; begin < inserted.size();) {
            std::size_t end = begin + 1;
            while (end < inserted.size() && inserted[end] == inserted[end - 1] + 1) {
                ++end;
            }
            const auto first = static_cast<int>(inserted[begin]);
            const auto n = static_cast<int>(end - begin);
            if (n == 1 && first == saved && first == m_count) {
                // A new row saved from the row for new entries stays where it was typed, with
                // the current index on it; the row for new entries moves down.
                beginInsertRows(QModelIndex(), m_count + 1, m_count + 1);
                ++m_count;
                endInsertRows();
                emit dataChanged(index(first, 0), index(first, last));
            } else {
                beginInsertRows(QModelIndex(), first, first + n - 1);
                m_count += n;
                endInsertRows();
            }
            begin = end;
        }
    }
    if (step.reloaded) {
        emit dataChanged(index(0, 0), index(std::max(m_count - 1, 0), last));
    } else {
        const std::vector<qsizetype>& changed = step.changed;
        for (std::size_t begin = 0; begin < changed.size();) {
            std::size_t end = begin + 1;
            while (end < changed.size() && changed[end] == changed[end - 1] + 1) {
                ++end;
            }
            emit dataChanged(index(static_cast<int>(changed[begin]), 0),
                             index(static_cast<int>(changed[end - 1]), last));
            begin = end;
        }
    }
    if (current != m_currentRow) {
        setCurrentRow(std::min(current, rowCount() - 1));
    }
}

void GridModel::rowsArriving(qsizetype first, qsizetype n, const std::function<void()>& add)
{
    const auto from = static_cast<int>(first);
    beginInsertRows(QModelIndex(), from, static_cast<int>(first + n - 1));
    add();
    m_count += static_cast<int>(n);
    // The row for new entries, perhaps being typed into, stays last.
    for (int* row : {&m_pendingRow, &m_currentRow, &m_next.row}) {
        if (*row >= from) {
            *row += static_cast<int>(n);
        }
    }
    endInsertRows();
}

} // namespace ListSearch
