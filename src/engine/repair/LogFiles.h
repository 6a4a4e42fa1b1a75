#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// The engine's log files beside a database: the write-ahead log ("-wal") and the rollback
// journal ("-journal"). The engine applies whichever it finds without asking whose it is, so a
// log of another database would silently overwrite this one's pages. These checks tell.
namespace Engine::LogFiles {

// The pages of a write-ahead log as the engine would apply them: every frame up to its last
// complete transaction whose checksums hold.
struct WalPages
{
    quint32 pageSize = 0;
    quint32 databasePages = 0; // the database's size after the last transaction; 0: none
    QHash<quint32, QByteArray> pages;
};
WalPages readWal(const QString& walPath);

// A log file beside a database that is not its own, and why.
struct ForeignLog
{
    QString file;
    QString reason;
};
// Nothing when the logs beside the database at path are its own, or the engine would apply none.
std::optional<ForeignLog> foreignLog(const QString& path);

// The log files the engine would look for beside path.
QString walPath(const QString& path);
QString journalPath(const QString& path);

} // namespace Engine::LogFiles
