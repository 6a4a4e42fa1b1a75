#pragma once

#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Errors.h"
#include "engine/sqlite/FileFormat.h"
#include "engine/sqlite/PendingFile.h"
#include "engine/sqlite/PresenceLock.h"
#include "engine/sqlite/Progress.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct sqlite3;

namespace Engine::Jet {
class JetSource;
}

// The data engine: database files are SQLite 3 databases. Every failure is a VelError::Error
// whose text names the file and says what is wrong.
namespace Engine {

// An open database. Closing (or destroying) it frees the file for others.
class Database
{
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void Close();
    // Closes the engine's connection but hands over the presence lock, for work that moves the
    // file before anyone else may open it. The engine keeps its log files beside a file that
    // moved while it was open, so it must let go first.
    PresenceLock closeKeepingLock();
    bool isOpen() const { return m_db || m_jet != nullptr; }
    const QString& path() const { return m_path; }
    bool exclusive() const { return m_exclusive; }
    bool readOnly() const { return m_readOnly; }
    // SQLite, or Jet for a Jet / ACE file, which is always read-only.
    FileFormat format() const { return m_format; }
    // The name other connections of this process open the file by to read it apart: the path,
    // or for a file read as it stands (WAL mode on a disk that takes no writes) a URI that says
    // so, to be opened with SQLITE_OPEN_URI.
    QString readName() const;

    // The engine handle, for the result sets built on it. For a Jet / ACE file it is a read-only
    // SQLite copy of the file, made on first use (which can fail like an open).
    sqlite3* handle() const;
    // Makes a Jet / ACE file's copy now, if it is not there yet, reporting progress, which may
    // stop it (nothing of the copy is then kept). Nothing to do for the program's own files.
    void convertForReading(const Progress& progress) const;

private:
    friend std::unique_ptr<Database> OpenDatabase(const QString& path, bool exclusive);
    Database() = default;

    QString m_path;
    bool m_exclusive = false;
    bool m_readOnly = false;
    bool m_asItStands = false;
    FileFormat m_format = FileFormat::SQLite;
    Connection m_db;
    std::unique_ptr<Jet::JetSource> m_jet;
    PresenceLock m_lock;
};

// Opens a database shared (the default) or exclusively. Fails when the file is missing, is not a
// database, is damaged, cannot be read, or is in use in a way that conflicts.
// Every connection of this process to a database file goes through here: one opened around it
// would not count as "in use", and could lose its engine locks when the last Database on that
// file closes.
std::unique_ptr<Database> OpenDatabase(const QString& path, bool exclusive = false);

// A byte copy of the open database's file, bound for destination. The engine keeps writers out
// for the length of the copy.
PendingFile copyDatabaseFile(Database& db, const QString& destination,
                             const Progress& progress = {});

// A compacted copy of the open database, bound for the database's own path. After it is placed,
// db still holds the old, replaced file: close it.
PendingFile compactedCopy(Database& db, const Progress& progress = {});

// What a repair found and did.
struct RepairReport
{
    bool wasHealthy = true; // the file passed the check and was left unchanged
    QString damagedCopy;    // where the damaged original was kept, when it was replaced
    QList<QPair<QString, qint64>> recovered; // rows recovered per table, when it was rebuilt
    QStringList notRecovered;                // what is known lost, one line each
    QStringList headerRepaired; // the parts of the file's header rebuilt from its pages
    QStringList setAside;       // log files beside it that were another's, and where they went

    bool complete() const { return notRecovered.isEmpty(); }
};

RepairReport RepairDatabase(const QString& path, const Progress& progress = {});

} // namespace Engine
