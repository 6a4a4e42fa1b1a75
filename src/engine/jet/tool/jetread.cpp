// halvoren-jetread: reads a Jet / ACE database file with libmdb and writes its user tables, their
// columns, keys and rows to stdout in the JetStream format. It runs as a child process of the
// program, so that a damaged or hostile file can only ever break this process.
//
//     halvoren-jetread [--schema] FILE
//
// Exit status 0 after the End record; 2 after a Failure record; anything else is a crash.

#include <glib.h> // mdbtools.h includes it inside extern "C"

#include <mdbtools.h>

#include "engine/jet/JetStream.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace JetStream;

// One record at a time: the payload is built, then written with its tag and length.
class Writer
{
public:
    void begin(Tag tag)
    {
        m_tag = tag;
        m_payload.clear();
    }
    void u8(std::uint8_t value) { m_payload.push_back(static_cast<char>(value)); }
    void u32(std::uint32_t value) { put(&value, 4); }
    void i32(std::int32_t value) { put(&value, 4); }
    void i64(std::int64_t value) { put(&value, 8); }
    void u64(std::uint64_t value) { put(&value, 8); }
    void f64(double value) { put(&value, 8); }
    void bytes(const void* data, std::size_t size)
    {
        u32(static_cast<std::uint32_t>(size));
        put(data, size);
    }
    void str(const char* text) { bytes(text, text != nullptr ? std::strlen(text) : 0); }
    void end()
    {
        const auto size = static_cast<std::uint32_t>(m_payload.size());
        std::fputc(m_tag, stdout);
        std::fwrite(&size, 4, 1, stdout);
        std::fwrite(m_payload.data(), 1, m_payload.size(), stdout);
    }

private:
    // The stream is little-endian, as every machine this runs on.
    void put(const void* data, std::size_t size)
    {
        m_payload.append(static_cast<const char*>(data), size);
    }

    Tag m_tag = End;
    std::string m_payload;
};

[[noreturn]] void fail(Writer& out, const char* message)
{
    out.begin(Failure);
    out.str(message);
    out.end();
    std::fflush(stdout);
    std::exit(2);
}

struct GFree
{
    void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

struct CFree
{
    void operator()(void* p) const { std::free(p); }
};

struct TableDef
{
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};

struct Handle
{
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};

// The library leaves a file it cannot parse in states that can loop or eat memory; the program
// kills this process on time, and these limits keep a runaway from taking the machine with it.
void limitResources()
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlim_t memory = rlim_t{4} << 30;
    const rlimit address{memory, memory};
    setrlimit(RLIMIT_AS, &address);
}

void writeColumns(Writer& out, MdbTableDef* table)
{
    out.u32(table->num_cols);
    for (unsigned int i = 0; i < table->num_cols; ++i) {
        const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        out.str(col->name);
        out.u8(static_cast<std::uint8_t>(col->col_type));
        out.i32(col->col_size);
        out.u8(static_cast<std::uint8_t>(col->col_prec));
        out.u8(static_cast<std::uint8_t>(col->col_scale));
        std::uint8_t flags = 0;
        if (col->is_long_auto != 0) {
            flags |= AutoNumber;
        }
        if (col->is_uuid_auto != 0) {
            flags |= AutoGuid;
        }
        out.u8(flags);
    }
}

bool indexIsUsable(const MdbIndex* idx, unsigned int columns)
{
    // Type 2 entries are the far side of relationships, not indexes of this table.
    if (idx->index_type == 2 || idx->num_keys == 0 || idx->num_keys > MDB_MAX_IDX_COLS) {
        return false;
    }
    for (unsigned int k = 0; k < idx->num_keys; ++k) {
        if (idx->key_col_num[k] < 1 || static_cast<unsigned int>(idx->key_col_num[k]) > columns) {
            return false;
        }
    }
    return true;
}

