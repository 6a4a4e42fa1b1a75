/*
 * Reads b-tree pages, cells and records out of raw page bytes that may be damaged. btreePage
 * recognises a page, readCell goes from a pointer to a cell's fixed part, Payload gathers the
 * cell's bytes across overflow pages, and decodeRecord splits them into fields that the value
 * functions convert. Each step relies on the bounds set by the one before, so fields should reach
 * the value functions only after decodeRecord succeeded on the same bytes. For damaged leaves,
 * cellSize and unclaimedSpans work out which bytes no known cell accounts for.
 */
#include "engine/repair/PageCells.h"

#include <QSet>

#include <algorithm>
#include <cstring>

namespace Engine::Pages {

namespace {

// How much of a payload of size bytes its cell keeps on the page itself.
qint64 localPayload(quint32 usable, bool table, qint64 size)
{
    const qint64 u = usable;
    const qint64 maxLocal = table ? u - 35 : (u - 12) * 64 / 255 - 23;
    const qint64 minLocal = (u - 12) * 32 / 255 - 23;
    if (size <= maxLocal) {
        return size;
    }
    const qint64 k = minLocal + (size - minLocal) % (u - 4);
    return k <= maxLocal ? k : minLocal;
}

} // namespace

std::optional<BtreePage> btreePage(const PageFile& file, quint32 number)
{
    return btreePage(file.page(number), number, file.usable());
}

namespace {

// The cell area of a page begins after its pointer array; a pointer names a cell there.
qsizetype cellAreaStart(const BtreePage& page)
{
    return page.pointers + 2 * qsizetype(page.cells);
}

// A leaf whose pointer array fits, most of whose pointers point into the cell area: one bad
// header field, or one bad pointer, does not make its other cells unreadable.
std::optional<BtreePage> damagedLeaf(QByteArrayView bytes, quint32 number, quint32 usable)
{
    const qsizetype at = PageFile::btreeHeaderAt(number);
    if (bytes.size() < at + 8 || usable > bytes.size()) {
        return std::nullopt;
    }
    const quint8 type = quint8(bytes[at]);
    if (type != TableLeaf && type != IndexLeaf) {
        return std::nullopt;
    }
    BtreePage page;
    page.bytes = bytes;
    page.number = number;
    page.type = type;
    page.cells = u16At(bytes, at + 3);
    page.pointers = at + 8;
    // Must be set before the pointers are counted below, because cellOffset applies its looser
    // lower bound only to a page marked so.
    page.headerDamaged = true;
    if (page.cells == 0 || cellAreaStart(page) > qsizetype(usable)) {
        return std::nullopt;
    }
    quint32 good = 0;
    for (quint32 i = 0; i < page.cells; ++i) {
        good += cellOffset(page, i, usable) != 0 ? 1 : 0;
    }
    // More than half must be good: of 10 pointers, 6 are enough and 5 are not.
    if (good * 2 <= page.cells) {
        return std::nullopt;
    }
    return page;
}

} // namespace

// Tries the strict check first, then the interior page without cells, and last the tolerant
// reading of a leaf. An interior page gets no such tolerance. Its header is 12 bytes rather than
// 8, as the right child's number precedes the pointer array.
std::optional<BtreePage> btreePage(QByteArrayView bytes, quint32 number, quint32 usable)
{
    const qsizetype at = PageFile::btreeHeaderAt(number);
    quint8 type = plausibleBtreePage(bytes, at, usable);
    if (type == 0 && bytes.size() >= at + 12 && u16At(bytes, at + 3) == 0 &&
        (quint8(bytes[at]) == TableInterior || quint8(bytes[at]) == IndexInterior) &&
        u32At(bytes, at + 8) != 0) {
        // A root the engine left with its right child alone, as page 1 can be.
        type = quint8(bytes[at]);
    }
    if (type == 0) {
        return damagedLeaf(bytes, number, usable);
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

qsizetype cellOffset(const BtreePage& page, quint32 index, quint32 usable)
{
    // The value 0 can mean "no cell" because the page header comes before the pointer array, so no
    // cell starts there.
    if (index >= page.cells) {
        return 0;
    }
    const qsizetype at = u16At(page.bytes, page.pointers + 2 * qsizetype(index));
    // A count too high makes the array reach into the first cells: on a damaged leaf, a cell
    // need only lie past its own pointer.
    const qsizetype from =
        page.headerDamaged ? page.pointers + 2 * (qsizetype(index) + 1) : cellAreaStart(page);
    // With pointers at 8 and 3 cells, a sound page accepts offsets from 14 on. On a damaged leaf,
    // entry 0 accepts them from 10 and entry 1 from 12. The upper limit leaves at least two bytes
    // for the cell.
    return at >= from && at < qsizetype(usable) - 1 ? at : 0;
}

qsizetype cellSize(const BtreePage& page, const Cell& cell, quint32 usable)
{
    const qint64 size = qint64(cell.payloadSize);
    const qint64 local = localPayload(usable, page.table(), size);
    // A payload of 5000 in a table leaf with usable 4096 and a one-byte row id takes 3 bytes of
    // fixed part, 908 of payload and 4 for the overflow page number, 915 in all.
    return cell.payloadAt - cell.at + local + (local < size ? 4 : 0);
}

bool varint(QByteArrayView bytes, qsizetype& at, quint64& value)
{
    if (at < 0 || at >= bytes.size()) {
        return false;
    }
    const auto* begin = reinterpret_cast<const uchar*>(bytes.data());
    const uchar* next = begin + at;
    const bool whole = PageBytes::varint(next, begin + bytes.size(), value);
    at = next - begin;
    return whole;
}

bool readCell(const BtreePage& page, quint32 index, quint32 usable, Cell& cell)
{
    const qsizetype at = cellOffset(page, index, usable);
    return at != 0 && readCellAt(page, at, usable, cell);
}

bool readCellAt(const BtreePage& page, qsizetype at, quint32 usable, Cell& cell)
{
    // The page's bytes must be at least usable long. Cutting them there keeps the reserved tail of
    // a page out of the cells.
    const QByteArrayView bytes = page.bytes.first(usable);
    cell = Cell();
    cell.at = at;
    if (page.interior()) {
        if (at + 4 > bytes.size()) {
            return false;
        }
        cell.child = u32At(bytes, at);
        at += 4;
    }
    quint64 value = 0;
    // An interior table cell is just a child and a row id. Its payloadSize stays 0, while the
    // other three page types store a size first.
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

std::optional<std::vector<std::pair<qsizetype, qsizetype>>>
unclaimedSpans(const BtreePage& page, const std::vector<qsizetype>& starts,
               const std::vector<qsizetype>& sizes, quint32 usable)
{
    // starts and sizes run in parallel, one pair for each cell already known.
    const qsizetype header = PageFile::btreeHeaderAt(page.number);
    std::vector<std::pair<qsizetype, qsizetype>> taken; // [from, to)
    for (size_t i = 0; i < starts.size(); ++i) {
        taken.emplace_back(starts[i], starts[i] + sizes[i]);
    }
    // The free blocks hold cells deleted long ago: never taken back.
    qsizetype previous = 0;
    for (qsizetype block = u16At(page.bytes, header + 1); block != 0;
         block = u16At(page.bytes, block)) {
        // The format keeps free blocks in rising order, so insisting on it also ends a chain that
        // loops. A block begins with the offset of the next one and its own size, two bytes each,
        // and therefore takes at least 4 bytes.
        if (block <= previous || block < page.pointers || block + 4 > qsizetype(usable)) {
            return std::nullopt;
        }
        const qsizetype size = u16At(page.bytes, block + 2);
        if (size < 4 || block + size > qsizetype(usable)) {
            return std::nullopt;
        }
        taken.emplace_back(block, block + size);
        previous = block;
    }
    // So does the gap between the pointer array and the cell area, where the header says it is.
    qsizetype from = cellAreaStart(page);
    // As with the page size, 0 stands for 65536. An offset that lies before the pointer array or
    // past the usable bytes is ignored, and the search starts right after the array.
    const qsizetype content =
        u16At(page.bytes, header + 5) == 0 ? 65536 : u16At(page.bytes, header + 5);
    if (content >= page.pointers && content <= qsizetype(usable)) {
        from = content;
    }
    // Sorted, the ranges can be swept once, with from as the end of what is covered so far. If
    // from is 100, usable 512 and the ranges are [120, 150) and [140, 200), the result is [100,
    // 120) and [200, 512). Taking the larger end handles ranges that overlap or lie inside each
    // other.
    std::sort(taken.begin(), taken.end());
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (const auto& [start, end] : taken) {
        if (start > from) {
            spans.emplace_back(from, std::min<qsizetype>(start, usable));
        }
        from = std::max(from, end);
    }
    if (from < qsizetype(usable)) {
        spans.emplace_back(from, usable);
    }
    return spans;
}

bool Payload::read(const PageFile& file, const BtreePage& page, const Cell& cell,
                   std::vector<quint32>* overflowPages)
{
    const qint64 usable = file.usable();
    const qint64 size = qint64(cell.payloadSize);
    // Comes before any arithmetic with size, since a damaged 64-bit length could turn negative
    // when made signed.
    if (cell.payloadSize > (quint64(1) << 31)) {
        return false;
    }
    const qint64 local = localPayload(quint32(usable), page.table(), size);
    const QByteArrayView bytes = page.bytes.first(usable);
    const qsizetype at = cell.payloadAt;
    if (at < 0 || at + local > bytes.size()) {
        return false;
    }
    if (local == size) {
        // No copy is made: the view points into the page's bytes and holds only as long as they
        // do. A payload with overflow pages is viewed in m_buffer instead, until the next read
        // that needs the buffer. After a failed read, bytes() does not give this cell's payload.
        m_view = bytes.sliced(at, local);
        return true;
    }
    if (at + local + 4 > bytes.size()) {
        return false;
    }
    // An overflow page starts with the 4-byte number of the next one, which leaves usable - 4
    // bytes for content.
    const qint64 chunk = usable - 4;
    const qint64 needed = (size - local + chunk - 1) / chunk;
    if (needed > qint64(file.pageCount())) {
        return false; // more pages than the file has: no buffer of that size
    }
    m_buffer.resize(size);
    char* out = m_buffer.data();
    std::memcpy(out, bytes.data() + at, size_t(local));
    qint64 done = local;
    quint32 next = u32At(bytes, at + local);
    QSet<quint32> seen;
    while (done < size) {
        // Page 1 holds the database header and cannot be an overflow page, and 0 marks the end of
        // a chain. Either one here means that the chain stops before the payload is complete.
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
            // Pages are appended as they are read, so after a failed read the list may hold the
            // first part of a chain.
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

// The header gives its own size and then one serial type per field; the values follow in the same
// order. For the bytes 03 01 0f 07 41 the header is 3 bytes, type 1 is one byte at 3 and type 15 a
// one-byte text at 4.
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
        // The limit keeps an absurd length from turning negative in the conversion, which would
        // pass the comparison below.
        const qsizetype length =
            type < 10 ? fixedSizes[type] : qsizetype(std::min<quint64>((type - 12) / 2, 1u << 31));
        if (length > record.size() - body) {
            return false;
        }
        fields.push_back({type, body, length});
        body += length;
    }
    // Bytes left over are as much a sign of damage as missing ones.
    return body == record.size();
}

qint64 integerValue(QByteArrayView record, const Field& field)
{
    // Types 8 and 9 are the constants 0 and 1 and take no bytes in the record.
    if (field.type == 8 || field.type == 9) {
        return qint64(field.type - 8);
    }
    if (field.length == 0) {
        return 0;
    }
    // NOLINTNEXTLINE(bugprone-signed-char-misuse): the sign comes from the first byte
    qint64 value = static_cast<qint8>(record[field.at]);
    for (qsizetype i = 1; i < field.length; ++i) {
        value =
            static_cast<qint64>(static_cast<quint64>(value) << 8) | quint8(record[field.at + i]);
    }
    return value;
}

double realValue(QByteArrayView record, const Field& field)
{
    // The bytes are gathered into an integer first, so the result does not depend on the machine's
    // byte order; 3f f0 followed by six zero bytes gives 1.0.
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
    // Two bytes make one UTF-16 unit, and an odd last byte is dropped: 5 bytes give 2 units. Bytes
    // 41 00 are U+0041 in little-endian order.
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
