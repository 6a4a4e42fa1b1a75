#include "engine/repair/PageCells.h"

#include <QSet>

#include <cstring>

namespace Engine::Pages {

std::optional<BtreePage> btreePage(const PageFile& file, quint32 number)
{
    return btreePage(file.page(number), number, file.usable());
}

std::optional<BtreePage> btreePage(QByteArrayView bytes, quint32 number, quint32 usable)
{
    const qsizetype at = PageFile::btreeHeaderAt(number);
    const quint8 type = plausibleBtreePage(bytes, at, usable);
    if (type == 0) {
        return std::nullopt;
    }
    BtreePage page;
    page.bytes = bytes;
    page.number = number;
    page.type = type;
    page.cells = u16At(bytes, at + 3);
    page.pointers = at + (page.interior() ? 12 : 8);
    page.rightChild = page.interior() ? u32At(bytes, at + 8) : 0;
    return page;
}

bool varint(QByteArrayView bytes, qsizetype& at, quint64& value)
{
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at < 0 || at >= bytes.size()) {
            return false;
        }
        const quint8 b = quint8(bytes[at++]);
        if (i == 8) {
            value = (value << 8) | b;
            return true;
        }
        value = (value << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            return true;
        }
    }
    return true;
}

bool readCell(const BtreePage& page, quint32 index, quint32 usable, Cell& cell)
{
    if (index >= page.cells) {
        return false;
    }
    const QByteArrayView bytes = page.bytes.first(usable);
    qsizetype at = u16At(bytes, page.pointers + 2 * qsizetype(index));
    cell = Cell();
    if (page.interior()) {
        if (at + 4 > bytes.size()) {
            return false;
        }
        cell.child = u32At(bytes, at);
        at += 4;
    }
    quint64 value = 0;
    if (page.type != TableInterior) {
        if (!varint(bytes, at, cell.payloadSize)) {
            return false;
        }
    }
    if (page.table()) {
        if (!varint(bytes, at, value)) {
            return false;
        }
        cell.rowid = static_cast<qint64>(value);
    }
    cell.payloadAt = at;
    return true;
}

bool Payload::read(const PageFile& file, const BtreePage& page, const Cell& cell,
                   std::vector<quint32>* overflowPages)
{
    const qint64 usable = file.usable();
    const qint64 size = qint64(cell.payloadSize);
    if (cell.payloadSize > (quint64(1) << 31)) {
        return false;
    }
    const bool index = !page.table();
    const qint64 maxLocal = index ? (usable - 12) * 64 / 255 - 23 : usable - 35;
    const qint64 minLocal = (usable - 12) * 32 / 255 - 23;
    qint64 local = size;
    if (size > maxLocal) {
        const qint64 k = minLocal + (size - minLocal) % (usable - 4);
        local = k <= maxLocal ? k : minLocal;
    }
    const QByteArrayView bytes = page.bytes.first(usable);
    const qsizetype at = cell.payloadAt;
    if (at < 0 || at + local > bytes.size()) {
        return false;
    }
    if (local == size) {
        m_view = bytes.sliced(at, local);
        return true;
    }
    if (at + local + 4 > bytes.size()) {
        return false;
    }
    m_buffer.resize(size);
    char* out = m_buffer.data();
    std::memcpy(out, bytes.data() + at, size_t(local));
    qint64 done = local;
    quint32 next = u32At(bytes, at + local);
    const qint64 chunk = usable - 4;
    const qint64 needed = (size - local + chunk - 1) / chunk;
    QSet<quint32> seen;
    while (done < size) {
        if (next < 2 || next > file.pageCount() || seen.contains(next) ||
            qint64(seen.size()) >= needed) {
            return false;
        }
        seen.insert(next);
        const QByteArrayView overflow = file.page(next);
        if (overflow.size() < usable) {
            return false;
        }
        const qint64 take = std::min(chunk, size - done);
        std::memcpy(out + done, overflow.data() + 4, size_t(take));
        done += take;
        if (overflowPages != nullptr) {
            overflowPages->push_back(next);
        }
        next = u32At(overflow, 0);
    }
    if (next != 0) {
        return false; // the chain goes on past the payload's end: it is not this cell's
    }
    m_view = QByteArrayView(m_buffer);
    return true;
}

bool decodeRecord(QByteArrayView record, std::vector<Field>& fields)
{
    fields.clear();
    qsizetype at = 0;
    quint64 headerSize = 0;
    if (!varint(record, at, headerSize) || headerSize < 1 || headerSize > quint64(record.size())) {
        return false;
    }
    qsizetype body = qsizetype(headerSize);
    static constexpr qsizetype fixedSizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    while (at < qsizetype(headerSize)) {
        quint64 type = 0;
        if (quint8(record[at]) < 0x80) {
            type = quint8(record[at++]); // the common one-byte type, read in place
        } else if (!varint(record, at, type)) {
            return false;
        }
        if (type == 10 || type == 11 || at > qsizetype(headerSize)) {
            return false;
        }
        const qsizetype length =
            type < 10 ? fixedSizes[type] : qsizetype(std::min<quint64>((type - 12) / 2, 1u << 31));
        if (length > record.size() - body) {
            return false;
        }
        fields.push_back({type, body, length});
        body += length;
    }
    return body == record.size();
}

qint64 integerValue(QByteArrayView record, const Field& field)
{
    if (field.type == 8 || field.type == 9) {
        return qint64(field.type - 8);
    }
    if (field.length == 0) {
        return 0;
    }
    qint64 value = static_cast<qint8>(record[field.at]); // the sign comes from the first byte
    for (qsizetype i = 1; i < field.length; ++i) {
        value =
            static_cast<qint64>(static_cast<quint64>(value) << 8) | quint8(record[field.at + i]);
    }
    return value;
}

double realValue(QByteArrayView record, const Field& field)
{
    quint64 raw = 0;
    for (qsizetype i = 0; i < 8 && i < field.length; ++i) {
        raw = (raw << 8) | quint8(record[field.at + i]);
    }
    double value = 0;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

QString textValue(QByteArrayView record, const Field& field, TextEncoding encoding)
{
    const QByteArrayView bytes = record.sliced(field.at, field.length);
    if (encoding == TextEncoding::Utf8) {
        return QString::fromUtf8(bytes);
    }
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const quint8 a = quint8(bytes[2 * i]);
        const quint8 b = quint8(bytes[2 * i + 1]);
        text[i] = QChar(encoding == TextEncoding::Utf16le ? char16_t(a | (b << 8))
                                                          : char16_t((a << 8) | b));
    }
    return text;
}

} // namespace Engine::Pages
