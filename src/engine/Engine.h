#pragma once

#include "engine/Connection.h"
#include "engine/PresenceLock.h"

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

namespace Platform::SafeFile {
class TempBeside;
}

// The data engine: database files are SQLite 3 databases. Every failure is a VelError::Error
// whose text names the file and says what is wrong.
namespace Engine {

enum class FileFormat
{
    Missing,
    Empty,
    SQLite,
    Jet, // Jet 3 / Jet 4 .mdb and ACE .accdb, recognised by their header
    Unknown
};

// Recognises the format by the file's first bytes, never by its name.
FileFormat detectFormat(const QString& path);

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
    PresenceLock CloseKeepingLock();
    bool isOpen() const { return m_db || m_jet != nullptr; }
    const QString& path() const { return m_path; }
    bool exclusive() const { return m_exclusive; }
    bool readOnly() const { return m_readOnly; }
    // SQLite, or Jet for a Jet / ACE file, which is always read-only.
    FileFormat format() const { return m_format; }

    // The engine handle, for the result sets built on it. For a Jet / ACE file it is a read-only
    // SQLite copy of the file, made on first use (which can fail like an open).
    sqlite3* handle() const;

private:
    friend std::unique_ptr<Database> OpenDatabase(const QString& path, bool exclusive);
    Database() = default;

    QString m_path;
    bool m_exclusive = false;
    bool m_readOnly = false;
    FileFormat m_format = FileFormat::SQLite;
    Connection m_db;
    std::unique_ptr<Jet::JetSource> m_jet;
    PresenceLock m_lock;
};

// How long a connection waits for another program's lock on the file before it gives up.
inline constexpr int busyWaitMs = 3000;

// Opens a database shared (the default) or exclusively. Fails when the file is missing, is not a
// database, is damaged, cannot be read, or is in use in a way that conflicts.
// Every connection of this process to a database file goes through here: one opened around it
// would not count as "in use", and could lose its engine locks when the last Database on that
// file closes.
std::unique_ptr<Database> OpenDatabase(const QString& path, bool exclusive = false);

// Reports progress of long work as a fraction 0..1. It stops the work by throwing (the cancel
// error of a job): the engine reports only at points where stopping leaves every file as it was,
// and a report of 1, which may follow the final step, is never stopped.
using Progress = std::function<void(double)>;

// A new file on its way to replacing another: written completely under a temporary name in the
// target's folder. place() flushes it to disk and renames it over the target, so the target
// holds the old file or the new one, never less. Dropped, and the target untouched, unless placed.
class PendingFile
{
public:
    PendingFile(std::unique_ptr<Platform::SafeFile::TempBeside> file, QString target);
    PendingFile(PendingFile&&) noexcept;
    PendingFile& operator=(PendingFile&&) noexcept;
    ~PendingFile();

    void place();
    const QString& target() const { return m_target; }

private:
    std::unique_ptr<Platform::SafeFile::TempBeside> m_file;
    QString m_target;
};

// A byte copy of the open database's file, bound for destination. The engine keeps writers out
// for the length of the copy.
PendingFile CopyDatabaseFile(Database& db, const QString& destination,
                             const Progress& progress = {});

// A compacted copy of the open database, bound for the database's own path. After it is placed,
// db still holds the old, replaced file: close it.
PendingFile CompactedCopy(Database& db, const Progress& progress = {});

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

// A path as error texts name it: native separators, in single quotes.
QString quotedPath(const QString& path);

// An error text of the engine about a file, in the user's language: the text is marked with
// QT_TRANSLATE_NOOP("Engine", ...); %1 in it is the quoted path, %2 the detail where one is given.
QString fileMessage(const char* text, const QString& path, const QString& detail = QString());

// Quotes an identifier for SQL text: identifiers are never pasted in unquoted.
QString quoteIdentifier(const QString& name);

// Throws the engine's error for a failed call on db, naming the file.
[[noreturn]] void raiseSqliteError(sqlite3* db, int rc, const QString& path);

} // namespace Engine
