#pragma once

#include "engine/repair/PageCells.h"

#include <QHash>
#include <QList>
#include <QString>

#include <limits>
#include <utility>
#include <vector>

// What lies on which page of a damaged database file: its list of tables as the pages hold it,
// each b-tree walked from its root as far as its pages can be read, and every table leaf page
// that no b-tree reaches. Nothing here trusts a page: each step checks what it reads.
namespace Engine::PageScan {

inline constexpr qint64 lowestKey = std::numeric_limits<qint64>::min();
inline constexpr qint64 highestKey = std::numeric_limits<qint64>::max();

struct SchemaEntry
{
    QString type, name, table, sql;
    qint64 root = 0;
};

// A part of a b-tree that could not be read: the row ids low < id <= high of the page at target.
struct Hole
{
    qint64 low = lowestKey;
    qint64 high = highestKey;
    quint32 target = 0;
    bool leafLevel = false; // the page held rows itself, not further pages
    bool beyondEnd = false; // the file ends before the page
};

// A leaf page reached from its tree's root, with the row ids its place allows (low, high].
struct Leaf
{
    quint32 page = 0;
    qint64 low = lowestKey;
    qint64 high = highestKey;
};

struct Tree
{
    bool table = true;              // a table b-tree (row ids), else an index b-tree
    std::vector<Leaf> leaves;       // in key order
    std::vector<quint32> cellPages; // index trees: every page holding cells, interior ones too
    QList<Hole> holes;
};

// What a page turned out to be.
enum class PageState : quint8
{
    Unknown, // nothing could be made of it
    Free,
    PointerMap,
    Reached,  // a page of a b-tree reached from its root
    Found,    // a b-tree page that no root reaches
    Overflow, // holds the rest of a cell
    Schema
};

struct Layout
{
    Pages::TextEncoding encoding = Pages::TextEncoding::Utf8;
    bool encodingFault = false; // the header names another encoding than the pages hold
    QList<SchemaEntry> schema;
    bool schemaComplete = true;
    QHash<quint32, Tree> trees;           // by root page
    std::vector<quint32> unreachedLeaves; // table leaves no tree reaches, not free
    bool freelistIntact = true;
    bool freeReached = false; // a page on the list of free pages is reached from a tree
    quint32 freeKnown = 0;
    quint32 freeLost = 0;         // free pages the header counts that the list does not name
    std::vector<PageState> state; // by page number; [0] unused

    void mark(const std::vector<quint32>& pages, PageState as);
};

Layout analyse(const Pages::PageFile& file);

// Pages nothing explains, the free pages the header counts but its list lost excepted: each may
// have held rows.
quint32 unexplainedPages(const std::vector<PageState>& state, const QHash<quint32, Tree>& trees,
                         quint32 freeLost);

// The text encoding the list of tables is written in, read from its pages alone, and whether
// the header names another.
std::pair<Pages::TextEncoding, bool> schemaEncoding(const Pages::PageFile& file);

} // namespace Engine::PageScan
