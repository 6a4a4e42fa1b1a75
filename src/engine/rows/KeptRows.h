#pragma once

#include <QVariant>

#include <cstdint>
#include <vector>

namespace Engine {

// Rows kept as they were read, for adding them again later (the undo of a delete): numbers and
// the bytes of texts and BLOBs as the file stores them, made into values only when asked for.
// Keeping thousands of rows this way costs a copy of their bytes, not a value object per field.
class KeptRows
{
public:
    using Row = std::vector<QVariant>;

    bool empty() const { return m_rows.empty(); }
    qsizetype size() const { return static_cast<qsizetype>(m_rows.size()); }

    // A row is begun, then given its fields in order.
    void beginRow();
    void addNull();
    void addInteger(qint64 value);
    void addReal(double value);
    void addText(const char* utf8, int bytes);
    void addBlob(const void* data, int bytes);
    // A value read some other way, kept as it is.
    void addValue(const QVariant& value);
    void addRow(const Row& row);

    // Row i as a fetched row gives it.
    Row row(qsizetype i) const;
    std::vector<Row> rows() const;

private:
    enum class Kind : std::uint8_t
    {
        Null,
        Integer,
        Real,
        Text,
        Blob,
        Held
    };
    struct Field
    {
        Kind kind;
        std::uint32_t size;   // bytes of a text or BLOB
        std::uint64_t offset; // into m_bytes; a number's bits; an index into m_held
    };
    void addBytes(Kind kind, const void* data, int bytes);

    std::vector<std::size_t> m_rows; // index of each row's first field
    std::vector<Field> m_fields;
    std::vector<char> m_bytes;
    std::vector<QVariant> m_held;
};

} // namespace Engine
