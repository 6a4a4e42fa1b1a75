#include "engine/server/Links.h"

#include <QCoreApplication>

#include "base/Error.h"
#include "engine/files/Engine.h"
#include "engine/server/ConnectionString.h"
#include "engine/server/FileStatement.h"

#include <sqlite3.h>

namespace Engine::Links {

namespace {

using VelError::Error;
namespace Number = VelError::Number;

using Query = Server::FileStatement;

bool hasLinksTable(Database& db)
{
    Query query(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND "
                    "name = 'HalvorenLinks' COLLATE NOCASE");
    return query.step();
}

QList<Link> read(const QString& path, const QString* only)
{
    QList<Link> found;
    if (detectFormat(path) != FileFormat::SQLite) {
        return found;
    }
    const std::unique_ptr<Database> db = OpenDatabase(path, false);
    if (!hasLinksTable(*db)) {
        return found;
    }
    Query query(*db, only != nullptr
                         ? "SELECT LocalName, Connection, RemoteTable FROM HalvorenLinks WHERE "
                           "LocalName = ?1 COLLATE NOCASE"
                         : "SELECT LocalName, Connection, RemoteTable FROM HalvorenLinks ORDER BY "
                           "LocalName COLLATE NOCASE");
    if (only != nullptr) {
        query.bind(1, *only);
    }
    while (query.step()) {
        found.append({query.text(0), query.text(1), query.text(2)});
    }
    return found;
}

} // namespace

QList<Link> links(const QString& path)
{
    return read(path, nullptr);
}

std::optional<Link> find(const QString& path, const QString& localName)
{
    const QList<Link> found = read(path, &localName);
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return found.front();
}

void add(Database& db, const Link& link)
{
    if (link.localName.trimmed().isEmpty() || link.remoteTable.trimmed().isEmpty()) {
        throw Error(Number::ItemNotFound,
                    QCoreApplication::translate("Engine::Server",
                                                "A link needs a local name and a server table."));
    }
    const QString problem = Server::connectionProblem(link.connection);
    if (!problem.isNull()) {
        throw Error(Number::ServerUnavailable,
                    QCoreApplication::translate("Engine::Server",
                                                "The connection string cannot be used: %1")
                        .arg(problem));
    }
    Query create(db, "CREATE TABLE IF NOT EXISTS HalvorenLinks (LocalName TEXT PRIMARY KEY, "
                     "Connection TEXT NOT NULL, RemoteTable TEXT NOT NULL)");
    create.step();
    Query drop(db, "DELETE FROM HalvorenLinks WHERE LocalName = ?1 COLLATE NOCASE");
    drop.bind(1, link.localName);
    drop.step();
    Query insert(db, "INSERT INTO HalvorenLinks (LocalName, Connection, RemoteTable) "
                     "VALUES (?1, ?2, ?3)");
    insert.bind(1, link.localName.trimmed());
    insert.bind(2, Server::withoutPassword(link.connection));
    insert.bind(3, link.remoteTable.trimmed());
    insert.step();
}

void add(const QString& path, const Link& link)
{
    const std::unique_ptr<Database> db = OpenDatabase(path, false);
    if (db->readOnly()) {
        throw Error(Number::ReadOnlyDatabase,
                    QCoreApplication::translate("Engine::Server",
                                                "%1 is read-only; changes cannot be saved.")
                        .arg(quotedPath(path)));
    }
    Query begin(*db, "BEGIN IMMEDIATE");
    begin.step();
    try {
        add(*db, link);
        Query commit(*db, "COMMIT");
        commit.step();
    } catch (...) {
        sqlite3_exec(db->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void remove(const QString& path, const QString& localName)
{
    const std::unique_ptr<Database> db = OpenDatabase(path, false);
    if (!hasLinksTable(*db)) {
        return;
    }
    Query drop(*db, "DELETE FROM HalvorenLinks WHERE LocalName = ?1 COLLATE NOCASE");
    drop.bind(1, localName);
    drop.step();
}

} // namespace Engine::Links
