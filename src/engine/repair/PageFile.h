#pragma once

#include "engine/sqlite/PageBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

// A database file read page by page, trusting nothing it says: the page size is the one the
// header gives only when the pages agree with it, and every read is checked against the file's
// end. Used by a repair, which must read files that the engine itself refuses.
namespace Engine::Pages {

// The text encodings a database file can hold; the numbers are the header's own.
enum class TextEncoding
{
    Utf8 = 1,
    Utf16le = 2,
    Utf16be = 3
};

// The fields of the 100-byte header a repair carries over, as the file gives them.
struct Header
{
    bool magicOk = false;
    quint32 pageSize = 0; // as written; 0 when it is no valid page size
    quint32 reserved = 0; // bytes at the end of each page
    quint8 writeVersion = 0;
    quint8 readVersion = 0;
    quint32 changeCounter = 0;
    quint32 pagesInHeader = 0; // trusted only when validFor equals changeCounter
    quint32 validFor = 0;
    quint32 freeTrunk = 0;
    quint32 freeCount = 0;
    quint32 encoding = 0;
    quint32 userVersion = 0;
    quint32 applicationId = 0;
    quint32 largestRoot = 0; // non-zero: the file keeps pointer-map pages
    quint32 incrementalVacuum = 0;
};

class PageFile
{
public:
    // Throws the engine's error when the file cannot be read at all.
    explicit PageFile(const QString& path);
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // False when no page size makes the file's pages look like a database's.
    bool hasPages() const { return m_pageSize != 0; }
    quint32 pageSize() const { return m_pageSize; }
    quint32 usable() const { return m_usable; }
    quint32 pageCount() const { return m_pageCount; }
    const Header& header() const { return m_header; }
    // What is wrong with the header, in words; empty when it agrees with the pages.
    const QStringList& headerFaults() const { return m_faults; }
    // True when the file ends before the page count the header gives, or inside a page.
    bool truncated() const { return m_truncated; }
    // The share of pages that read as b-tree pages at the page size chosen.
    double btreeShare() const { return m_share; }

    // One page; empty when it lies beyond the end of the file.
    QByteArrayView page(quint32 number) const;

    // Pages that a log file beside the database holds in a newer state; pages is the database's
    // size in pages after the log's last complete transaction.
    void overlay(QHash<quint32, QByteArray> frames, quint32 pages);

    // Offset of the b-tree page header in a page: page 1 begins with the file header.
    static qsizetype btreeHeaderAt(quint32 number) { return number == 1 ? 100 : 0; }

private:
    void readGeometry();

    QFile m_file;
    QByteArray m_read; // the file's bytes when it cannot be mapped
    const uchar* m_data = nullptr;
    qint64 m_size = 0;
    Header m_header;
    QStringList m_faults;
    quint32 m_pageSize = 0;
    quint32 m_usable = 0;
    quint32 m_pageCount = 0;
    bool m_truncated = false;
    double m_share = 0;
    QHash<quint32, QByteArray> m_overlay;
};

// Whether bytes at headerAt in a page of usable bytes read as a b-tree page header whose cell
// pointers all lie inside the page. The page's type byte, or 0 when they do not.
quint8 plausibleBtreePage(QByteArrayView page, qsizetype headerAt, quint32 usable);

// Big-endian reads of the file format, unchecked: callers check the bounds.
inline quint32 u16At(QByteArrayView bytes, qsizetype at)
{
    return PageBytes::u16At(reinterpret_cast<const uchar*>(bytes.data()) + at);
}
inline quint32 u32At(QByteArrayView bytes, qsizetype at)
{
    return PageBytes::u32At(reinterpret_cast<const uchar*>(bytes.data()) + at);
}

} // namespace Engine::Pages