void writeIndexes(Writer& out, MdbTableDef* table)
{
    std::vector<const MdbIndex*> usable;
    if (table->indices != nullptr) {
        for (unsigned int i = 0; i < table->indices->len; ++i) {
            const auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(table->indices, i));
            if (indexIsUsable(idx, table->num_cols)) {
                usable.push_back(idx);
            }
        }
    }
    out.u32(static_cast<std::uint32_t>(usable.size()));
    for (const MdbIndex* idx : usable) {
        out.str(idx->name);
        out.u8(idx->index_type == 1 ? 1 : 0);
        out.u8((idx->flags & MDB_IDX_UNIQUE) != 0 || idx->index_type == 1 ? 1 : 0);
        out.u32(idx->num_keys);
        for (unsigned int k = 0; k < idx->num_keys; ++k) {
            out.u32(static_cast<std::uint32_t>(idx->key_col_num[k] - 1));
            out.u8(idx->key_col_order[k] == MDB_DESC ? 1 : 0);
        }
    }
}

void writeText(Writer& out, Cell kind, char* text)
{
    const GText owned(text);
    out.u8(kind);
    out.str(owned.get());
}

// The length a memo or OLE value's 12-byte header gives, flags masked off.
std::size_t longValueLength(const unsigned char* page, int start, int size)
{
    if (size < MDB_MEMO_OVERHEAD) {
        return 0;
    }
    return static_cast<std::size_t>(mdb_get_int32(const_cast<unsigned char*>(page), start)) &
           0x3fffffffU;
}

// One cell of the row that libmdb has just cracked into fields.
void writeCell(Writer& out, MdbHandle* mdb, MdbColumn* col, const MdbField& field)
{
    const unsigned char* page = mdb->pg_buf;
    const int start = field.start;
    const int size = field.siz;
    if (col->col_type == MDB_BOOL) {
        // A boolean lives in the null mask: "null" is false.
        out.u8(Boolean);
        out.u8(field.is_null != 0 ? 0 : 1);
        return;
    }
    if (field.is_null != 0) {
        out.u8(Null);
        return;
    }
    // Offsets come from the file: nothing is read past the page that holds the row.
    const int pageSize = static_cast<int>(mdb->fmt->pg_size);
    const auto fits = [&](int need) {
        return start >= 0 && size >= need && start <= pageSize && size <= pageSize - start;
    };
    switch (col->col_type) {
    case MDB_BYTE:
        if (!fits(1)) {
            break;
        }
        out.u8(Integer);
        out.i64(mdb_get_byte(mdb->pg_buf, start));
        return;
    case MDB_INT:
        if (!fits(2)) {
            break;
        }
        out.u8(Integer);
        out.i64(static_cast<std::int16_t>(mdb_get_int16(mdb->pg_buf, start)));
        return;
    case MDB_LONGINT:
    case MDB_COMPLEX:
        if (!fits(4)) {
            break;
        }
        out.u8(Integer);
        out.i64(static_cast<std::int32_t>(mdb_get_int32(mdb->pg_buf, start)));
        return;
    case MDB_FLOAT:
        if (!fits(4)) {
            break;
        }
        out.u8(Real);
        out.f64(static_cast<double>(mdb_get_single(mdb->pg_buf, start)));
        return;
    case MDB_DOUBLE:
        if (!fits(8)) {
            break;
        }
        out.u8(Real);
        out.f64(mdb_get_double(mdb->pg_buf, start));
        return;
    case MDB_DATETIME:
        // The raw value: the library's own text form is wrong before 1899 and in 9999.
        if (!fits(8)) {
            break;
        }
        out.u8(Date);
        out.f64(mdb_get_double(mdb->pg_buf, start));
        return;
    case MDB_MONEY:
        if (!fits(8)) {
            break;
        }
        writeText(out, Decimal, mdb_money_to_string(mdb, start));
        return;
    case MDB_NUMERIC:
        if (!fits(17)) {
            break;
        }
        writeText(out, Decimal, mdb_numeric_to_string(mdb, start, col->col_scale, col->col_prec));
        return;
    case MDB_REPID:
        if (!fits(16)) {
            break;
        }
        writeText(out, Guid, mdb_uuid_to_string(mdb->pg_buf, start));
        return;
    case MDB_TEXT:
    case MDB_MEMO:
        if (!fits(0)) {
            break;
        }
        {
            GText text(mdb_col_to_string(mdb, mdb->pg_buf, start, col->col_type, size));
            // The library answers "" for a long text whose pages it cannot find.
            if (col->col_type == MDB_MEMO && longValueLength(page, start, size) > 0 &&
                (!text || text.get()[0] == '\0')) {
                fail(out, "a long text in one of its tables could not be read");
            }
            out.u8(Text);
            out.str(text.get());
            return;
        }
    case MDB_BINARY:
        if (!fits(0)) {
            break;
        }
        out.u8(Blob);
        out.bytes(page + start, static_cast<std::size_t>(size));
        return;
    case MDB_OLE: {
        if (!fits(0)) {
            break;
        }
        if (size < MDB_MEMO_OVERHEAD || col->bind_ptr == nullptr) {
            out.u8(Blob);
            out.bytes(nullptr, 0);
            return;
        }
        std::size_t length = 0;
        const std::unique_ptr<void, CFree> data(mdb_ole_read_full(mdb, col, &length));
        if (!data || length != longValueLength(page, start, size)) {
            fail(out, "an OLE object in one of its tables could not be read");
        }
        out.u8(Blob);
        out.bytes(data.get(), data ? length : 0);
        return;
    }
    default:
        break;
    }
    out.u8(Null);
}

