#include "engine/repair/RowRecovery.h"

#include "base/Error.h"
#include "engine/repair/IndexKeys.h"
#include "engine/repair/RebuildGuard.h"
#include "engine/sqlite/Errors.h"
#include "engine/sqlite/Statement.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <map>

namespace Engine {

using namespace Engine::Pages;
using PageScan::highestKey;
using PageScan::Hole;
using PageScan::lowestKey;

namespace {

// Row ids from..to; an open end is the lowest or highest key.
struct Range
{
    qint64 from = lowestKey;
    qint64 to = highestKey;
};

// The row ids next to an id, staying inside the range of ids.
qint64 above(qint64 id)
{
    return id == highestKey ? highestKey : id + 1;
}
qint64 below(qint64 id)
{
    return id == lowestKey ? lowestKey : id - 1;
}

QString rangeText(const Range& range)
{
    if (range.from == range.to) {
        return QCoreApplication::translate("Engine", "row id %1").arg(range.from);
    }
    if (range.from == lowestKey && range.to == highestKey) {
        return QCoreApplication::translate("Engine", "any row id");
    }
    if (range.from == lowestKey) {
        return QCoreApplication::translate("Engine", "row ids up to %1").arg(range.to);
    }
    if (range.to == highestKey) {
        return QCoreApplication::translate("Engine", "row ids from %1 on").arg(range.from);
    }
    return QCoreApplication::translate("Engine", "row ids %1 to %2").arg(range.from).arg(range.to);
}

QString rangesText(std::vector<Range> ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.from < b.from; });
    // Ranges that meet are named as one.
    std::vector<Range> merged;
    for (const Range& range : ranges) {
        if (!merged.empty() && merged.back().to != highestKey &&
            range.from <= merged.back().to + 1) {
            merged.back().to = std::max(merged.back().to, range.to);
        } else {
            merged.push_back(range);
        }
    }
    ranges = merged;
    QStringList parts;
    for (qsizetype i = 0; i < qsizetype(ranges.size()) && i < 10; ++i) {
        parts << rangeText(ranges[size_t(i)]);
    }
    if (ranges.size() > 10) {
        parts << QCoreApplication::translate("Engine", "%1 more").arg(ranges.size() - 10);
    }
    return parts.join(QStringLiteral(", "));
}

// One cell of a leaf page as far as it could be read.
struct CellRead
{
    qsizetype offset = 0; // where the cell begins on its page; 0 when its pointer is bad
    qint64 rowid = 0;
    bool rowidRead = false;
    bool decoded = false;
    bool keep = false;
    bool shared = false; // its overflow pages are another row's too
    // A record that lies whole on its page is decoded once: where it is, and its fields in
    // the page's list of fields.
    bool onPage = false;
    qsizetype recordAt = 0;
    qsizetype recordSize = 0;
    size_t fieldsAt = 0;
    size_t fieldCount = 0;
};

void bindField(sqlite3_stmt* stmt, int param, QByteArrayView record, const Field& field,
               TextEncoding encoding)
{
    if (field.type == 0) {
        sqlite3_bind_null(stmt, param);
    } else if (field.type == 7) {
        sqlite3_bind_double(stmt, param, realValue(record, field));
    } else if (field.type < 12) {
        sqlite3_bind_int64(stmt, param, integerValue(record, field));
    } else if (field.type % 2 == 0) {
        sqlite3_bind_blob64(stmt, param, record.data() + field.at, sqlite3_uint64(field.length),
                            SQLITE_STATIC);
    } else {
        const unsigned char e = encoding == TextEncoding::Utf8      ? SQLITE_UTF8
                                : encoding == TextEncoding::Utf16le ? SQLITE_UTF16LE
                                                                    : SQLITE_UTF16BE;
        sqlite3_bind_text64(stmt, param, record.data() + field.at, sqlite3_uint64(field.length),
                            SQLITE_STATIC, e);
    }
}

// What a declared column type lets a stored value be, for telling which table a page is of.
enum class Affinity
{
    Integer,
    Text,
    Real,
    Any
};

Affinity affinityOf(const QString& declared)
{
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT"))) {
        return Affinity::Integer;
    }
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT"))) {
        return Affinity::Text;
    }
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
        type.contains(QLatin1String("DOUB"))) {
        return Affinity::Real;
    }
    return Affinity::Any;
}

bool fitsAffinity(Affinity affinity, quint64 type)
{
    const bool text = type >= 13 && type % 2 == 1;
    const bool number = type >= 1 && type <= 9;
    switch (affinity) {
    case Affinity::Integer:
    case Affinity::Real:
        return !text;
    case Affinity::Text:
        return !number;
    case Affinity::Any:
        break;
    }
    return true;
}

} // namespace

struct RowRecovery::Target
{
    PageScan::SchemaEntry entry;
    bool created = false;
    bool rowid = true;       // a table with row ids, else one kept in an index b-tree
    bool sequence = false;   // the table of key counters, applied at the end
    int width = 0;           // fields of a record
    int alias = -1;          // the field that stands for the row id, if any
    std::vector<int> params; // per field: its parameter, 0 when it is not inserted
    int rowidParam = 0;
    std::vector<Affinity> affinities;
    Statement insert;
    // Several rows in one statement, by row count; a row that breaks a rule is skipped there
    // and then inserted alone, which tells why (see copyBatch).
    QString batchHead;
    QString batchRow;
    int batchParams = 0; // parameters of one row
    std::map<int, Statement> batches;
    qint64 highest = lowestKey; // no row id above this one is in the table
    bool any = false;           // a row was inserted
    const PageScan::Tree* tree = nullptr;
    QList<Hole> holes;
    std::vector<bool> filled;               // per hole: a page found elsewhere lies in it
    std::vector<std::vector<Range>> placed; // per hole: the row ids of the pages found for it
    qint64 recovered = 0;
    std::vector<Range> lostCells;
    std::vector<Range> duplicates;
    std::vector<Range> shared; // rows left out: their overflow pages are another's too
    QStringList fieldNames;    // per record field, its column
    std::vector<std::pair<QString, std::unique_ptr<PageScan::IndexKeys>>> indexes;
    std::vector<Range> disagreeing; // rows copied that their index holds otherwise
    QStringList disagreeingIndexes;
    qint64 rejected = 0;
};

