#include "engine/OpenTable.h"

#include "engine/rows/ResultSet.h"
#include "engine/server/Links.h"
#include "engine/server/ServerSource.h"

namespace Engine {

std::unique_ptr<RowSource> openTable(const QString& path, const QString& table,
                                     const QStringList& fields)
{
    // A name the file links to a server table is served from there.
    if (const std::optional<Links::Link> link = Links::find(path, table)) {
        return std::make_unique<Server::ServerSource>(*link, fields);
    }
    return std::make_unique<ResultSet>(path, table, fields);
}

bool linkedToServer(const QString& path, const QString& table)
{
    return Links::find(path, table).has_value();
}

} // namespace Engine