// Where the current row of table lies on the page in mdb->pg_buf, as mdb_read_row found it.
bool crackCurrentRow(MdbTableDef* table, std::vector<MdbField>& fields)
{
    MdbHandle* mdb = table->entry->mdb;
    int start = 0;
    size_t size = 0;
    if (table->cur_row == 0 ||
        mdb_find_row(mdb, static_cast<int>(table->cur_row) - 1, &start, &size) != 0) {
        return false;
    }
    start &= 0x1fff;
    return mdb_crack_row(table, start, size, fields.data()) >= 0;
}

void writeRows(Writer& out, MdbHandle* mdb, MdbTableDef* table)
{
    // Only OLE columns are bound: libmdb copies their 12-byte header into the buffer, which
    // mdb_ole_read_full then reuses for each page of the value. Everything else is read from
    // the cracked row directly, which tells an empty text from a null one.
    std::vector<std::vector<char>> buffers;
    for (unsigned int i = 0; i < table->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        if (col->col_type == MDB_OLE) {
            buffers.emplace_back(std::size_t{64} * 1024);
            mdb_bind_column(table, static_cast<int>(i) + 1, buffers.back().data(), nullptr);
        }
    }
    std::vector<MdbField> fields(table->num_cols);
    std::uint64_t rows = 0;
    mdb_rewind_table(table);
    while (mdb_fetch_row(table) != 0) {
        if (!crackCurrentRow(table, fields)) {
            fail(out, "a row could not be read");
        }
        out.begin(Row);
        out.u32(table->num_cols);
        std::vector<const MdbField*> byColumn(table->num_cols, nullptr);
        for (unsigned int i = 0; i < table->num_cols; ++i) {
            const int colnum = fields[i].colnum;
            if (colnum >= 0 && static_cast<unsigned int>(colnum) < table->num_cols) {
                byColumn[static_cast<unsigned int>(colnum)] = &fields[i];
            }
        }
        for (unsigned int i = 0; i < table->num_cols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            if (byColumn[i] == nullptr) {
                out.u8(Null);
            } else {
                writeCell(out, mdb, col, *byColumn[i]);
            }
        }
        out.end();
        ++rows;
    }
    // The table definition keeps its row count: another number of rows read means pages lost
    // or rows the library cannot read (calculated columns among them), which must not pass for
    // a complete table. The other tables are still read.
    if (rows != table->num_rows) {
        out.begin(Unreadable);
        out.str("its rows could not all be read");
        out.end();
        return;
    }
    out.begin(TableEnd);
    out.u64(rows);
    out.end();
}

// The catalog is the table MSysObjects on page 2; a catalog that lost rows would silently drop
// whole tables.
bool catalogIsComplete(MdbHandle* mdb)
{
    MdbCatalogEntry objects{};
    objects.mdb = mdb;
    objects.object_type = MDB_TABLE;
    objects.table_pg = 2;
    std::snprintf(objects.object_name, sizeof objects.object_name, "%s", "MSysObjects");
    const std::unique_ptr<MdbTableDef, TableDef> table(mdb_read_table(&objects));
    return table && table->num_rows == mdb->num_catalog;
}