struct RowRecovery::Impl
{
    const PageFile& file;
    const PageScan::Layout& layout;
    sqlite3* fresh;
    RebuildGuard& guard;
    std::function<void(double)> tick;
    std::vector<std::unique_ptr<Target>> targets;
    QHash<QString, qint64> counters; // recovered key counters by table
    std::vector<quint32> lostAndFound;
    qint64 lostAndFoundRows = 0;
    qint64 lostAndFoundShared = 0; // rows of no known table left out for their overflow pages
    QString lostAndFoundName;
    std::vector<PageScan::PageState> state; // the layout's, with the overflow pages read here
    std::vector<quint32> overflow;
    quint32 pagesDone = 0;
    quint32 pagesTotal = 1;
    Payload payload;
    std::vector<Field> fields;
    std::vector<Field> leafFields; // of every record on the leaf readLeaf read last
    // Each overflow page belongs to one cell's chain, its leaf page and offset as one key; a
    // cell whose chain meets another's is damaged, and so is the other.
    QHash<quint32, quint64> chainOwner;
    QSet<quint64> sharedChains;
    struct Inserted
    {
        Target* target;
        qint64 rowid;
    };
    QHash<quint64, Inserted> insertedWithChain;
    bool lastShared = false;      // the last readPayload failed on a page of another's chain
    std::vector<bool> offsetSeen; // by offset on the page readCells reads, between its steps
    bool checkIndexes = false;

    Impl(const PageFile& f, const PageScan::Layout& l, sqlite3* db, RebuildGuard& g,
         std::function<void(double)> t)
        : file(f), layout(l), fresh(db), guard(g), tick(std::move(t)), state(l.state)
    {}

    static quint64 cellKey(const BtreePage& page, const Cell& cell)
    {
        return (quint64(page.number) << 16) | quint64(cell.at);
    }

    // Reads a cell's payload and claims its overflow pages for it. A chain that runs into a
    // page of the tree, of another cell's chain or of itself is not the cell's: both cells
    // are damaged, and the other, if it was copied already, is taken out again.
    bool readPayload(const BtreePage& page, const Cell& cell)
    {
        overflow.clear();
        lastShared = false;
        if (!payload.read(file, page, cell, &overflow)) {
            return false;
        }
        if (overflow.empty()) {
            return true;
        }
        const quint64 key = cellKey(page, cell);
        bool shared = sharedChains.contains(key);
        for (const quint32 n : overflow) {
            const auto owner = chainOwner.constFind(n);
            if (owner != chainOwner.constEnd()) {
                if (*owner != key) {
                    shared = true;
                    markShared(*owner);
                }
            } else if (n >= state.size() || (state[n] != PageScan::PageState::Unknown &&
                                             state[n] != PageScan::PageState::Free)) {
                shared = true;
            }
        }
        if (shared) {
            markShared(key);
            lastShared = true;
            return false;
        }
        for (const quint32 n : overflow) {
            chainOwner.insert(n, key);
            state[n] = PageScan::PageState::Overflow;
        }
        return true;
    }

    // Whether the overflow pages just read belong to no chain and no tree yet: a cell found
    // by a scan never takes another's pages from it.
    bool chainFree() const
    {
        for (const quint32 n : overflow) {
            if (chainOwner.contains(n) || n >= state.size() ||
                (state[n] != PageScan::PageState::Unknown &&
                 state[n] != PageScan::PageState::Free)) {
                return false;
            }
        }
        return true;
    }

    void markShared(quint64 key)
    {
        if (sharedChains.contains(key)) {
            return;
        }
        sharedChains.insert(key);
        const auto copied = insertedWithChain.constFind(key);
        if (copied == insertedWithChain.constEnd()) {
            return;
        }
        Target& target = *copied->target;
        Statement takeBack(fresh, QStringLiteral("DELETE FROM main.%1 WHERE rowid = ?1")
                                      .arg(quoteIdentifier(target.entry.name)));
        sqlite3_bind_int64(takeBack.get(), 1, copied->rowid);
        if (takeBack.step() == SQLITE_DONE && sqlite3_changes(fresh) == 1) {
            --target.recovered;
            target.shared.push_back({copied->rowid, copied->rowid});
        }
        insertedWithChain.remove(key);
    }

    void pageDone()
    {
        if (++pagesDone % 256 == 0 && tick) {
            tick(double(pagesDone) / double(pagesTotal));
        }
    }

