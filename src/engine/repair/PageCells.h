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

    bool interior() const { return type == IndexInterior || type == TableInterior; }
    bool table() const { return type == TableInterior || type == TableLeaf; }
};

// The page as a b-tree page; nothing when it is beyond the end or does not read as one.
std::optional<BtreePage> btreePage(const PageFile& file, quint32 number);
std::optional<BtreePage> btreePage(QByteArrayView bytes, quint32 number, quint32 usable);

// A variable-length integer of the file format; false when it runs past the end.
bool varint(QByteArrayView bytes, qsizetype& at, quint64& value);

// The fixed part of one cell: the child page of an interior cell, the row id of a table cell,
// and where its payload begins.
struct Cell
{
    quint32 child = 0;
    qint64 rowid = 0;
    quint64 payloadSize = 0;
    qsizetype payloadAt = 0;
};

// False when the cell's pointer or fixed part runs off the page.
bool readCell(const BtreePage& page, quint32 index, quint32 usable, Cell& cell);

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
