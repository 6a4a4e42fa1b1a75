/*
 * Opens a database file that may be damaged and hands out its pages as views into memory. The
 * constructor maps the file, or reads it whole, then samples pages at each possible size and keeps
 * the header's page size where the pages bear it out. Page lookups depend on that result and give
 * nothing when no size was found. Frames from a log can be laid over afterwards; they then win
 * over the file and bring their own page count.
 */
#include "engine/repair/PageFile.h"

#include "base/Error.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <array>

namespace Engine::Pages {

namespace {

constexpr std::array<quint32, 8> pageSizes = {512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

bool validPageSize(quint32 size)
{
    return std::find(pageSizes.begin(), pageSizes.end(), size) != pageSizes.end();
}

} // namespace

quint8 plausibleBtreePage(QByteArrayView page, qsizetype headerAt, quint32 usable)
{
    if (page.size() < headerAt + 12 || usable > page.size()) {
        return 0;
    }
    const quint8 type = quint8(page[headerAt]);
    if (type != 2 && type != 5 && type != 10 && type != 13) {
        return 0;
    }
    const bool interior = type == 2 || type == 5;
    // An interior header has four more bytes, for the right child. A leaf header at 100 with 3
    // cells puts the pointers at 108 and end at 114.
    const qsizetype pointers = headerAt + (interior ? 12 : 8);
    const quint32 cells = u16At(page, headerAt + 3);
    const qsizetype end = pointers + 2 * qsizetype(cells);
    quint32 content = u16At(page, headerAt + 5);
    // Two bytes cannot hold 65536, so the format writes it as 0; on smaller pages the check
    // against usable then rejects it.
    if (content == 0) {
        content = 65536;
    }
    const quint32 freeblock = u16At(page, headerAt + 1);
    // A freeblock needs four bytes for its own header, hence usable - 4.
    if (end > usable || quint8(page[headerAt + 7]) > 60 || (cells > 0 && content < end) ||
        content > usable || (freeblock != 0 && (freeblock < end || freeblock > usable - 4))) {
        return 0;
    }
    if (interior && (cells == 0 || u32At(page, headerAt + 8) == 0)) {
        return 0;
    }
    for (quint32 i = 0; i < cells; ++i) {
        const quint32 at = u16At(page, pointers + 2 * qsizetype(i));
        // A cell needs at least two bytes: with 4096 usable, 4094 is the last start accepted.
        if (at < content || at >= usable - 1) {
            return 0;
        }
    }
    return type;
}

PageFile::PageFile(const QString& path) : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        throw VelError::Error(VelError::Number::CouldNotOpenFile,
                              QCoreApplication::translate("Engine", "'%1' cannot be read.")
                                  .arg(QDir::toNativeSeparators(path)));
    }
    m_size = m_file.size();
    m_data = m_size > 0 ? m_file.map(0, m_size) : nullptr;
    if (m_data == nullptr && m_size > 0) {
        m_read = m_file.readAll();
        // A short read must lower the size too, as page() checks its bounds against it.
        m_size = m_read.size();
        m_data = reinterpret_cast<const uchar*>(m_read.constData());
    }
    readGeometry();
}

QByteArrayView PageFile::page(quint32 number) const
{
    if (number < 1 || number > m_pageCount || m_pageSize == 0) {
        return {};
    }
    // Looked up before the file's end is checked, since a log may hold pages the file has not
    // grown to yet.
    if (!m_overlay.isEmpty()) {
        const auto newer = m_overlay.constFind(number);
        if (newer != m_overlay.constEnd()) {
            return QByteArrayView(*newer);
        }
    }
    const qint64 at = qint64(number - 1) * m_pageSize;
    if (at + m_pageSize > m_size) {
        return {};
    }
    return QByteArrayView(reinterpret_cast<const char*>(m_data) + at, m_pageSize);
}

void PageFile::overlay(QHash<quint32, QByteArray> frames, quint32 pages)
{
    m_overlay = std::move(frames);
    // Set before the loop, because page() refuses numbers above it.
    m_pageCount = pages;
    m_truncated = false;
    for (quint32 n = 1; n <= pages; ++n) {
        if (page(n).isEmpty()) {
            m_truncated = true;
            break;
        }
    }
}