    void describe(Target& target)
    {
        const QString name = quoteIdentifier(target.entry.name);
        struct Column
        {
            QString name, type;
            int pk, hidden;
        };
        std::vector<Column> columns;
        {
            Statement info(fresh, QStringLiteral("PRAGMA main.table_xinfo(%1)").arg(name));
            while (info.get() != nullptr && sqlite3_step(info.get()) == SQLITE_ROW) {
                const auto text = [&](int c) {
                    return QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(info.get(), c)));
                };
                columns.push_back({text(1), text(2), sqlite3_column_int(info.get(), 5),
                                   sqlite3_column_int(info.get(), 6)});
            }
        }
        target.rowid = target.tree == nullptr || target.tree->table;
        std::vector<int> order; // record field -> column
        if (target.rowid) {
            int keys = 0;
            for (int c = 0; c < int(columns.size()); ++c) {
                keys += columns[size_t(c)].pk > 0 ? 1 : 0;
                if (columns[size_t(c)].hidden != 2) { // virtual generated columns are not stored
                    order.push_back(c);
                }
            }
            for (int f = 0; f < int(order.size()); ++f) {
                const Column& column = columns[size_t(order[size_t(f)])];
                if (keys == 1 && column.pk == 1 &&
                    column.type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0) {
                    target.alias = f;
                }
            }
        } else {
            QString index;
            Statement list(fresh, QStringLiteral("PRAGMA main.index_list(%1)").arg(name));
            while (list.get() != nullptr && sqlite3_step(list.get()) == SQLITE_ROW) {
                if (qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 3)),
                            "pk") == 0) {
                    index = QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 1)));
                }
            }
            Statement xinfo(
                fresh, QStringLiteral("PRAGMA main.index_xinfo(%1)").arg(quoteIdentifier(index)));
            while (xinfo.get() != nullptr && sqlite3_step(xinfo.get()) == SQLITE_ROW) {
                const int cid = sqlite3_column_int(xinfo.get(), 1);
                if (cid >= 0 && cid < int(columns.size())) {
                    order.push_back(cid);
                }
            }
        }
        QStringList names;
        QStringList marks;
        for (const int c : order) {
            const Column& column = columns[size_t(c)];
            target.affinities.push_back(affinityOf(column.type));
            target.fieldNames << column.name;
            if (column.hidden != 0) {
                target.params.push_back(0); // generated: computed anew
                continue;
            }
            names << quoteIdentifier(column.name);
            marks << QStringLiteral("?");
            target.params.push_back(int(names.size()));
        }
        target.width = int(order.size());
        if (target.rowid && target.alias < 0) {
            names << QStringLiteral("rowid");
            marks << QStringLiteral("?");
            target.rowidParam = int(names.size());
        }
        if (!target.sequence && !names.isEmpty()) {
            const QString columnList = names.join(QLatin1Char(','));
            const QString row = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
            target.insert = Statement(
                fresh,
                QStringLiteral("INSERT INTO main.%1 (%2) VALUES %3").arg(name, columnList, row));
            int keys = 0;
            sqlite3_db_config(fresh, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &keys);
            if (target.rowid && keys == 0) {
                target.batchHead = QStringLiteral("INSERT OR IGNORE INTO main.%1 (%2) VALUES ")
                                       .arg(name, columnList);
                target.batchRow = row;
                target.batchParams = int(names.size());
            }
        }
    }

    // Reads the cells of a leaf and keeps those in their place: row ids rising within the
    // bounds the page's place allows. A cell whose row id breaks the order is a damaged cell,
    // unless it still fits between the others (cells whose order alone was swapped).
    // The cell at offset of the page, read and decoded as far as it goes.
    CellRead readAt(const BtreePage& page, qsizetype offset)
    {
        CellRead read;
        read.offset = offset;
        Cell cell;
        read.rowidRead = offset != 0 && readCellAt(page, offset, file.usable(), cell);
        read.rowid = cell.rowid;
        read.decoded =
            read.rowidRead && readPayload(page, cell) && decodeRecord(payload.bytes(), fields);
        read.shared = read.rowidRead && lastShared;
        const QByteArrayView record = payload.bytes();
        if (read.decoded && record.data() >= page.bytes.data() &&
            record.data() + record.size() <= page.bytes.data() + page.bytes.size()) {
            read.onPage = true;
            read.recordAt = record.data() - page.bytes.data();
            read.recordSize = record.size();
            read.fieldsAt = leafFields.size();
            read.fieldCount = fields.size();
            leafFields.insert(leafFields.end(), fields.begin(), fields.end());
        }
        return read;
    }

    // Whether a record found by a scan of the cell area has the shape of the page's rows: a
    // field count its other rows have (or the table's), each value of a type its column takes.
    bool shaped(const Target* target, const QSet<size_t>& counts) const
    {
        if (fields.empty() || !(counts.contains(fields.size()) ||
                                (target != nullptr && int(fields.size()) == target->width))) {
            return false;
        }
        if (target == nullptr) {
            return true;
        }
        if (int(fields.size()) > target->width) {
            return false;
        }
        for (size_t f = 0; f < fields.size(); ++f) {
            if (int(f) == target->alias ? fields[f].type != 0
                                        : !fitsAffinity(target->affinities[f], fields[f].type)) {
                return false;
            }
        }
        return true;
    }

    // The cells of a leaf, in the pointer array's order. Where pointers are bad or name no
    // cell, the bytes of the cell area that nothing else covers are searched for cells of the
    // page's shape, and what is found takes its place by row id. A bad pointer counts as a lost
    // cell only when bytes that no cell explains are left: a count one too high loses nothing.
    std::vector<CellRead> readCells(const BtreePage& page, const Target* target)
    {
        std::vector<CellRead> cells;
        cells.reserve(page.cells);
        leafFields.clear();
        offsetSeen.resize(65536);
        int bad = 0;
        for (quint32 i = 0; i < page.cells; ++i) {
            const qsizetype offset = cellOffset(page, i, file.usable());
            if (offset != 0 && offsetSeen[size_t(offset)]) {
                ++bad; // a second pointer to one cell
                continue;
            }
            offsetSeen[size_t(offset)] = true;
            cells.push_back(readAt(page, offset));
            bad += cells.back().decoded || cells.back().shared ? 0 : 1;
        }
        for (const CellRead& read : cells) {
            offsetSeen[size_t(read.offset)] = false;
        }
        if (bad == 0) {
            return cells;
        }
        const quint32 usable = file.usable();
        std::vector<qsizetype> starts;
        std::vector<qsizetype> sizes;
        QSet<size_t> counts;
        for (const CellRead& read : cells) {
            Cell cell;
            if ((read.decoded || read.shared) && readCellAt(page, read.offset, usable, cell)) {
                starts.push_back(read.offset);
                sizes.push_back(cellSize(page, cell, usable));
                counts.insert(read.fieldCount);
            }
        }
        const auto spans = unclaimedSpans(page, starts, sizes, usable);
        qsizetype left = 0;
        std::vector<CellRead> found;
        for (const auto& [from, to] : spans.value_or(decltype(spans)::value_type())) {
            qsizetype at = from;
            while (at < to) {
                Cell cell;
                // Tried first without claiming overflow pages: most places are no cell at all.
                overflow.clear();
                if (readCellAt(page, at, usable, cell) && cell.payloadSize > 0 &&
                    at + cellSize(page, cell, usable) <= to &&
                    payload.read(file, page, cell, &overflow) && chainFree() &&
                    decodeRecord(payload.bytes(), fields) && shaped(target, counts)) {
                    CellRead read = readAt(page, at);
                    if (read.decoded) {
                        found.push_back(read);
                        at += cellSize(page, cell, usable);
                        continue;
                    }
                }
                ++at;
                ++left;
            }
        }
        // What the scan found takes the place of a bad pointer: the cells stay in row id order.
        for (const CellRead& read : found) {
            auto place = std::find_if(cells.begin(), cells.end(), [&](const CellRead& c) {
                return c.decoded && c.rowid > read.rowid;
            });
            cells.insert(place, read);
        }
        // Bytes the header counts as fragments are no cell; where the free blocks cannot be
        // followed, nothing can be told, and every bad pointer stays a lost cell.
        const qsizetype fragments = quint8(page.bytes[PageFile::btreeHeaderAt(page.number) + 7]);
        const bool unexplained = !spans || left > std::min<qsizetype>(fragments, 60);
        size_t explained = unexplained ? found.size() : size_t(page.cells);
        std::vector<CellRead> kept;
        kept.reserve(cells.size());
        for (CellRead& read : cells) {
            if (!read.decoded && !read.shared && explained > 0) {
                --explained;
                continue;
            }
            kept.push_back(read);
        }
        return kept;
    }

    std::vector<CellRead> readLeaf(const BtreePage& page, qint64 low, qint64 high,
                                   const Target* target = nullptr)
    {
        std::vector<CellRead> cells = readCells(page, target);
        // The longest run of rising row ids within the bounds.
        std::vector<qsizetype> tails;
        std::vector<qsizetype> previous(cells.size(), -1);
        for (qsizetype i = 0; i < qsizetype(cells.size()); ++i) {
            const CellRead& c = cells[size_t(i)];
            if (!c.decoded || c.rowid <= low || c.rowid > high) {
                continue;
            }
            const auto at =
                std::lower_bound(tails.begin(), tails.end(), c.rowid,
                                 [&](qsizetype t, qint64 r) { return cells[size_t(t)].rowid < r; });
            previous[size_t(i)] = at == tails.begin() ? -1 : *(at - 1);
            if (at == tails.end()) {
                tails.push_back(i);
            } else {
                *at = i;
            }
        }
        if (tails.empty()) {
            return cells;
        }
        for (qsizetype i = tails.back(); i >= 0; i = previous[size_t(i)]) {
            cells[size_t(i)].keep = true;
        }
        if (qsizetype(tails.size()) == qsizetype(cells.size())) {
            return cells; // every cell in its place: the common case
        }
        QSet<qint64> kept;
        for (const CellRead& c : cells) {
            if (c.keep) {
                kept.insert(c.rowid);
            }
        }
        const qint64 first = std::find_if(cells.begin(), cells.end(), [](const CellRead& c) {
                                 return c.keep;
                             })->rowid;
        const qint64 last = cells[size_t(tails.back())].rowid;
        for (CellRead& c : cells) {
            if (c.decoded && !c.keep && c.rowid > first && c.rowid < last &&
                !kept.contains(c.rowid)) {
                c.keep = true;
                kept.insert(c.rowid);
            }
        }
        return cells;
    }

    // The lost cells of a page as row id ranges: a cell's own row id where it could be read
    // and lies between its kept neighbours, else the ids between those neighbours.
    static void lostCells(const std::vector<CellRead>& cells, qint64 low, qint64 high,
                          Target& target)
    {
        std::vector<Range>& out = target.lostCells;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i].keep) {
                continue;
            }
            if (cells[i].shared) {
                target.shared.push_back({cells[i].rowid, cells[i].rowid});
                continue;
            }
            qint64 before = low;
            qint64 after = above(high);
            for (size_t j = i; j-- > 0;) {
                if (cells[j].keep) {
                    before = cells[j].rowid;
                    break;
                }
            }
            for (size_t j = i + 1; j < cells.size(); ++j) {
                if (cells[j].keep) {
                    after = cells[j].rowid;
                    break;
                }
            }
            const qint64 from = before == lowestKey ? lowestKey : above(before);
            const qint64 to = std::max(from, after == highestKey ? highestKey : below(after));
            if (cells[i].rowidRead && cells[i].rowid >= from && cells[i].rowid <= to) {
                out.push_back({cells[i].rowid, cells[i].rowid});
            } else {
                out.push_back({from, to});
            }
        }
    }

    // Binds one row's values to the parameters after base; fields the record lacks are NULL,
    // so that no value of the last row bound stays.
    void bindRow(sqlite3_stmt* stmt, int base, const Target& target, QByteArrayView record,
                 const Field* row, size_t count, qint64 rowid) const
    {
        for (size_t f = 0; f < target.params.size(); ++f) {
            const int param = target.params[f];
            if (param == 0) {
                continue;
            }
            if (f < count) {
                bindField(stmt, base + param, record, row[f], layout.encoding);
            } else {
                sqlite3_bind_null(stmt, base + param);
            }
        }
        if (target.alias >= 0) {
            const auto alias = size_t(target.alias);
            if (alias >= count || row[alias].type == 0) {
                sqlite3_bind_int64(stmt, base + target.params[alias], rowid);
            }
        }
        if (target.rowidParam != 0) {
            sqlite3_bind_int64(stmt, base + target.rowidParam, rowid);
        }
    }

    void insertRow(Target& target, QByteArrayView record, qint64 rowid)
    {
        if (target.sequence) {
            if (fields.size() >= 2 && fields[0].type >= 13 && fields[1].type <= 9) {
                const QString name = textValue(record, fields[0], layout.encoding);
                counters[name] = std::max(counters.value(name, 0), integerValue(record, fields[1]));
                ++target.recovered;
            }
            return;
        }
        sqlite3_stmt* stmt = target.insert.get();
        bindRow(stmt, 0, target, record, fields.data(), fields.size(), rowid);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            ++target.recovered;
            noteInserted(target, sqlite3_last_insert_rowid(fresh));
        } else if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_ROWID) {
            target.duplicates.push_back({rowid, rowid});
        } else {
            ++target.rejected;
        }
        sqlite3_reset(stmt);
    }

    static void noteInserted(Target& target, qint64 rowid)
    {
        target.highest = target.any ? std::max(target.highest, rowid) : rowid;
        target.any = true;
    }

    // The multi-row insert for rows rows, prepared once.
    sqlite3_stmt* batchStatement(Target& target, int rows)
    {
        auto at = target.batches.find(rows);
        if (at == target.batches.end()) {
            QString sql = target.batchHead;
            sql.reserve(sql.size() + rows * (target.batchRow.size() + 1));
            for (int r = 0; r < rows; ++r) {
                sql += (r == 0 ? QString() : QStringLiteral(",")) + target.batchRow;
            }
            at = target.batches.emplace(rows, Statement(fresh, sql)).first;
        }
        return at->second.get();
    }

    // Inserts the cells listed, whose records lie on the page, with row ids rising above every
    // row id of the table, in statements of several rows each: one step per statement instead
    // of one per row. Row ids that follow on from the table's highest one are left for the
    // engine to hand out, which appends them without a search of the table; that each came out
    // as it was is checked afterwards. When a statement did not insert every row as it was (a
    // row broke one of the table's rules), the rows it inserted are taken out again, all of them
    // lying above the table's highest row id before it, and each row is inserted alone, counted
    // as a single insert counts it.
    void copyBatch(Target& target, const BtreePage& page, const std::vector<CellRead>& cells,
                   const std::vector<quint32>& batch)
    {
        const int most =
            std::max(1, std::min(64, sqlite3_limit(fresh, SQLITE_LIMIT_VARIABLE_NUMBER, -1) /
                                         std::max(1, target.batchParams)));
        const int keyParam =
            target.alias >= 0 ? target.params[size_t(target.alias)] : target.rowidParam;
        for (size_t start = 0; start < batch.size(); start += size_t(most)) {
            const int rows = int(std::min(batch.size() - start, size_t(most)));
            sqlite3_stmt* stmt = batchStatement(target, rows);
            if (stmt == nullptr) {
                for (int r = 0; r < rows; ++r) {
                    insertAlone(target, page, cells, batch[start + size_t(r)]);
                }
                continue;
            }
            // An empty table hands out 1 first.
            const qint64 before = target.any ? target.highest : 0;
            bool follows = keyParam != 0;
            for (int r = 0; r < rows; ++r) {
                const CellRead& read = cells[batch[start + size_t(r)]];
                const QByteArrayView record = page.bytes.sliced(read.recordAt, read.recordSize);
                bindRow(stmt, r * target.batchParams, target, record,
                        leafFields.data() + read.fieldsAt, read.fieldCount, read.rowid);
                follows = follows && read.rowid > before &&
                          quint64(read.rowid) - quint64(before) == quint64(r) + 1;
            }
            if (follows) {
                for (int r = 0; r < rows; ++r) {
                    sqlite3_bind_null(stmt, r * target.batchParams + keyParam);
                }
            }
            const int rc = sqlite3_step(stmt);
            const int changes = sqlite3_changes(fresh);
            sqlite3_reset(stmt);
            const qint64 last = cells[batch[start + size_t(rows) - 1]].rowid;
            if (rc == SQLITE_DONE && changes == rows &&
                (!follows || sqlite3_last_insert_rowid(fresh) == last)) {
                target.recovered += rows;
                noteInserted(target, last);
                continue;
            }
            Statement takeBack(fresh,
                               QStringLiteral("DELETE FROM main.%1 WHERE ?1 = 0 OR rowid > ?2")
                                   .arg(quoteIdentifier(target.entry.name)));
            sqlite3_bind_int(takeBack.get(), 1, target.any ? 1 : 0);
            sqlite3_bind_int64(takeBack.get(), 2, target.highest);
            if (takeBack.step() != SQLITE_DONE) {
                throw VelError::Error(
                    VelError::Number::DatabaseDamaged,
                    QCoreApplication::translate("Engine", "The rows of %1 could not be copied: %2")
                        .arg(target.entry.name, QString::fromUtf8(sqlite3_errmsg(fresh))));
            }
            for (int r = 0; r < rows; ++r) {
                insertAlone(target, page, cells, batch[start + size_t(r)]);
            }
        }
    }

    // One kept cell, inserted by a statement of its own.
    void insertAlone(Target& target, const BtreePage& page, const std::vector<CellRead>& cells,
                     quint32 i)
    {
        const CellRead& read = cells[i];
        QByteArrayView record;
        if (read.onPage) {
            const auto from = leafFields.begin() + std::ptrdiff_t(read.fieldsAt);
            fields.assign(from, from + std::ptrdiff_t(read.fieldCount));
            record = page.bytes.sliced(read.recordAt, read.recordSize);
        } else {
            // Read again: its chain may have met another's since.
            Cell cell;
            readCellAt(page, read.offset, file.usable(), cell);
            if (!readPayload(page, cell) || !decodeRecord(payload.bytes(), fields)) {
                target.shared.push_back({read.rowid, read.rowid});
                return;
            }
            record = payload.bytes();
        }
        if (int(fields.size()) > target.width) {
            target.lostCells.push_back({read.rowid, read.rowid});
            return;
        }
        const qint64 before = target.recovered;
        insertRow(target, record, read.rowid);
        if (!read.onPage && target.rowid && target.recovered > before) {
            Cell cell;
            readCellAt(page, read.offset, file.usable(), cell);
            insertedWithChain.insert(cellKey(page, cell),
                                     {&target, sqlite3_last_insert_rowid(fresh)});
        }
    }

    // Copies the kept cells of one leaf page, just read by readLeaf, into the target: runs of
    // cells that can go in together as a batch, the others one by one, in the page's order.
    void copyLeaf(Target& target, const BtreePage& page, const std::vector<CellRead>& cells)
    {
        std::vector<quint32> batch;
        const auto flush = [&] {
            if (!batch.empty()) {
                copyBatch(target, page, cells, batch);
                batch.clear();
            }
        };
        for (quint32 i = 0; i < quint32(cells.size()); ++i) {
            const CellRead& read = cells[i];
            if (!read.keep) {
                continue;
            }
            const bool rising = !batch.empty() ? read.rowid > cells[batch.back()].rowid
                                               : !target.any || read.rowid > target.highest;
            const bool aliasNull = target.alias < 0 || size_t(target.alias) >= read.fieldCount ||
                                   leafFields[read.fieldsAt + size_t(target.alias)].type == 0;
            const bool batched = !target.batchHead.isEmpty() && read.onPage && rising &&
                                 int(read.fieldCount) <= target.width && aliasNull;
            if (batched) {
                batch.push_back(i);
                continue;
            }
            flush();
            insertAlone(target, page, cells, i);
        }
        flush();
    }

    // A leaf that no b-tree reaches, summed up for telling whose it is.
    struct Found
    {
        quint32 page = 0;
        qint64 first = 0, last = 0;
        int fieldCount = 0;
        std::vector<quint64> sampleTypes; // serial types of a few rows, fieldCount each
    };

    std::optional<Found> summarise(quint32 number)
    {
        const auto page = btreePage(file, number);
        if (!page || page->type != TableLeaf) {
            return std::nullopt;
        }
        const std::vector<CellRead> cells = readLeaf(*page, lowestKey, highestKey);
        Found found;
        found.page = number;
        std::map<int, int> counts;
        bool any = false;
        for (const CellRead& read : cells) {
            if (!read.keep) {
                continue;
            }
            Cell cell;
            if (!readCellAt(*page, read.offset, file.usable(), cell) || !readPayload(*page, cell) ||
                !decodeRecord(payload.bytes(), fields)) {
                continue;
            }
            ++counts[int(fields.size())];
            if (!any || cell.rowid < found.first) {
                found.first = cell.rowid;
            }
            if (!any || cell.rowid > found.last) {
                found.last = cell.rowid;
            }
            any = true;
            if (found.sampleTypes.size() < 20 * 64) {
                for (const Field& f : fields) {
                    found.sampleTypes.push_back(f.type);
                }
                found.sampleTypes.push_back(~quint64(0)); // end of a row
            }
        }
        if (!any) {
            return std::nullopt;
        }
        found.fieldCount =
            std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
            })->first;
        return found;
    }

    // How badly a page's values fit a table's columns; nothing when they cannot be its rows.
    static std::optional<int> misfit(const Target& target, const Found& found)
    {
        if (!target.rowid || found.fieldCount > target.width || found.fieldCount == 0) {
            return std::nullopt;
        }
        int score = found.fieldCount == target.width ? 0 : 1000;
        int field = 0;
        for (const quint64 type : found.sampleTypes) {
            if (type == ~quint64(0)) {
                field = 0;
                continue;
            }
            // A sampled row may hold more fields than the page's usual count.
            if (size_t(field) >= target.affinities.size() ||
                (field == target.alias ? type != 0
                                       : !fitsAffinity(target.affinities[size_t(field)], type))) {
                ++score;
            }
            ++field;
        }
        return score;
    }

    // The hole of the target that the found page's row ids lie in.
    static int holeFor(const Target& target, const Found& found)
    {
        for (int h = 0; h < int(target.holes.size()); ++h) {
            const Hole& hole = target.holes[h];
            if (found.first > hole.low && found.last <= hole.high) {
                return h;
            }
        }
        return -1;
    }

    // The indexes of each table over plain columns, as the damaged file holds them.
    void readIndexes()
    {
        for (const auto& target : targets) {
            if (!target->created || !target->rowid || target->sequence) {
                continue;
            }
            for (const PageScan::SchemaEntry& entry : layout.schema) {
                if (entry.type != QLatin1String("index") ||
                    entry.table.compare(target->entry.name, Qt::CaseInsensitive) != 0) {
                    continue;
                }
                const auto tree = layout.trees.constFind(quint32(entry.root));
                const auto keyFields =
                    PageScan::IndexKeys::keyFields(entry.sql, target->fieldNames, target->alias);
                if (tree == layout.trees.constEnd() || tree->table || !keyFields) {
                    continue;
                }
                target->indexes.emplace_back(
                    entry.name, std::make_unique<PageScan::IndexKeys>(file, *tree, *keyFields));
            }
        }
    }

    // Notes the rows of a leaf about to be copied that an index holds otherwise.
    void compareWithIndexes(Target& target, const BtreePage& page,
                            const std::vector<CellRead>& cells)
    {
        for (const auto& [name, keys] : target.indexes) {
            for (const CellRead& read : cells) {
                if (!read.keep || !read.onPage) {
                    continue;
                }
                const auto from = leafFields.begin() + std::ptrdiff_t(read.fieldsAt);
                fields.assign(from, from + std::ptrdiff_t(read.fieldCount));
                if (!keys->agrees(read.rowid, page.bytes.sliced(read.recordAt, read.recordSize),
                                  fields)) {
                    target.disagreeing.push_back({read.rowid, read.rowid});
                    if (!target.disagreeingIndexes.contains(name)) {
                        target.disagreeingIndexes << name;
                    }
                }
            }
        }
    }

    void copyReached(std::vector<quint32>& found)
    {
        for (const auto& target : targets) {
            if (target->tree == nullptr) {
                target->holes.append(Hole{});
                continue;
            }
            target->holes = target->tree->holes;
            if (!target->rowid) {
                copyIndexTree(*target);
                continue;
            }
            for (const PageScan::Leaf& leaf : target->tree->leaves) {
                const auto page = btreePage(file, leaf.page);
                const std::vector<CellRead> cells =
                    readLeaf(*page, leaf.low, leaf.high, target.get());
                const auto kept = std::count_if(cells.begin(), cells.end(),
                                                [](const CellRead& c) { return c.keep; });
                const auto decoded = std::count_if(cells.begin(), cells.end(),
                                                   [](const CellRead& c) { return c.decoded; });
                if (kept * 2 < decoded) {
                    // Most rows belong elsewhere: the page is out of place, not its cells.
                    target->holes.append({leaf.low, leaf.high, leaf.page, true, false});
                    found.push_back(leaf.page);
                } else if (!target->created) {
                    lostAndFound.push_back(leaf.page);
                } else {
                    compareWithIndexes(*target, *page, cells);
                    copyLeaf(*target, *page, cells);
                    lostCells(cells, leaf.low, leaf.high, *target);
                }
                pageDone();
            }
        }
    }

    // A table without row ids: its rows are the records of its index b-tree's cells.
    void copyIndexTree(Target& target)
    {
        for (const quint32 number : target.tree->cellPages) {
            const auto page = btreePage(file, number);
            for (quint32 i = 0; i < page->cells; ++i) {
                Cell cell;
                if (!readCell(*page, i, file.usable(), cell) || !readPayload(*page, cell) ||
                    !decodeRecord(payload.bytes(), fields) || int(fields.size()) > target.width) {
                    target.lostCells.push_back({});
                    continue;
                }
                if (target.created) {
                    insertRow(target, payload.bytes(), 0);
                }
            }
            pageDone();
        }
    }

    void copyFound(const std::vector<quint32>& pages)
    {
        for (const quint32 number : pages) {
            const auto found = summarise(number);
            pageDone();
            if (!found) {
                continue;
            }
            Target* best = nullptr;
            int bestHole = -1;
            int bestScore = 0;
            bool tie = false;
            for (const auto& target : targets) {
                const int hole = holeFor(*target, *found);
                const auto score = hole >= 0 ? misfit(*target, *found) : std::nullopt;
                if (!score) {
                    continue;
                }
                if (best == nullptr || *score < bestScore) {
                    best = target.get();
                    bestHole = hole;
                    bestScore = *score;
                    tie = false;
                } else if (*score == bestScore) {
                    tie = true;
                }
            }
            if (best == nullptr || tie || !best->created) {
                // Rows of no table that can be told: kept aside, unless the page is most likely
                // a free page the damaged list of free pages no longer names.
                if (best != nullptr || !layout.schemaComplete || layout.freelistIntact) {
                    lostAndFound.push_back(number);
                }
                continue;
            }
            best->filled.resize(size_t(best->holes.size()));
            best->filled[size_t(bestHole)] = true;
            best->placed.resize(size_t(best->holes.size()));
            best->placed[size_t(bestHole)].push_back({found->first, found->last});
            const auto page = btreePage(file, number);
            const std::vector<CellRead> cells = readLeaf(*page, lowestKey, highestKey, best);
            compareWithIndexes(*best, *page, cells);
            copyLeaf(*best, *page, cells);
            lostCells(cells, lowestKey, highestKey, *best);
        }
    }

    void copyLostAndFound()
    {
        if (lostAndFound.empty()) {
            return;
        }
        int widest = 0;
        for (const quint32 number : lostAndFound) {
            const auto page = btreePage(file, number);
            for (quint32 i = 0; i < page->cells; ++i) {
                Cell cell;
                if (readCell(*page, i, file.usable(), cell) && readPayload(*page, cell) &&
                    decodeRecord(payload.bytes(), fields)) {
                    widest = std::max(widest, int(fields.size()));
                }
            }
        }
        QSet<QString> taken;
        for (const auto& target : targets) {
            taken.insert(target->entry.name.toLower());
        }
        lostAndFoundName = QStringLiteral("lost_and_found");
        for (int n = 2; taken.contains(lostAndFoundName); ++n) {
            lostAndFoundName = QStringLiteral("lost_and_found_%1").arg(n);
        }
        QStringList columns{QStringLiteral("page INTEGER"), QStringLiteral("row_id INTEGER")};
        QStringList marks{QStringLiteral("?"), QStringLiteral("?")};
        for (int i = 1; i <= widest; ++i) {
            columns << QStringLiteral("c%1").arg(i);
            marks << QStringLiteral("?");
        }
        PageScan::SchemaEntry entry{QStringLiteral("table"), lostAndFoundName, lostAndFoundName,
                                    QStringLiteral("CREATE TABLE %1 (%2)")
                                        .arg(lostAndFoundName, columns.join(QLatin1Char(','))),
                                    0};
        if (const QString failed = guard.create(entry); !failed.isEmpty()) {
            throw VelError::Error(VelError::Number::DatabaseDamaged, failed);
        }
        Statement insert(fresh, QStringLiteral("INSERT INTO main.%1 VALUES (%2)")
                                    .arg(lostAndFoundName, marks.join(QLatin1Char(','))));
        for (const quint32 number : lostAndFound) {
            const auto page = btreePage(file, number);
            for (quint32 i = 0; i < page->cells; ++i) {
                Cell cell;
                if (!readCell(*page, i, file.usable(), cell)) {
                    continue;
                }
                if (!readPayload(*page, cell) || !decodeRecord(payload.bytes(), fields)) {
                    lostAndFoundShared += lastShared ? 1 : 0;
                    continue;
                }
                sqlite3_bind_int64(insert.get(), 1, number);
                sqlite3_bind_int64(insert.get(), 2, cell.rowid);
                for (size_t f = 0; f < fields.size(); ++f) {
                    bindField(insert.get(), int(f) + 3, payload.bytes(), fields[f],
                              layout.encoding);
                }
                if (sqlite3_step(insert.get()) == SQLITE_DONE) {
                    ++lostAndFoundRows;
                }
                sqlite3_reset(insert.get());
                sqlite3_clear_bindings(insert.get());
            }
        }
    }

    // Key counters never go below what was recovered, so no key is handed out twice.
    void applyCounters()
    {
        Statement raise(fresh, QStringLiteral("UPDATE main.sqlite_sequence SET seq = max(seq, ?2) "
                                              "WHERE name = ?1"));
        Statement add(fresh, QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) SELECT "
                                            "?1, ?2 WHERE NOT EXISTS (SELECT 1 FROM "
                                            "main.sqlite_sequence WHERE name = ?1) AND EXISTS "
                                            "(SELECT 1 FROM main.sqlite_schema WHERE type = "
                                            "'table' AND name = ?1)"));
        if (raise.get() == nullptr || add.get() == nullptr) {
            return;
        }
        for (auto counter = counters.cbegin(); counter != counters.cend(); ++counter) {
            for (sqlite3_stmt* stmt : {raise.get(), add.get()}) {
                const QByteArray name = counter.key().toUtf8();
                sqlite3_bind_text(stmt, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(stmt, 2, counter.value());
                sqlite3_step(stmt);
                sqlite3_reset(stmt);
            }
        }
    }
};

