#include "listsearch/SearchColumn.h"

#include "core/Error.h"

#include <cstring>
#include <limits>

namespace {

bool isAscii(const char* utf8, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

QByteArray SearchColumn::folded(const QString& text)
{
    return text.toUpper().toUtf8();
}

QByteArray SearchColumn::foldedValue(const QVariant& value)
{
    return folded(value.toString());
}

bool SearchColumn::matches(const QVariant& value, const QString& text)
{
    return !value.isNull() && value.toString().toUpper().startsWith(text.toUpper());
}

void SearchColumn::appendFolded(const char* utf8, int bytes)
{
    // ASCII letters upper-case to ASCII letters and nothing else changes: the common case
    // needs no conversion through UTF-16.
    const std::size_t start = m_bytes.size();
    if (isAscii(utf8, bytes)) {
        m_bytes.append(utf8, static_cast<std::size_t>(bytes));
        for (std::size_t i = start; i < m_bytes.size(); ++i) {
            char& c = m_bytes[i];
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
    } else {
        const QByteArray upper = folded(QString::fromUtf8(utf8, bytes));
        m_bytes.append(upper.constData(), static_cast<std::size_t>(upper.size()));
    }
    if (m_bytes.size() > std::numeric_limits<quint32>::max()) {
        throw VelError::Error(VelError::Number::Internal,
                              QStringLiteral("The search column is too large to be held."));
    }
    m_offsets.push_back(static_cast<quint32>(m_bytes.size()));
}

void SearchColumn::build(RowSource& source, int field)
{
    m_bytes.clear();
    m_offsets.assign(1, 0);
    m_null.clear();
    m_offsets.reserve(static_cast<std::size_t>(source.count()) + 1);
    m_null.reserve(static_cast<std::size_t>(source.count()));
    source.scanColumn(field, [this](const char* utf8, int bytes) {
        m_null.push_back(utf8 == nullptr);
        if (utf8 == nullptr) {
            m_offsets.push_back(static_cast<quint32>(m_bytes.size()));
        } else {
            appendFolded(utf8, bytes);
        }
    });
    m_bytes.shrink_to_fit();
}

void SearchColumn::append(const QVariant& value)
{
    insert(size(), value);
}

void SearchColumn::set(qsizetype position, const QVariant& value)
{
    const auto at = static_cast<std::size_t>(position);
    const QByteArray bytes = value.isNull() ? QByteArray() : foldedValue(value);
    const std::size_t start = m_offsets[at];
    const std::size_t oldLength = m_offsets[at + 1] - start;
    m_bytes.replace(start, oldLength, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const auto delta = static_cast<qint64>(bytes.size()) - static_cast<qint64>(oldLength);
    for (std::size_t i = at + 1; i < m_offsets.size(); ++i) {
        m_offsets[i] = static_cast<quint32>(m_offsets[i] + delta);
    }
    m_null[at] = value.isNull();
}

void SearchColumn::insert(qsizetype position, const QVariant& value)
{
    const auto at = static_cast<std::size_t>(position);
    m_offsets.insert(m_offsets.begin() + static_cast<std::ptrdiff_t>(at) + 1, m_offsets[at]);
    m_null.insert(m_null.begin() + static_cast<std::ptrdiff_t>(at), true);
    set(position, value);
}

void SearchColumn::remove(const std::vector<qsizetype>& positions)
{
    if (positions.empty()) {
        return;
    }
    // One pass: keep what is not removed, moving bytes and offsets down.
    std::size_t write = 0;     // next kept value's index
    std::size_t writeByte = 0; // next kept value's first byte
    auto gone = positions.begin();
    const std::size_t n = m_null.size();
    for (std::size_t read = 0; read < n; ++read) {
        if (gone != positions.end() && static_cast<std::size_t>(*gone) == read) {
            ++gone;
            continue;
        }
        const std::size_t start = m_offsets[read];
        const std::size_t length = m_offsets[read + 1] - start;
        if (writeByte != start) {
            std::memmove(m_bytes.data() + writeByte, m_bytes.data() + start, length);
        }
        m_offsets[write] = static_cast<quint32>(writeByte);
        m_null[write] = m_null[read];
        writeByte += length;
        ++write;
    }
    m_offsets[write] = static_cast<quint32>(writeByte);
    m_offsets.resize(write + 1);
    m_null.resize(write);
    m_bytes.resize(writeByte);
}

qsizetype SearchColumn::findFirst(const QString& text) const
{
    const QByteArray needle = folded(text);
    const std::size_t length = static_cast<std::size_t>(needle.size());
    const char* bytes = m_bytes.data();
    const std::size_t n = m_null.size();
    if (length == 0) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!m_null[i]) {
                return static_cast<qsizetype>(i);
            }
        }
        return -1;
    }
    const char first = needle.at(0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t start = m_offsets[i];
        // A null value holds no bytes, so the length test passes over it.
        if (m_offsets[i + 1] - start >= length && bytes[start] == first &&
            std::memcmp(bytes + start, needle.constData(), length) == 0) {
            return static_cast<qsizetype>(i);
        }
    }
    return -1;
}

std::size_t SearchColumn::memoryBytes() const
{
    return m_bytes.capacity() + m_offsets.capacity() * sizeof(quint32) + m_null.capacity() / 8;
}
