/*
 * Keeps a file's links in an ordinary table of that file. Both the full list and the lookup of one
 * name go through read(), which gives an empty list for a file of another format or one without
 * the table. A link is written by the add() that takes an open database; it starts no transaction,
 * so that a caller can commit the link together with changes of its own. The add() that takes a
 * path opens the file and wraps the other one in a transaction.
 */
#include "engine/server/Links.h"

#include <QCoreApplication>

#include "base/Error.h"
#include "engine/files/Engine.h"
#include "engine/server/ConnectionString.h"
#include "engine/sqlite/Statement.h"
#include "engine/sqlite/Transaction.h"

namespace Engine::Links {

namespace {

using VelError::Error;
namespace Number = VelError::Number;

Statement query(Database& db, const char* sql)
{
    return Statement::prepare(db.handle(), QString::fromUtf8(sql), db.path());
}

bool hasLinksTable(Database& db)
{
    Statement found = query(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND "
                                "name = 'HalvorenLinks' COLLATE NOCASE");
    return found.stepRow(db.path());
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
    Statement rows =
        query(*db, only != nullptr ? "SELECT LocalName, Connection, RemoteTable FROM HalvorenLinks "
                                     "WHERE LocalName = ?1 COLLATE NOCASE"
                                   : "SELECT LocalName, Connection, RemoteTable FROM HalvorenLinks "
                                     "ORDER BY LocalName COLLATE NOCASE");
    // Only the query for a single name has a parameter to bind.
    if (only != nullptr) {
        rows.bindText(1, only->toUtf8());
    }
    while (rows.stepRow(db->path())) {
        found.append({rows.columnText(0), rows.columnText(1), rows.columnText(2)});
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
    // Checked before anything is written: withoutPassword() gives an empty string for a text it
    // cannot read, and that would be stored as the connection.
    const QString problem = Server::connectionProblem(link.connection);
    if (!problem.isNull()) {
        throw Error(Number::ServerUnavailable,
                    QCoreApplication::translate("Engine::Server",
                                                "The connection string cannot be used: %1")
                        .arg(problem));
    }
    query(db, "CREATE TABLE IF NOT EXISTS HalvorenLinks (LocalName TEXT PRIMARY KEY, "
              "Connection TEXT NOT NULL, RemoteTable TEXT NOT NULL)")
        .stepRow(db.path());
    // The primary key tells letter case apart but lookups do not, so the old link is deleted by a
    // match that ignores case: adding "orders" replaces "Orders" instead of standing beside it.
    Statement drop = query(db, "DELETE FROM HalvorenLinks WHERE LocalName = ?1 COLLATE NOCASE");
    drop.bindText(1, link.localName.toUtf8());
    drop.stepRow(db.path());
    Statement insert = query(db, "INSERT INTO HalvorenLinks (LocalName, Connection, RemoteTable) "
                                 "VALUES (?1, ?2, ?3)");
    insert.bindText(1, link.localName.trimmed().toUtf8());
    insert.bindText(2, Server::withoutPassword(link.connection).toUtf8());
    insert.bindText(3, link.remoteTable.trimmed().toUtf8());
    insert.stepRow(db.path());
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
    // Makes the delete and the insert one change; without it, a failed insert would leave the old
    // link already gone.
    Transaction transaction(db->handle(), Transaction::Kind::Immediate, db->path());
    add(*db, link);
    transaction.commit();
}

void remove(const QString& path, const QString& localName)
{
    const std::unique_ptr<Database> db = OpenDatabase(path, false);
    // Without the table the DELETE could not even be prepared, so a file that never had links
    // counts as done. A name without a link is no error either.
    if (!hasLinksTable(*db)) {
        return;
    }
    Statement drop = query(*db, "DELETE FROM HalvorenLinks WHERE LocalName = ?1 COLLATE NOCASE");
    drop.bindText(1, localName.toUtf8());
    drop.stepRow(db->path());
}

} // namespace Engine::Links
