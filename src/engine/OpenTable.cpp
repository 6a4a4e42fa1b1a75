#include "engine/OpenTable.h"

#include "base/Error.h"
#include "engine/Tables.h"
#include "engine/rows/OrderedRows.h"
#include "engine/rows/ResultSet.h"
#include "engine/server/Links.h"
#include "engine/server/ServerSource.h"
#include "engine/sqlite/Errors.h"
#include "engine/sqlite/FileFormat.h"

#include <QCoreApplication>

namespace Engine {

std::unique_ptr<RowSource> openTable(const QString& path, const QString& table,
                                     const QStringList& fields, const Progress& progress)
{
    // A name the file links to a server table is served from there.
    if (const std::optional<Links::Link> link = Links::find(path, table)) {
        return std::make_unique<Server::ServerSource>(*link, fields);
    }
    return std::make_unique<ResultSet>(path, table, fields, progress);
}

bool linkedToServer(const QString& path, const QString& table)
{
    return Links::find(path, table).has_value();
}

std::unique_ptr<RowSource> openAnyTable(const QString& path, const QString& table,
                                        const Progress& progress)
{
    // Another tool may make one; the engine's own questions about a table cannot name it.
    if (table.isEmpty()) {
        throw VelError::Error(VelError::Number::TableNotFound,
                              QCoreApplication::translate(
                                  "Engine", "A table of the database %1 has an empty name: it "
                                            "cannot be opened here. Rename it with another tool.")
                                  .arg(quotedPath(path)));
    }
    // Rows without row ids are held by their position instead.
    if (!Links::find(path, table) && detectFormat(path) == FileFormat::SQLite &&
        rowKeys(path, table) != RowKeys::RowIds) {
        return std::make_unique<OrderedRows>(path, table, QStringList());
    }
    return openTable(path, table, {}, progress);
}

} // namespace Engine