// The hidden table that holds the contents of an attachment, multi-value or version-history
// column of a user table: "f_", 32 hexadecimal digits, "_" and the column's name (perhaps cut
// short). One of its columns names the user table and the whole column name
// ("Table1_attach-data"): that is the name it is written under. Empty when the entry is no
// such table.
std::string complexContentsName(MdbCatalogEntry* entry, const std::vector<std::string>& users)
{
    const std::string name = entry->object_name;
    if (entry->object_type != MDB_TABLE || name.size() < 36 || name.compare(0, 2, "f_") != 0 ||
        name[34] != '_') {
        return {};
    }
    for (std::size_t i = 2; i < 34; ++i) {
        if (std::isxdigit(static_cast<unsigned char>(name[i])) == 0) {
            return {};
        }
    }
    const std::string column = name.substr(35);
    const std::unique_ptr<MdbTableDef, TableDef> table(mdb_read_table(entry));
    if (!table || mdb_read_columns(table.get()) == nullptr) {
        return {};
    }
    for (unsigned int i = 0; i < table->num_cols; ++i) {
        const std::string link =
            static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i))->name;
        for (const std::string& user : users) {
            const std::string start = user + "_" + column;
            if (link.compare(0, start.size(), start) == 0) {
                return link;
            }
        }
    }
    return {};
}

void writeTable(Writer& out, MdbHandle* mdb, MdbCatalogEntry* entry, const char* name,
                bool schemaOnly)
{
    const std::unique_ptr<MdbTableDef, TableDef> table(mdb_read_table(entry));
    if (!table || mdb_read_columns(table.get()) == nullptr) {
        fail(out, "one of its tables could not be read");
    }
    mdb_read_indices(table.get());
    out.begin(Table);
    out.str(name);
    writeColumns(out, table.get());
    writeIndexes(out, table.get());
    out.end();
    if (!schemaOnly) {
        writeRows(out, mdb, table.get());
    } else {
        out.begin(TableEnd);
        out.u64(0);
        out.end();
    }
}

} // namespace

int main(int argc, char** argv)
{
    limitResources();
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    bool schemaOnly = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--schema") == 0) {
            schemaOnly = true;
        } else {
            path = argv[i];
        }
    }
    Writer out;
    if (path == nullptr) {
        fail(out, "no file was named");
    }
    const std::unique_ptr<MdbHandle, Handle> mdb(mdb_open(path, MDB_NOFLAGS));
    if (!mdb) {
        fail(out, "the file is not a database of this format or is damaged");
    }
    // A file cut short loses the pages its tables point to.
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0 ||
        std::ftell(file) % mdb->fmt->pg_size != 0) {
        if (file != nullptr) {
            std::fclose(file);
        }
        fail(out, "the file is incomplete");
    }
    std::fclose(file);
    // Long memo texts must not be cut at the library's default of 16 KiB.
    mdb_set_bind_size(mdb.get(), std::size_t{1} << 20);

    out.begin(Header);
    for (const char c : kMagic) {
        out.u8(static_cast<std::uint8_t>(c));
    }
    out.u8(static_cast<std::uint8_t>(mdb->f->jet_version));
    out.end();

    if (mdb_read_catalog(mdb.get(), MDB_ANY) == nullptr || !catalogIsComplete(mdb.get())) {
        fail(out, "its list of tables could not be read");
    }
    // The user tables, then the contents of attachment, multi-value and version-history columns
    // after the tables whose rows refer to them; counted first, so that the reading program can
    // show its progress from this one run.
    std::vector<std::pair<MdbCatalogEntry*, std::string>> tables;
    std::vector<std::string> users;
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE || mdb_is_user_table(entry) == 0) {
            continue;
        }
        users.emplace_back(entry->object_name);
        tables.emplace_back(entry, entry->object_name);
    }
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (mdb_is_user_table(entry) != 0) {
            continue;
        }
        std::string name = complexContentsName(entry, users);
        if (!name.empty()) {
            tables.emplace_back(entry, std::move(name));
        }
    }
    out.begin(TableCount);
    out.u32(static_cast<std::uint32_t>(tables.size()));
    out.end();
    for (const auto& [entry, name] : tables) {
        writeTable(out, mdb.get(), entry, name.c_str(), schemaOnly);
    }
    out.begin(End);
    out.end();
    return std::fflush(stdout) == 0 ? 0 : 3;
}
