#pragma once

#include "engine/repair/PageFile.h"

#include <optional>
#include <vector>

// The b-tree pages, cells and records of a database file, read with every length and page
// number checked, so that a damaged page yields nothing rather than nonsense.
namespace Engine::Pages {

enum PageType : quint8
{
    IndexInterior = 2,
    TableInterior = 5,
    IndexLeaf = 10,
    TableLeaf = 13
};

struct BtreePage
{
    QByteArrayView bytes;
    quint32 number = 0;
    quint8 type = 0;
    quint32 cells = 0;
    qsizetype pointers = 0; // where the cell pointer array begins
    quint32 rightChild = 0; // interior pages only
    // A leaf whose header fields (cell count, pointers, free space) do not all add up: its
    // pointers are checked one by one and its cell area may hold cells none of them names.
    bool headerDamaged = false;

    bool interior() const { return type == IndexInterior || type == TableInterior; }
    bool table() const { return type == TableInterior || type == TableLeaf; }
};

// The page as a b-tree page; nothing when it is beyond the end or does not read as one. A leaf
// whose type byte holds and whose pointer array fits is taken even when its other header fields
// are damaged, as long as most of its pointers point into its cell area.
std::optional<BtreePage> btreePage(const PageFile& file, quint32 number);
std::optional<BtreePage> btreePage(QByteArrayView bytes, quint32 number, quint32 usable);

// A variable-length integer of the file format; false when it runs past the end.
bool varint(QByteArrayView bytes, qsizetype& at, quint64& value);

// The fixed part of one cell: the child page of an interior cell, the row id of a table cell,
// and where its payload begins.
struct Cell
{
    qsizetype at = 0; // where on its page the cell begins
    quint32 child = 0;
    qint64 rowid = 0;
    quint64 payloadSize = 0;
    qsizetype payloadAt = 0;
};

// False when the cell's pointer does not point into the cell area or its fixed part runs off
// the page.
bool readCell(const BtreePage& page, quint32 index, quint32 usable, Cell& cell);
// The cell that begins at offset at of the page.
bool readCellAt(const BtreePage& page, qsizetype at, quint32 usable, Cell& cell);
// Where the pointer array's entry index points, or 0 when that is outside the cell area.
qsizetype cellOffset(const BtreePage& page, quint32 index, quint32 usable);
// Bytes the cell takes on its page: its fixed part, the payload's local part and, when the
// payload goes on, the first overflow page's number.
qsizetype cellSize(const BtreePage& page, const Cell& cell, quint32 usable);

// The byte ranges of a page's cell area that no pointer's cell and no free block covers, where
// a damaged pointer array may have lost cells. Nothing when the free blocks cannot be followed.
std::optional<std::vector<std::pair<qsizetype, qsizetype>>>
unclaimedSpans(const BtreePage& page, const std::vector<qsizetype>& starts,
               const std::vector<qsizetype>& sizes, quint32 usable);

// The whole payload of a cell, its overflow pages followed with every step checked: no page
// twice, none outside the file, no more than the payload needs.
class Payload
{
public:
    bool read(const PageFile& file, const BtreePage& page, const Cell& cell,
              std::vector<quint32>* overflowPages = nullptr);
    QByteArrayView bytes() const { return m_view; }

private:
    QByteArray m_buffer;
    QByteArrayView m_view;
};

// One value of a record: its serial type and where its bytes lie in the record.
struct Field
{
    quint64 type = 0;
    qsizetype at = 0;
    qsizetype length = 0;
};

// The fields of a record; false when its header or lengths do not add up to its size.
bool decodeRecord(QByteArrayView record, std::vector<Field>& fields);

// An integer field's value (serial types 1 to 6, 8 and 9).
qint64 integerValue(QByteArrayView record, const Field& field);
double realValue(QByteArrayView record, const Field& field);
// A text field's value in the given encoding.
QString textValue(QByteArrayView record, const Field& field, TextEncoding encoding);

} // namespace Engine::Pages
