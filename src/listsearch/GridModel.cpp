#include "listsearch/GridModel.h"

#include "base/Error.h"
#include "listsearch/FieldValue.h"

#include <algorithm>

namespace {

const QString currentMark = QStringLiteral("\u25B6");
const QString editMark = QStringLiteral("\u270E");
const QString newMark = QStringLiteral("*");

// More than a cell ever shows. A longer value is shown cut to this, so that laying out and
// painting a cell costs the same for a value of ten characters or ten million; the editor gets
// the whole value.
constexpr qsizetype displayLimit = 1000;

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
    : QAbstractTableModel(parent), m_data(data), m_columns(std::move(columns))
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
    return static_cast<int>(m_data.count() + (m_data.updatable() ? 1 : 0));
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant GridModel::value(int row, int column) const
{
    const int field = m_fieldOf.at(column);
    if (row == m_pendingRow) {
        const auto typed = m_pending.find(field);
        if (typed != m_pending.end()) {
            return typed->second;
        }
    }
    if (isNewRow(row)) {
        return QVariant();
    }
    try {
        return m_data.row(row).at(static_cast<std::size_t>(field));
    } catch (const std::exception& e) {
        // Shown empty; the failure is reported once, outside the paint that asked.
        if (!m_fetchFailed) {
            m_fetchFailed = true;
            const auto* error = dynamic_cast<const VelError::Error*>(&e);
            const qint32 number = error != nullptr ? error->number() : VelError::Number::Internal;
            const QString text =
                error != nullptr ? error->description() : QString::fromUtf8(e.what());
            auto* self = const_cast<GridModel*>(this);
            QMetaObject::invokeMethod(
                self, [self, number, text] { emit self->fetchFailed(number, text); },
                Qt::QueuedConnection);
        }
        return QVariant();
    }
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
        if (role == Qt::DisplayRole) {
            shown = shownValue(shown);
        }
        return QVariant(FieldValue::shown(shown));
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_columns.at(index.column()).alignment | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (orientation == Qt::Horizontal) {
        return section >= 0 && section < m_columns.size() ? m_columns.at(section).caption
                                                          : QString();
    }
    if (section == m_pendingRow) {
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

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && m_data.updatable()) {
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
    if (m_pendingRow >= 0 && m_pendingRow != row && !saveRow()) {
        return false;
    }
    const QVariant old = this->value(row, index.column());
    const bool unchanged = old.isNull()
                               ? value.toString().isEmpty()
                               : !value.isNull() && FieldValue::shown(old) == value.toString();
    if (unchanged) {
        return true; // the row does not become a row being edited
    }
    m_pending[m_fieldOf.at(index.column())] = value;
    const bool marked = m_pendingRow == row;
    m_pendingRow = row;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    if (!marked) {
        markRow(row);
    }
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

bool GridModel::saveRow()
{
    if (m_pendingRow < 0) {
        return true;
    }
    const int row = m_pendingRow;
    try {
        const RowSource::Changes values = stored(m_pending);
        if (isNewRow(row)) {
            const int oldCount = rowCount();
            const qsizetype position = m_data.insert(values);
            m_pendingRow = -1;
            m_pending.clear();
            if (position == row) {
                // The new row keeps its place; the row for new entries moves down one.
                beginInsertRows(QModelIndex(), oldCount, oldCount);
                endInsertRows();
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
                markRow(row);
            } else {
                reset();
            }
        } else {
            m_data.update(row, values);
            m_pendingRow = -1;
            m_pending.clear();
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
            markRow(row);
        }
    } catch (const VelError::Error& e) {
        m_lastError = e.description();
        return false;
    } catch (const std::exception& e) {
        m_lastError = QString::fromUtf8(e.what());
        return false;
    }
    m_lastError.clear();
    return true;
}

RowSource::Changes GridModel::stored(const RowSource::Changes& typed) const
{
    RowSource::Changes values;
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
    m_pendingRow = -1;
    m_pending.clear();
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    markRow(row);
}

void GridModel::removePositions(std::vector<qsizetype> positions)
{
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::erase_if(positions, [this](qsizetype p) { return p < 0 || p >= m_data.count(); });
    if (positions.empty()) {
        return;
    }
    m_data.remove(positions); // throws, leaving every row in place, when the engine refuses
    if (m_pendingRow >= 0 && std::binary_search(positions.begin(), positions.end(), m_pendingRow)) {
        m_pendingRow = -1;
        m_pending.clear();
    } else if (m_pendingRow >= 0) {
        const auto below = std::lower_bound(positions.begin(), positions.end(), m_pendingRow);
        m_pendingRow -= static_cast<int>(below - positions.begin());
    }
    reset();
}

void GridModel::reset()
{
    beginResetModel();
    endResetModel();
}
