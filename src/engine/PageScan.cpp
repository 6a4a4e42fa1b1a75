/*
 * Recovers rows from a SQLite file by reading its pages directly, without the engine. findRows
 * makes a Scanner for one run: the file header gives the page size and count, the free pages are
 * gathered, and each other page from 2 on is tried as a table leaf. A leaf's cells go through
 * readCell, which collects the payload with its overflow pages and decodes the record into values.
 * A failed check drops the cell or page at hand and the scan goes on; a file that cannot be opened
 * raises an error.
 */
#include "engine/PageScan.h"

#include "base/Error.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cstring>

namespace Engine::PageScan {

namespace {

// Bytes of one page with checked reads: any read past its end fails.
class Bytes
{
public:
    explicit Bytes(const QByteArray& data) : m_data(data) {}
    qsizetype size() const { return m_data.size(); }
    bool has(qsizetype at, qsizetype length) const
    {
        // Subtracting length from the size, rather than adding it to at, keeps a huge length read
        // from the file from overflowing.
        return at >= 0 && length >= 0 && at <= m_data.size() - length;
    }
    // Numbers are big-endian. These reads leave the bounds to the caller, who must have tested
    // them first, with has or by the size.
    quint32 u16(qsizetype at) const { return (static_cast<quint32>(byte(at)) << 8) | byte(at + 1); }
    quint32 u32(qsizetype at) const { return (u16(at) << 16) | u16(at + 2); }
    quint8 byte(qsizetype at) const { return static_cast<quint8>(m_data.at(at)); }
    // A variable-length integer of the file format; false when it runs past the end.
    bool varint(qsizetype& at, quint64& value) const
    {
        // Each of the first eight bytes gives seven bits, its top bit telling that more follow; a
        // ninth gives all eight, 64 bits in total. The bytes 81 00 give 1 * 128 + 0 = 128. at ends
        // just past the number.
        value = 0;
        for (int i = 0; i < 9; ++i) {
            if (!has(at, 1)) {
                return false;
            }
            const quint8 b = byte(at++);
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
    QByteArray mid(qsizetype at, qsizetype length) const { return m_data.mid(at, length); }

private:
    // A reference, not a copy: the array must be a named object that outlives this one.
    const QByteArray& m_data;
};

class Scanner
{
public:
    explicit Scanner(const QString& path) : m_path(path), m_file(path) {}

    QList<FoundRow> run()
    {
        if (!m_file.open(QIODevice::ReadOnly)) {
            throw VelError::Error(
                VelError::Number::CouldNotOpenFile,
                QStringLiteral("'%1' cannot be read.").arg(QDir::toNativeSeparators(m_path)));
        }
        const QByteArray header = m_file.read(100);
        // A file too short for the 100-byte header gives no rows rather than an error.
        if (header.size() < 100) {
            return {};
        }
        const Bytes head(header);
        // The field has 16 bits, so the format writes 1 for pages of 65536 bytes.
        m_pageSize = head.u16(16) == 1 ? 65536 : head.u16(16);
        if (m_pageSize < 512 || (m_pageSize & (m_pageSize - 1)) != 0) {
            return {};
        }
        // Byte 20 counts the bytes reserved at the end of each page; payload sizes are worked out
        // from what is left.
        m_usable = m_pageSize - head.byte(20);
        m_pages = static_cast<quint32>(m_file.size() / m_pageSize);
        // Needs m_pageSize and m_pages, which page() uses, and must come before the scan, which
        // skips what it gathers.
        readFreePages(head.u32(32));
        QList<FoundRow> rows;
        for (quint32 page = 2; page <= m_pages; ++page) {
            if (!m_free.contains(page)) {
                scanLeaf(page, rows);
            }
        }
        return rows;
    }

private:
    QByteArray page(quint32 number)
    {
        // Pages count from 1. A number outside the file gives an empty array, which the callers'
        // has checks turn away.
        if (number < 1 || number > m_pages || !m_file.seek(qint64(number - 1) * m_pageSize)) {
            return {};
        }
        return m_file.read(m_pageSize);
    }

    void readFreePages(quint32 trunk)
    {
        QSet<quint32> seen;
        // A trunk page holds the next trunk's number, a count, and that many free page numbers.
        // seen ends a chain that loops back on itself.
        while (trunk != 0 && trunk <= m_pages && !seen.contains(trunk)) {
            seen.insert(trunk);
            m_free.insert(trunk);
            const QByteArray data = page(trunk);
            const Bytes bytes(data);
            if (!bytes.has(0, 8)) {
                return;
            }
            const quint32 count = bytes.u32(4);
            // The count may be damaged, so the end of the page stops the loop too.
            for (quint32 i = 0; i < count && bytes.has(8 + 4 * qsizetype(i), 4); ++i) {
                m_free.insert(bytes.u32(8 + 4 * qsizetype(i)));
            }
            trunk = bytes.u32(0);
        }
    }

    void scanLeaf(quint32 number, QList<FoundRow>& rows)
    {
        const QByteArray data = page(number);
        const Bytes bytes(data);
        if (!bytes.has(0, 8) || bytes.byte(0) != 0x0D) {
            return;
        }
        const quint32 cells = bytes.u16(3);
        for (quint32 i = 0; i < cells; ++i) {
            // The cell pointers follow the 8-byte page header, two bytes each.
            const qsizetype pointer = 8 + 2 * qsizetype(i);
            if (!bytes.has(pointer, 2)) {
                return;
            }
            FoundRow row;
            row.page = number;
            // A cell that fails is left out, and the others of the page are still tried.
            if (readCell(bytes, bytes.u16(pointer), row)) {
                rows.append(row);
            }
        }
    }

    // The payload of one cell, following its overflow pages; empty when any length is off.
    bool payload(const Bytes& bytes, qsizetype at, quint64 size, QByteArray& out)
    {
        // A payload longer than maxLocal keeps only its start on the page. With 4096 usable bytes
        // maxLocal is 4061 and minLocal 489: a size of 5000 gives k = 489 + 4511 % 4092 = 908, so
        // 908 bytes stay and the other 4092 fill one overflow page. A size of 4500 gives k = 4500,
        // above maxLocal, so 489 stay.
        const qint64 usable = m_usable;
        const qint64 maxLocal = usable - 35;
        qint64 local = static_cast<qint64>(size);
        if (local > maxLocal) {
            const qint64 minLocal = ((usable - 12) * 32 / 255) - 23;
            const qint64 k = minLocal + (static_cast<qint64>(size) - minLocal) % (usable - 4);
            local = k <= maxLocal ? k : minLocal;
        }
        if (!bytes.has(at, local)) {
            return false;
        }
        out = bytes.mid(at, local);
        if (local == static_cast<qint64>(size)) {
            return true;
        }
        if (!bytes.has(at + local, 4)) {
            return false;
        }
        quint32 next = bytes.u32(at + local);
        QSet<quint32> seen;
        while (out.size() < static_cast<qsizetype>(size)) {
            // Each overflow page begins with the number of the next, 0 on the last. A chain that
            // ends too early or comes back to a page fails the cell.
            if (next == 0 || seen.contains(next)) {
                return false;
            }
            seen.insert(next);
            const QByteArray overflow = page(next);
            const Bytes more(overflow);
            if (!more.has(0, 4) || overflow.size() < m_usable) {
                return false;
            }
            const qsizetype take = std::min<qsizetype>(m_usable - 4, qsizetype(size) - out.size());
            out += overflow.mid(4, take);
            next = more.u32(0);
        }
        return true;
    }

    bool readCell(const Bytes& bytes, qsizetype at, FoundRow& row)
    {
        quint64 size = 0;
        quint64 rowid = 0;
        // A size above 1 GiB is taken as damage, which also keeps the later casts to signed types
        // in range.
        if (!bytes.varint(at, size) || !bytes.varint(at, rowid) || size > quint64(1) << 30) {
            return false;
        }
        row.rowid = static_cast<qint64>(rowid);
        QByteArray record;
        if (!payload(bytes, at, size, record)) {
            return false;
        }
        return decode(record, row.values);
    }

    // A record: a header of serial types, then the values. Reserved types or lengths that do not
    // add up to the record's size mean a damaged cell.
    static bool decode(const QByteArray& record, QVariantList& values)
    {
        const Bytes bytes(record);
        qsizetype at = 0;
        quint64 headerSize = 0;
        if (!bytes.varint(at, headerSize) || headerSize > quint64(record.size()) ||
            headerSize < 1) {
            return false;
        }
        QList<quint64> types;
        // The header size counts its own bytes too, so the types run from at up to it.
        while (at < qsizetype(headerSize)) {
            quint64 type = 0;
            if (!bytes.varint(at, type) || type == 10 || type == 11) {
                return false;
            }
            types << type;
        }
        qsizetype body = qsizetype(headerSize);
        for (const quint64 type : types) {
            static constexpr int intSizes[] = {0, 1, 2, 3, 4, 6, 8};
            if (type == 0) {
                // An INTEGER PRIMARY KEY field is stored as null as well; its value is the cell's
                // rowid.
                values << QVariant();
            } else if (type <= 6) {
                const int length = intSizes[type];
                if (!bytes.has(body, length)) {
                    return false;
                }
                // The bytes FF FE start as -1, then become -256 | 254 = -2.
                qint64 value = static_cast<qint8>(bytes.byte(body)); // sign from the first byte
                for (int i = 1; i < length; ++i) {
                    value = static_cast<qint64>(static_cast<quint64>(value) << 8) |
                            bytes.byte(body + i);
                }
                values << QVariant::fromValue(value);
                body += length;
            } else if (type == 7) {
                if (!bytes.has(body, 8)) {
                    return false;
                }
                quint64 raw = 0;
                for (int i = 0; i < 8; ++i) {
                    raw = (raw << 8) | bytes.byte(body + i);
                }
                double value = 0;
                std::memcpy(&value, &raw, sizeof value);
                values << value;
                body += 8;
            } else if (type == 8 || type == 9) {
                // These two types are the values 0 and 1 themselves and take no bytes of the body.
                values << QVariant::fromValue(qint64(type - 8));
            } else {
                // From 12 on, even types are blobs and odd ones text. The integer division serves
                // both: 18 and 19 each give a length of 3.
                const qsizetype length = qsizetype((type - 12) / 2);
                if (!bytes.has(body, length)) {
                    return false;
                }
                const QByteArray content = bytes.mid(body, length);
                if (type % 2 == 1) {
                    values << QString::fromUtf8(content);
                } else {
                    values << content;
                }
                body += length;
            }
        }
        return body == record.size();
    }

    QString m_path;
    QFile m_file;
    qint64 m_pageSize = 0;
    qint64 m_usable = 0;
    quint32 m_pages = 0;
    QSet<quint32> m_free;
};

} // namespace

QList<FoundRow> findRows(const QString& path)
{
    return Scanner(path).run();
}

} // namespace Engine::PageScan
