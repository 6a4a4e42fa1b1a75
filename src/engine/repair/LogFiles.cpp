/*
 * Decides whether a write-ahead log or rollback journal lying beside a database belongs to another
 * one. foreignLog reads the database's page 1 and hands it to foreignWal, then to foreignJournal
 * if the first finds no reason. The write-ahead log is first reduced by readWal to its committed
 * pages, and then compared by page size, header fields and table names; the journal is compared
 * through its saved copy of page 1. A log is called foreign only on a positive mismatch: where
 * there is too little to compare, the reason stays empty.
 */
#include "engine/repair/LogFiles.h"

#include "engine/repair/PageCells.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace Engine::LogFiles {

using namespace Engine::Pages;

namespace {

constexpr qint64 walHeaderSize = 32;
constexpr qint64 frameHeaderSize = 24;

// Bytes 00 00 10 00 give 4096 when read big-endian and 1048576 when read little-endian.
quint32 word(const char* at, bool bigEndian)
{
    const auto* b = reinterpret_cast<const uchar*>(at);
    return bigEndian ? (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3]
                     : (quint32(b[3]) << 24) | (quint32(b[2]) << 16) | (quint32(b[1]) << 8) | b[0];
}

// Two running sums, each fed by the other, over pairs of 32-bit words. The caller's s0 and s1 are
// continued rather than reset, which lets readWal chain one frame to the next. Overflow wraps, as
// unsigned arithmetic does, and the result relies on it. Bytes after the last full group of eight
// are not counted.
void checksum(const char* data, qint64 length, bool bigEndian, quint32& s0, quint32& s1)
{
    for (qint64 i = 0; i + 8 <= length; i += 8) {
        s0 += word(data + i, bigEndian) + s1;
        s1 += word(data + i + 4, bigEndian) + s0;
    }
}

QByteArray readAtMost(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(limit);
}

bool validPageSize(quint32 size)
{
    // A power of two has a single bit set, so size & (size - 1) is 0: 4096 passes, 4097 leaves
    // 4096 and fails.
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

quint32 headerPageSize(QByteArrayView page1)
{
    // The field has 16 bits and cannot hold 65536, so the format stores 1 for that size.
    const quint32 size = u16At(page1, 16) == 1 ? 65536 : u16At(page1, 16);
    return validPageSize(size) ? size : 0;
}

// The name a schema record gives (its second field), when it lies in the bytes at hand: the
// rest of a long record may be on overflow pages, the name near its start rarely is.
std::optional<QString> schemaName(QByteArrayView local, TextEncoding encoding)
{
    qsizetype at = 0;
    quint64 headerSize = 0;
    if (!varint(local, at, headerSize) || headerSize > quint64(local.size())) {
        return std::nullopt;
    }
    // Only the first two serial types are needed: the first field's length tells where the name
    // starts, the second's how long it is.
    quint64 types[2] = {0, 0};
    for (quint64& type : types) {
        if (at >= qsizetype(headerSize) || !varint(local, at, type)) {
            return std::nullopt;
        }
    }
    // Bytes a serial type takes in the record body, or -1 for the reserved types 10 and 11. Type
    // 23 is a text of (23 - 12) / 2 = 5 bytes.
    const auto length = [](quint64 type) -> qsizetype {
        static constexpr qsizetype fixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
        return type < 10 ? fixed[type] : type >= 12 ? qsizetype((type - 12) / 2) : -1;
    };
    const qsizetype nameAt = qsizetype(headerSize) + length(types[0]);
    const qsizetype nameLength = length(types[1]);
    // The name must be text, that is an odd type from 13 up, and must end within the local bytes.
    if (length(types[0]) < 0 || types[1] < 13 || types[1] % 2 == 0 ||
        nameAt + nameLength > local.size()) {
        return std::nullopt;
    }
    return textValue(local, Field{types[1], nameAt, nameLength}, encoding);
}

// The names in the list of tables whose pages pageAt gives, as far as its pages can be read.
QSet<QString> schemaNames(const std::function<QByteArrayView(quint32)>& pageAt, quint32 usable,
                          quint32 encoding)
{
    // An encoding outside 1 to 3 gives an empty set, which foreignWal takes as no evidence.
    QSet<QString> names;
    if (encoding < 1 || encoding > 3) {
        return names;
    }
    QSet<quint32> seen;
    std::vector<quint32> pending{1};
    // The walk goes down from page 1 with its own stack. On a damaged file child pointers may form
    // a loop or spread without end, so a page is read once and at most 4096 pages are visited.
    while (!pending.empty() && seen.size() < 4096) {
        const quint32 number = pending.back();
        pending.pop_back();
        if (seen.contains(number)) {
            continue;
        }
        seen.insert(number);
        const auto page = btreePage(pageAt(number), number, usable);
        if (!page || !page->table()) {
            continue;
        }
        if (page->interior()) {
            pending.push_back(page->rightChild);
        }
        for (quint32 i = 0; i < page->cells; ++i) {
            Cell cell;
            if (!readCell(*page, i, usable, cell)) {
                continue;
            }
            if (page->interior()) {
                pending.push_back(cell.child);
            } else if (const auto name =
                           schemaName(page->bytes.first(usable).sliced(cell.payloadAt),
                                      TextEncoding(encoding))) {
                names.insert(*name);
            }
        }
    }
    return names;
}

QString foreignWal(const QByteArray& page1, const QString& path)
{
    const WalPages wal = readWal(walPath(path));
    if (wal.databasePages == 0) {
        return {}; // nothing the engine would apply
    }
    const quint32 pageSize = headerPageSize(page1);
    if (wal.pageSize != pageSize) {
        return QCoreApplication::translate("Engine",
                                           "its pages are of another size than the database's");
    }
    // Bytes 18 and 19 are the file format's write and read versions; 2 in both marks a database in
    // write-ahead log mode.
    if (quint8(page1[18]) != 2 || quint8(page1[19]) != 2) {
        return QCoreApplication::translate("Engine",
                                           "the database does not keep a write-ahead log");
    }
    // The remaining checks need the log's own copy of page 1, which holds the database header and
    // the root of the schema table. Without it there is nothing to compare.
    const auto newer = wal.pages.constFind(1);
    if (newer == wal.pages.constEnd()) {
        return {};
    }
    // Offset 56 holds the text encoding and offset 68 the application id.
    if (u32At(*newer, 56) != u32At(page1, 56) || u32At(*newer, 68) != u32At(page1, 68)) {
        return QCoreApplication::translate(
            "Engine", "it was written for a database with another text encoding or "
                      "application");
    }
    // The list of tables as the file holds it, and as it would be with the log applied.
    const PageFile file(path);
    if (!file.hasPages() || file.pageSize() != pageSize) {
        return {};
    }
    const quint32 encoding = u32At(page1, 56);
    const QSet<QString> own =
        schemaNames([&](quint32 n) { return file.page(n); }, file.usable(), encoding);
    // A page in the log takes the place of the file's page, as it would for a reader of the
    // database.
    const QSet<QString> logged = schemaNames(
        [&](quint32 n) {
            const auto logPage = wal.pages.constFind(n);
            return logPage != wal.pages.constEnd() ? QByteArrayView(*logPage) : file.page(n);
        },
        file.usable(), encoding);
    // One shared name is enough to accept the log, since a transaction may add, drop or rename
    // tables. Empty sets give no verdict, because the names may just have been unreadable.
    if (!own.isEmpty() && !logged.isEmpty() && !own.intersects(logged)) {
        return QCoreApplication::translate("Engine", "it holds the tables of another database");
    }
    return {};
}

// Whether another connection is writing the file now: it holds the engine's reserved or pending
// lock byte. Its journal is then its own transaction's, not one left behind.
bool writerActive(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // F_GETLK takes no lock: it asks whether a write lock on these two bytes would be refused, and
    // sets l_type to F_UNLCK when it would not. A write lock is asked about because it conflicts
    // with read locks as well as write locks.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000000; // the pending byte, then the reserved byte
    lock.l_len = 2;
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

QString foreignJournal(const QByteArray& page1, const QString& path)
{
    if (writerActive(path)) {
        return {};
    }
    const QByteArray head = readAtMost(journalPath(path), 28);
    static const QByteArray magic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    if (head.size() < 28 || !head.startsWith(magic)) {
        return {}; // not a journal the engine would play back
    }
    // The journal header keeps the sector size at 20 and the page size at 24. The header fills one
    // sector, so the first record starts at offset sector.
    const quint32 sector = u32At(head, 20);
    const quint32 pageSize = u32At(head, 24);
    if (pageSize != headerPageSize(page1)) {
        return QCoreApplication::translate("Engine",
                                           "its pages are of another size than the database's");
    }
    if (sector < 32 || sector > 65536) {
        return {};
    }
    // Page 1 as it was before the transaction, wherever among the records it lies.
    QFile journal(journalPath(path));
    if (!journal.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A record is a 4-byte page number, the page's old content and a 4-byte checksum. With
    // 4096-byte pages it takes 4104 bytes, so after a 512-byte sector the records start at 512,
    // 4616, 8720 and so on. The loop looks at no more than 100000 of them.
    const qint64 record = 4 + qint64(pageSize) + 4;
    QByteArray before;
    for (qint64 at = sector; at + record <= journal.size() && at < qint64(sector) + 100000 * record;
         at += record) {
        journal.seek(at);
        const QByteArray number = journal.read(4);
        if (number.size() < 4 || u32At(number, 0) == 0) {
            return {}; // past the records written
        }
        if (u32At(number, 0) == 1) {
            before = journal.read(pageSize);
            break;
        }
    }
    if (before.size() < qsizetype(pageSize)) {
        return {};
    }
    // The file's own page 1 has the change counter page 1 had before the transaction that
    // wrote the journal, or the next one.
    const quint32 then = u32At(before, 24);
    const quint32 now = u32At(page1, 24);
    // If the journal's page 1 has counter 7, the file may show 7 or 8; at 12 the two do not follow
    // each other. The encoding must match as well.
    if ((now != then && now != then + 1) || u32At(before, 56) != u32At(page1, 56)) {
        // Judged only on a file nobody wrote meanwhile: a transaction that began and ended
        // while the journal was read leaves page 1 changed.
        if (writerActive(path) || readAtMost(path, 100) != page1.first(100)) {
            return {};
        }
        return QCoreApplication::translate("Engine", "it records the pages of another database");
    }
    return {};
}

} // namespace

QString walPath(const QString& path)
{
    return path + QStringLiteral("-wal");
}

QString journalPath(const QString& path)
{
    return path + QStringLiteral("-journal");
}

// Reads frames until the first one that does not fit, and returns what was committed before it. A
// missing file or a bad header leaves databasePages at 0, which callers take as an empty log.
WalPages readWal(const QString& walPath)
{
    WalPages result;
    QFile file(walPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() < walHeaderSize) {
        return result;
    }
    const QByteArray header = file.read(walHeaderSize);
    const quint32 magic = u32At(header, 0);
    // The lowest bit of the magic number gives the byte order of the checksums, so it is masked
    // out here and read separately below.
    if ((magic & 0xfffffffe) != 0x377f0682 || u32At(header, 4) != 3007000) {
        return result;
    }
    const bool bigEndian = (magic & 1) != 0;
    quint32 s0 = 0;
    quint32 s1 = 0;
    // The header's sums are both checked and kept: they are the starting value for the first
    // frame's checksum.
    checksum(header.constData(), 24, bigEndian, s0, s1);
    const quint32 pageSize = u32At(header, 8);
    if (s0 != u32At(header, 24) || s1 != u32At(header, 28) || !validPageSize(pageSize)) {
        return result;
    }
    result.pageSize = pageSize;
    QHash<quint32, QByteArray> pending;
    QByteArray frame;
    while (true) {
        frame = file.read(frameHeaderSize + pageSize);
        // A frame carries the two salt values of the header it was written under. Others mean that
        // the frame is left from before the log was restarted.
        if (frame.size() < frameHeaderSize + qsizetype(pageSize) ||
            u32At(frame, 8) != u32At(header, 16) || u32At(frame, 12) != u32At(header, 20)) {
            break;
        }
        // Covers the page number, the commit field and the page content, but not the salts or the
        // stored sums. As s0 and s1 run on through the frames, nothing after a bad frame can be
        // verified, so reading stops there.
        checksum(frame.constData(), 8, bigEndian, s0, s1);
        checksum(frame.constData() + frameHeaderSize, pageSize, bigEndian, s0, s1);
        if (s0 != u32At(frame, 16) || s1 != u32At(frame, 20) || u32At(frame, 0) == 0) {
            break;
        }
        pending.insert(u32At(frame, 0), frame.mid(frameHeaderSize));
        // A nonzero commit field ends a transaction and gives the database's size in pages. If
        // page 2 comes with 0 and page 3 with 5, both are published at the second frame and
        // databasePages becomes 5. Frames after the last commit stay in pending and are dropped.
        // Later copies of a page replace earlier ones.
        if (const quint32 commit = u32At(frame, 4); commit != 0) {
            for (auto page = pending.cbegin(); page != pending.cend(); ++page) {
                result.pages.insert(page.key(), page.value());
            }
            pending.clear();
            result.databasePages = commit;
        }
    }
    return result;
}

std::optional<ForeignLog> foreignLog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray head = file.read(100);
    if (head.size() < 100 || !head.startsWith(QByteArrayView("SQLite format 3\0", 16))) {
        return std::nullopt;
    }
    const quint32 pageSize = headerPageSize(head);
    file.seek(0);
    // With an unusable page size only the 100 header bytes are passed on.
    const QByteArray page1 = pageSize != 0 ? file.read(pageSize) : head;
    if (QFile::exists(walPath(path))) {
        if (const QString why = foreignWal(page1, path); !why.isEmpty()) {
            return ForeignLog{walPath(path), why};
        }
    }
    if (QFile::exists(journalPath(path))) {
        if (const QString why = foreignJournal(page1, path); !why.isEmpty()) {
            return ForeignLog{journalPath(path), why};
        }
    }
    return std::nullopt;
}

} // namespace Engine::LogFiles
