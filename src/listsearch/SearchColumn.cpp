#include "listsearch/SearchColumn.h"

#include "base/Error.h"

#include <QCoreApplication>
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

[[noreturn]] void tooLarge()
{
    throw VelError::Error(
        VelError::Number::Internal,
        QCoreApplication::translate("SearchColumn", "The search column is too large to be held."));
}

} // namespace

QByteArray SearchColumn::folded(const QString& text)
{
    return text.toUpper().toUtf8();
}

bool SearchColumn::matches(const QVariant& value, const QString& text)
{
    return text.isValidUtf16() && !value.isNull() &&
           value.toString().toUpper().startsWith(text.toUpper());
}

void SearchColumn::appendEntry(std::string& bytes, const char* utf8, std::size_t length, bool null)
{
    if (null) {
        bytes.push_back(static_cast<char>(nullTag));
        return;
    }
    if (length < nullTag) {
        bytes.push_back(static_cast<char>(length));
    } else {
        if (length > std::numeric_limits<quint32>::max()) {
            tooLarge();
        }
        const auto size = static_cast<quint32>(length);
        bytes.push_back(static_cast<char>(longTag));
        bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
    }
    bytes.append(utf8, length);
}

std::string SearchColumn::entryOf(const QVariant& value)
{
    std::string entry;
    const QByteArray bytes = value.isNull() ? QByteArray() : folded(value.toString());
    appendEntry(entry, bytes.constData(), static_cast<std::size_t>(bytes.size()), value.isNull());
    return entry;
}

std::size_t SearchColumn::entrySize(std::size_t offset) const
{
    const auto tag = static_cast<unsigned char>(m_bytes[offset]);
    if (tag == nullTag) {
        return 1;
    }
    if (tag == longTag) {
        quint32 length = 0;
        std::memcpy(&length, m_bytes.data() + offset + 1, sizeof length);
        return 1 + sizeof length + length;
    }
    return 1 + tag;
}

std::size_t SearchColumn::offsetOf(qsizetype position) const
{
    if (position >= m_size) {
        return m_bytes.size();
    }
    std::size_t offset = m_marks[static_cast<std::size_t>(position / markEvery)];
    for (qsizetype i = position / markEvery * markEvery; i < position; ++i) {
        offset += entrySize(offset);
    }
    return offset;
}

void SearchColumn::pushEntry(std::string_view entry)
{
    if (m_size % markEvery == 0) {
        m_marks.push_back(static_cast<quint32>(m_bytes.size()));
    }
    m_bytes.append(entry);
    if (m_bytes.size() > std::numeric_limits<quint32>::max()) {
        tooLarge();
    }
    ++m_size;
}

void SearchColumn::appendFolded(const char* utf8, int bytes)
{
    // ASCII letters upper-case to ASCII letters and nothing else changes: the common case
    // needs no conversion through UTF-16.
    if (m_size % markEvery == 0) {
        m_marks.push_back(static_cast<quint32>(m_bytes.size()));
    }
    if (utf8 == nullptr) {
        appendEntry(m_bytes, nullptr, 0, true);
    } else if (isAscii(utf8, bytes)) {
        const std::size_t start =
            m_bytes.size() + (static_cast<std::size_t>(bytes) < nullTag ? 1 : 5);
        appendEntry(m_bytes, utf8, static_cast<std::size_t>(bytes), false);
        for (std::size_t i = start; i < m_bytes.size(); ++i) {
            char& c = m_bytes[i];
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
    } else {
        const QByteArray upper = folded(QString::fromUtf8(utf8, bytes));
        appendEntry(m_bytes, upper.constData(), static_cast<std::size_t>(upper.size()), false);
    }
    if (m_bytes.size() > std::numeric_limits<quint32>::max()) {
        tooLarge();
    }
    ++m_size;
}

void SearchColumn::build(RowSource& source, int field)
{
    m_bytes.clear();
    m_marks.clear();
    m_size = 0;
    m_marks.reserve(static_cast<std::size_t>(source.count() / markEvery) + 1);
    source.scanColumn(field, [this](const char* utf8, int bytes) { appendFolded(utf8, bytes); });
    m_bytes.shrink_to_fit();
}

void SearchColumn::append(const QVariant& value)
{
    pushEntry(entryOf(value));
}

void SearchColumn::set(qsizetype position, const QVariant& value)
{
    const std::size_t offset = offsetOf(position);
    const std::size_t oldSize = entrySize(offset);
    const std::string entry = entryOf(value);
    m_bytes.replace(offset, oldSize, entry);
    const auto delta = static_cast<qint64>(entry.size()) - static_cast<qint64>(oldSize);
    for (std::size_t mark = static_cast<std::size_t>(position / markEvery) + 1;
         mark < m_marks.size(); ++mark) {
        m_marks[mark] = static_cast<quint32>(m_marks[mark] + delta);
    }
}

void SearchColumn::insert(qsizetype position, const QVariant& value)
{
    if (position >= m_size) {
        append(value);
        return;
    }
    m_bytes.insert(offsetOf(position), entryOf(value));
    ++m_size;
    remark();
}

void SearchColumn::remove(const std::vector<qsizetype>& positions)
{
    if (positions.empty()) {
        return;
    }
    // One pass: the kept entries move down over the removed ones.
    std::size_t read = 0;
    std::size_t write = 0;
    auto gone = positions.begin();
    for (qsizetype i = 0; i < m_size; ++i) {
        const std::size_t size = entrySize(read);
        if (gone != positions.end() && *gone == i) {
            ++gone;
        } else {
            if (write != read) {
                std::memmove(m_bytes.data() + write, m_bytes.data() + read, size);
            }
            write += size;
        }
        read += size;
    }
    m_bytes.resize(write);
    m_size -= static_cast<qsizetype>(positions.size());
    remark();
}

void SearchColumn::remark()
{
    m_marks.clear();
    std::size_t offset = 0;
    for (qsizetype i = 0; i < m_size; ++i) {
        if (i % markEvery == 0) {
            m_marks.push_back(static_cast<quint32>(offset));
        }
        offset += entrySize(offset);
    }
}

qsizetype SearchColumn::findFirst(const QString& text) const
{
    // Values hold whole characters; UTF-8 would turn half of one into a replacement character,
    // which a value could hold.
    if (!text.isValidUtf16()) {
        return -1;
    }
    const QByteArray needle = folded(text);
    const std::size_t length = static_cast<std::size_t>(needle.size());
    const char* bytes = m_bytes.data();
    std::size_t offset = 0;
    for (qsizetype i = 0; i < m_size; ++i) {
        const auto tag = static_cast<unsigned char>(bytes[offset]);
        std::size_t size = tag;
        std::size_t start = offset + 1;
        if (tag == nullTag) {
            offset = start;
            continue; // null values never match
        }
        if (tag == longTag) {
            quint32 longSize = 0;
            std::memcpy(&longSize, bytes + start, sizeof longSize);
            size = longSize;
            start += sizeof longSize;
        }
        if (size >= length && (length == 0 || bytes[start] == needle.at(0)) &&
            std::memcmp(bytes + start, needle.constData(), length) == 0) {
            return i;
        }
        offset = start + size;
    }
    return -1;
}
