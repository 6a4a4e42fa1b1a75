#include "engine/ServerRows.h"

#include "base/Error.h"
#include "engine/server/Connection.h"
#include "engine/server/ServerTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace Engine {

namespace {

using Server::Connection;

// A listing waits on nobody: a server that does not answer soon shows no count.
constexpr Server::Bounds listingBounds{5, 5000, 1000};
// Tables of no more pages than this are counted: as quick as asking for an estimate.
constexpr qint64 countedPages = 16;

QString text(const PGresult* result, int row, int column)
{
    return QString::fromUtf8(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

// The rows the planner expects a plain read of the table to give.
qint64 plannerRows(Connection& server, const QString& quoted)
{
    const Server::Result plan =
        server.read(QStringLiteral("EXPLAIN (FORMAT JSON) SELECT * FROM %1").arg(quoted));
    const QJsonDocument json = QJsonDocument::fromJson(text(plan.get(), 0, 0).toUtf8());
    const QJsonValue rows = json.array()
                                .at(0)
                                .toObject()
                                .value(QLatin1String("Plan"))
                                .toObject()
                                .value(QLatin1String("Plan Rows"));
    return rows.isDouble() ? std::llround(rows.toDouble()) : -1;
}

ServerRows rowsOf(Connection& server, const QString& table)
{
    const auto [schema, name] = Server::splitName(server, table);
    const Server::Result found = server.read(
        QStringLiteral(
            "SELECT c.reltuples, c.relpages, "
            "CASE WHEN c.relkind IN ('r', 'm') "
            "THEN pg_relation_size(c.oid) / current_setting('block_size')::bigint ELSE NULL END, "
            "has_table_privilege(c.oid, 'SELECT') "
            "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = $1 AND c.relname = $2"),
        {schema.toUtf8(), name.toUtf8()});
    if (PQntuples(found.get()) != 1 || text(found.get(), 0, 3) != QLatin1String("t")) {
        return {};
    }
    const QString quoted = server.quote(schema) + QLatin1Char('.') + server.quote(name);
    const double statistics = text(found.get(), 0, 0).toDouble(); // -1: never analysed
    const qint64 analysedPages = text(found.get(), 0, 1).toLongLong();
    const bool stored = !PQgetisnull(found.get(), 0, 2);
    const qint64 pages = text(found.get(), 0, 2).toLongLong();
    if (stored && pages <= countedPages) {
        const Server::Result count =
            server.read(QStringLiteral("SELECT count(*) FROM %1").arg(quoted));
        return {text(count.get(), 0, 0).toLongLong(), false};
    }
    if (stored && statistics >= 0 && analysedPages > 0) {
        // The density the statistics saw, over the pages the table has now.
        return {std::llround(statistics / static_cast<double>(analysedPages) *
                             static_cast<double>(pages)),
                true};
    }
    return {plannerRows(server, quoted), true};
}

} // namespace

std::vector<ServerRows> serverRows(const QString& connection, const QStringList& tables,
                                   const std::function<void()>& checkpoint)
{
    Connection server(connection, listingBounds);
    std::vector<ServerRows> rows;
    rows.reserve(static_cast<std::size_t>(tables.size()));
    for (const QString& table : tables) {
        if (checkpoint) {
            checkpoint();
        }
        try {
            rows.push_back(rowsOf(server, table));
        } catch (const VelError::Error&) {
            if (server.dropped()) {
                throw; // the rest would wait for it in vain
            }
            rows.push_back({}); // a name the server cannot use, a table it keeps locked
        }
    }
    return rows;
}

} // namespace Engine
