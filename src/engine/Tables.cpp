/*
 * Answers what a database file offers to open, how many rows its tables hold and how those rows
 * can be found again. Each public function opens the database for itself and lets it go before
 * returning, so no state passes between them. listTables reads the schema, closes the database,
 * then lays the links over what it found and sorts the result. It shares one counting helper with
 * countRows.
 */
#include "engine/Tables.h"

#include "engine/files/Engine.h"
#include "engine/server/Links.h"
#include "engine/sqlite/Errors.h"
#include "engine/sqlite/Statement.h"

#include <sqlite3.h>

#include <algorithm>

namespace Engine {

namespace {

// Kept by the program in the user's file; nothing to browse.
bool bookkeeping(const QString& name)
{
    return name.compare(Links::tableName, Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("HalvorenChanges"), Qt::CaseInsensitive) == 0;
}

// The table's rows; -1 when it is gone. count(*) reads the table's smallest index.
qint64 count(const Database& db, const QString& table)
{
    // A table name cannot be bound as a parameter, so it goes into the text quoted.
    Statement statement(db.handle(),
                        QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(table)));
    // A failed prepare becomes -1 instead of an error, so one missing table does not end the count
    // of the others.
    if (!statement.ok()) {
        return -1;
    }
    return statement.stepRow(db.path()) ? statement.columnInt64(0) : -1;
}

} // namespace

std::vector<TableEntry> listTables(const QString& path, const Progress& progress)
{
    std::vector<TableEntry> entries;
    {
        const std::unique_ptr<Database> db = OpenDatabase(path);
        // Comes before the first handle(), which for a Jet file goes to the same source but passes
        // no progress.
        db->convertForReading(progress);
        // The escape makes the underscore literal; as a wildcard it would also hide a table named
        // sqlites.
        Statement list = Statement::prepare(
            db->handle(),
            QStringLiteral("SELECT name, type FROM sqlite_schema WHERE type IN ('table', 'view') "
                           "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"),
            db->path());
        while (list.step() == SQLITE_ROW) {
            const QString name = list.columnText(0);
            if (bookkeeping(name)) {
                continue;
            }
            const bool view = list.columnText(1) == QLatin1String("view");
            entries.push_back(
                {name, view ? TableEntry::Kind::View : TableEntry::Kind::Table, -1, false, {}, {}});
        }
        if (db->format() == FileFormat::Jet) {
            for (TableEntry& entry : entries) {
                if (entry.kind == TableEntry::Kind::Table) {
                    entry.rows = count(*db, entry.name);
                }
            }
        }
    }
    for (const Links::Link& link : Links::links(path)) {
        // A link "orders" over a local "Orders" leaves one entry, spelled "Orders", of kind Linked
        // and with rows back at -1.
        const auto local = std::find_if(entries.begin(), entries.end(), [&](const TableEntry& e) {
            return e.name.compare(link.localName, Qt::CaseInsensitive) == 0;
        });
        TableEntry linked{link.localName, TableEntry::Kind::Linked, -1,
                          false,          link.connection,          link.remoteTable};
        if (local != entries.end()) {
            // The link wins, as it does when the table is opened.
            linked.name = local->name;
            *local = std::move(linked);
        } else {
            entries.push_back(std::move(linked));
        }
    }
    std::sort(entries.begin(), entries.end(), [](const TableEntry& a, const TableEntry& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return entries;
}

std::vector<qint64> countRows(const QString& path, const QStringList& tables,
                              const std::function<void()>& checkpoint)
{
    const std::unique_ptr<Database> db = OpenDatabase(path);
    std::vector<qint64> rows;
    rows.reserve(static_cast<std::size_t>(tables.size()));
    for (const QString& table : tables) {
        if (checkpoint) {
            checkpoint();
        }
        // Every name adds one value, so rows[i] belongs to tables[i] even when a table is gone.
        rows.push_back(count(*db, table));
    }
    return rows;
}

RowKeys rowKeys(const QString& path, const QString& table)
{
    const std::unique_ptr<Database> db = OpenDatabase(path);
    Statement kind = Statement::prepare(
        db->handle(),
        QStringLiteral("SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1 "
                       "COLLATE NOCASE"),
        db->path());
    kind.bindText(1, table.toUtf8());
    if (kind.step() != SQLITE_ROW) {
        return RowKeys::RowIds;
    }
    // Tested before wr, which is 0 for a view too and would make it look like a table with row
    // ids.
    if (kind.columnText(0) == QLatin1String("view")) {
        return RowKeys::None;
    }
    return kind.columnInt64(1) != 0 ? RowKeys::PrimaryKey : RowKeys::RowIds;
}

} // namespace Engine
