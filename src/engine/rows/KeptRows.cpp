/*
 * Stores rows in flat arrays: one entry per row says where its fields start, one small record per
 * field says where its value lies, and texts and BLOBs share a single byte buffer. The add methods
 * only append, so a row must be begun before its fields, and beginning the next one ends it.
 * Reading a row back turns its records into values again.
 */
#include "engine/rows/KeptRows.h"

#include <QByteArray>
#include <QString>

#include <cstring>

namespace Engine {

void KeptRows::beginRow()
{
    m_rows.push_back(m_fields.size());
}

void KeptRows::addNull()
{
    m_fields.push_back({Kind::Null, 0, 0});
}

void KeptRows::addInteger(qint64 value)
{
    // The cast keeps the bit pattern, so a negative number comes back unchanged in row(): -1 is
    // held as the largest unsigned value.
    m_fields.push_back({Kind::Integer, 0, static_cast<std::uint64_t>(value)});
}

void KeptRows::addReal(double value)
{
    std::uint64_t bits = 0;
    // The bits are copied, as a conversion to an integer would cut off the fraction.
    std::memcpy(&bits, &value, sizeof bits);
    m_fields.push_back({Kind::Real, 0, bits});
}

void KeptRows::addBytes(Kind kind, const void* data, int bytes)
{
    const std::size_t size = bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
    // The offset is the buffer's size before the bytes are appended; a pointer would dangle once
    // the vector grows. A length of zero or less is recorded as 0 and data is not read.
    m_fields.push_back({kind, static_cast<std::uint32_t>(size), m_bytes.size()});
    const auto* from = static_cast<const char*>(data);
    if (size > 0) {
        m_bytes.insert(m_bytes.end(), from, from + size);
    }
}

void KeptRows::addText(const char* utf8, int bytes)
{
    addBytes(Kind::Text, utf8, bytes);
}

void KeptRows::addBlob(const void* data, int bytes)
{
    addBytes(Kind::Blob, data, bytes);
}

void KeptRows::addValue(const QVariant& value)
{
    // Any null value becomes a plain Null field, so the type a null QVariant may carry is not
    // kept.
    if (value.isNull()) {
        addNull();
        return;
    }
    m_fields.push_back({Kind::Held, 0, m_held.size()});
    m_held.push_back(value);
}

void KeptRows::addRow(const Row& row)
{
    beginRow();
    for (const QVariant& value : row) {
        addValue(value);
    }
}

KeptRows::Row KeptRows::row(qsizetype i) const
{
    const auto at = static_cast<std::size_t>(i);
    const std::size_t first = m_rows.at(at);
    // A row ends where the next begins, the last one at the end of all fields. After rows of 2 and
    // 3 fields m_rows is {0, 2}: row 0 takes fields 0 and 1, row 1 takes 2 to 4.
    const std::size_t end = at + 1 < m_rows.size() ? m_rows[at + 1] : m_fields.size();
    Row values;
    values.reserve(end - first);
    for (std::size_t f = first; f < end; ++f) {
        const Field& field = m_fields[f];
        const auto size = static_cast<qsizetype>(field.size);
        // As the engine hands them over: an empty text is an empty string, an empty BLOB none.
        const char* bytes =
            size > 0 ? m_bytes.data() + field.offset : (field.kind == Kind::Text ? "" : nullptr);
        switch (field.kind) {
        case Kind::Null:
            values.emplace_back();
            break;
        case Kind::Integer:
            values.emplace_back(static_cast<qlonglong>(field.offset));
            break;
        case Kind::Real: {
            double value = 0;
            std::memcpy(&value, &field.offset, sizeof value);
            values.emplace_back(value);
            break;
        }
        case Kind::Text:
            values.emplace_back(QString::fromUtf8(bytes, size));
            break;
        case Kind::Blob:
            values.emplace_back(QByteArray(bytes, size));
            break;
        case Kind::Held:
            values.push_back(m_held[field.offset]);
            break;
        }
    }
    return values;
}

std::vector<KeptRows::Row> KeptRows::rows() const
{
    std::vector<Row> all;
    all.reserve(m_rows.size());
    for (qsizetype i = 0; i < size(); ++i) {
        all.push_back(row(i));
    }
    return all;
}

} // namespace Engine
