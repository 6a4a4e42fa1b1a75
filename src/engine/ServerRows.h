#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace Engine {

// How many rows a table on a server holds, as far as the server can say without reading it.
struct ServerRows
{
    qint64 rows = -1;      // -1: the server cannot say (no such table, or not the user's to read)
    bool estimated = true; // the server's estimate; false for a small table counted exactly
};

// The rows of each of tables (names as a link holds them, read as SQL reads them) on the server
// of connection, over one connection with short bounds. A table with statistics gets its row
// density times its size now, as the planner reckons; one without them, a view or a foreign
// table the planner's estimate; a table of a few pages its exact count. checkpoint runs before
// each table (a job's cancel). Throws the connection's error when the server cannot be reached.
std::vector<ServerRows> serverRows(const QString& connection, const QStringList& tables,
                                   const std::function<void()>& checkpoint = {});

} // namespace Engine