RowRecovery::RowRecovery(const PageFile& file, const PageScan::Layout& layout, sqlite3* fresh,
                         RebuildGuard& guard, std::function<void(double)> tick)
    : m_d(std::make_unique<Impl>(file, layout, fresh, guard, std::move(tick)))
{}

RowRecovery::~RowRecovery() = default;

void RowRecovery::addTable(const PageScan::SchemaEntry& entry, bool created)
{
    auto target = std::make_unique<Target>();
    target->entry = entry;
    target->created = created;
    target->sequence =
        entry.name.compare(QLatin1String("sqlite_sequence"), Qt::CaseInsensitive) == 0;
    const auto tree = m_d->layout.trees.constFind(quint32(entry.root));
    target->tree = tree != m_d->layout.trees.constEnd() ? &*tree : nullptr;
    if (target->sequence) {
        target->width = 2;
        target->params = {0, 0};
        target->affinities = {Affinity::Any, Affinity::Any};
    } else if (created) {
        m_d->describe(*target);
    } else {
        target->rowid = target->tree == nullptr || target->tree->table;
    }
    m_d->targets.push_back(std::move(target));
}

void RowRecovery::compareWithIndexes()
{
    m_d->checkIndexes = true;
}

void RowRecovery::run()
{
    std::vector<quint32> found = m_d->layout.unreachedLeaves;
    m_d->pagesTotal = std::max<quint32>(1, m_d->file.pageCount());
    if (m_d->checkIndexes) {
        m_d->readIndexes();
    }
    m_d->copyReached(found);
    m_d->copyFound(found);
    m_d->copyLostAndFound();
    m_d->applyCounters();
}

