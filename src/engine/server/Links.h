#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace Engine {
class Database;
}

// The links of a database file: which of its table names stand for a table on a server. They
// live in the file's table HalvorenLinks (LocalName TEXT PRIMARY KEY, Connection TEXT NOT NULL,
// RemoteTable TEXT NOT NULL), a format other tools may write as well. A connection is stored
// without a password.
namespace Engine::Links {

inline const QString tableName = QStringLiteral("HalvorenLinks");

struct Link
{
    QString localName;
    QString connection;  // libpq connection string or URI
    QString remoteTable; // possibly schema-qualified, as SQL reads it
};

// The file's links in name order; none when it has no links table. Files of the older format
// have none.
QList<Link> links(const QString& path);
// The link of a local name (letter case ignored, as for table names).
std::optional<Link> find(const QString& path, const QString& localName);

// Adds or replaces the link of link.localName; the table is made on first use. A password in
// the connection string is left out.
void add(const QString& path, const Link& link);
void add(Database& db, const Link& link);
void remove(const QString& path, const QString& localName);

} // namespace Engine::Links