void PageFile::readGeometry()
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(m_data), m_size);
    if (m_size < 100) {
        return;
    }
    Header& h = m_header;
    h.magicOk = bytes.first(16) == QByteArrayView("SQLite format 3\0", 16);
    const quint32 written = u16At(bytes, 16) == 1 ? 65536 : u16At(bytes, 16);
    h.pageSize = validPageSize(written) ? written : 0;
    h.writeVersion = quint8(bytes[18]);
    h.readVersion = quint8(bytes[19]);
    h.reserved = quint8(bytes[20]);
    h.changeCounter = u32At(bytes, 24);
    h.pagesInHeader = u32At(bytes, 28);
    h.freeTrunk = u32At(bytes, 32);
    h.freeCount = u32At(bytes, 36);
    h.largestRoot = u32At(bytes, 52);
    h.encoding = u32At(bytes, 56);
    h.userVersion = u32At(bytes, 60);
    h.incrementalVacuum = u32At(bytes, 64);
    h.applicationId = u32At(bytes, 68);
    h.validFor = u32At(bytes, 92);
    const bool headerSane = h.magicOk && h.pageSize != 0;
    // Testing headerSane first keeps the unsigned subtraction from wrapping at page size 0. With
    // 512-byte pages, up to 31 reserved bytes are accepted.
    const quint32 reserved = headerSane && h.reserved < h.pageSize - 480 ? h.reserved : 0;

    // Each page size is tried on up to 2048 pages spread over the file: the right one makes
    // nearly every page a b-tree page, a smaller one only some, a larger one fewer pages.
    quint32 best = 0;
    double bestScore = 0;
    double headerScore = 0;
    double bestShare = 0;
    double headerShare = 0;
    for (const quint32 size : pageSizes) {
        const qint64 pages = m_size / size;
        if (pages < 2) {
            continue;
        }
        const qint64 samples = std::min<qint64>(pages - 1, 2048);
        qint64 valid = 0;
        for (qint64 s = 0; s < samples; ++s) {
            // Starts at the second page, since the first begins with the file header. With 4097
            // pages and 2048 samples the indexes are 1, 3, 5 and so on up to 4095.
            const qint64 index = 1 + s * (pages - 1) / samples;
            const QByteArrayView page(reinterpret_cast<const char*>(m_data) + index * size, size);
            if (plausibleBtreePage(page, 0, size - reserved) != 0) {
                ++valid;
            }
        }
        // This is the share squared times the pages: 1000 pages all valid score 1000, while half
        // the size, with 2000 pages half valid, scores 500.
        const double score =
            double(valid) * double(valid) / double(samples) * double(pages - 1) / double(samples);
        const double share = double(valid) / double(samples);
        if (score > bestScore) {
            bestScore = score;
            bestShare = share;
            best = size;
        }
        if (size == h.pageSize) {
            headerScore = score;
            headerShare = share;
        }
    }
    // The header's size stays unless another scores more than twice as well: against a best of
    // 1000, 500 keeps it and 499 does not.
    if (h.pageSize != 0 && (headerScore >= bestScore / 2 || bestScore == 0)) {
        m_pageSize = h.pageSize;
        m_share = headerShare;
    } else if (best != 0) {
        m_pageSize = best;
        m_share = bestShare;
    } else if (validPageSize(quint32(m_size)) &&
               plausibleBtreePage(bytes.first(m_size), 100, quint32(m_size)) != 0) {
        m_pageSize = quint32(m_size); // a file of one page
        m_share = 1;
    }
    if (m_pageSize == 0) {
        return;
    }
    // The reserved count belongs to the header's page size, so another size gives up no bytes.
    m_usable = m_pageSize - (m_pageSize == h.pageSize ? reserved : 0);
    m_pageCount = quint32(std::min<qint64>(m_size / m_pageSize, 0x7fffffff));
    m_truncated = m_size % m_pageSize != 0 ||
                  (h.validFor == h.changeCounter && h.pagesInHeader > m_pageCount);
    if (!h.magicOk) {
        m_faults << QCoreApplication::translate("Engine", "its first bytes");
    }
    if (m_pageSize != h.pageSize) {
        m_faults << QCoreApplication::translate("Engine", "its page size");
    }
    if (h.writeVersion < 1 || h.writeVersion > 2 || h.readVersion < 1 || h.readVersion > 2) {
        m_faults << QCoreApplication::translate("Engine", "its file format numbers");
    }
}

} // namespace Engine::Pages