QList<QPair<QString, qint64>> RowRecovery::recovered() const
{
    QList<QPair<QString, qint64>> counts;
    for (const auto& target : m_d->targets) {
        if (target->created && !target->sequence) {
            counts.append({target->entry.name, target->recovered});
        }
    }
    if (m_d->lostAndFoundRows > 0) {
        counts.append({m_d->lostAndFoundName, m_d->lostAndFoundRows});
    }
    return counts;
}

QStringList RowRecovery::lost() const
{
    QStringList lines;
    const bool pagesMissing =
        PageScan::unexplainedPages(m_d->state, m_d->layout.trees, m_d->layout.freeLost) > 0 ||
        m_d->file.truncated();
    for (const auto& target : m_d->targets) {
        const QString& name = target->entry.name;
        if (target->sequence || !target->created) {
            continue;
        }
        if (!target->lostCells.empty()) {
            if (target->rowid) {
                lines << QCoreApplication::translate("Engine",
                                                     "%1: %2 rows could not be read (%3).")
                             .arg(name)
                             .arg(target->lostCells.size())
                             .arg(rangesText(target->lostCells));
            } else {
                lines << QCoreApplication::translate("Engine", "%1: %2 rows could not be read.")
                             .arg(name)
                             .arg(target->lostCells.size());
            }
        }
        std::vector<Range> unread;
        std::vector<Range> mayMiss;
        for (int h = 0; h < target->holes.size(); ++h) {
            const Hole& hole = target->holes[h];
            if (hole.low >= hole.high) {
                continue; // no row id fits between its bounds
            }
            const Range range{hole.low == lowestKey ? lowestKey : above(hole.low), hole.high};
            const bool filled = size_t(h) < target->filled.size() && target->filled[size_t(h)];
            if (!filled) {
                unread.push_back(range);
            } else if (!hole.leafLevel && pagesMissing) {
                // Only the row ids between the pages found for it can be missing.
                std::vector<Range> spans = target->placed[size_t(h)];
                std::sort(spans.begin(), spans.end(),
                          [](const Range& a, const Range& b) { return a.from < b.from; });
                qint64 next = range.from; // the lowest row id no page found covers
                bool covered = false;     // up to the highest row id
                for (const Range& span : spans) {
                    if (span.from > next) {
                        mayMiss.push_back({next, below(span.from)});
                    }
                    if (span.to == highestKey) {
                        covered = true;
                        break;
                    }
                    next = std::max(next, above(span.to));
                }
                if (!covered && next <= range.to) {
                    mayMiss.push_back({next, range.to});
                }
            }
        }
        if (!target->rowid && !unread.empty()) {
            lines << QCoreApplication::translate("Engine",
                                                 "%1: some of its rows could not be read.")
                         .arg(name);
        } else if (!unread.empty() && target->recovered == 0) {
            lines << QCoreApplication::translate("Engine", "%1: no rows could be read.").arg(name);
        } else if (!unread.empty()) {
            lines << QCoreApplication::translate("Engine",
                                                 "%1: the rows with %2 could not be read.")
                         .arg(name, rangesText(unread));
        }
        if (!mayMiss.empty()) {
            lines << QCoreApplication::translate(
                         "Engine", "%1: rows with %2 may be missing: part of the file could not "
                                   "be read.")
                         .arg(name, rangesText(mayMiss));
        }
        if (!target->shared.empty()) {
            lines << QCoreApplication::translate(
                         "Engine", "%1: %2 rows whose long values ran into pages of another row "
                                   "or of the file's structure were left out (%3).")
                         .arg(name)
                         .arg(target->shared.size())
                         .arg(rangesText(target->shared));
        }
        if (!target->disagreeing.empty()) {
            lines << QStringLiteral("%1: %2 rows (%3) were kept, but %4 other values for them: the "
                                    "pages they were on may come from another file.")
                         .arg(name)
                         .arg(target->disagreeing.size())
                         .arg(
                             rangesText(target->disagreeing),
                             target->disagreeingIndexes.size() == 1
                                 ? QStringLiteral("the index %1 holds")
                                       .arg(target->disagreeingIndexes.first())
                                 : QStringLiteral("the indexes %1 hold")
                                       .arg(target->disagreeingIndexes.join(QStringLiteral(", "))));
        }
        if (!target->duplicates.empty()) {
            lines << QCoreApplication::translate(
                         "Engine", "%1: %2 rows found a second time under the same row id were "
                                   "left out (%3).")
                         .arg(name)
                         .arg(target->duplicates.size())
                         .arg(rangesText(target->duplicates));
        }
        if (target->rejected > 0) {
            lines << QCoreApplication::translate(
                         "Engine", "%1: %2 rows were read but broke its rules and were left out.")
                         .arg(name)
                         .arg(target->rejected);
        }
    }
    if (m_d->lostAndFoundRows > 0) {
        lines << QCoreApplication::translate(
                     "Engine", "%1 rows whose table could not be told were put in the table %2, "
                               "each with the page it was found on.")
                     .arg(m_d->lostAndFoundRows)
                     .arg(m_d->lostAndFoundName);
    }
    if (m_d->lostAndFoundShared > 0) {
        lines << QStringLiteral("%1 rows whose table could not be told were left out: their long "
                                "values ran into pages of another row or of the file's structure.")
                     .arg(m_d->lostAndFoundShared);
    }
    return lines;
}

} // namespace Engine
