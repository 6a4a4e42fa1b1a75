#pragma once

#include "platform/PresenceLock.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct sqlite3;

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
    bool isOpen() const { return m_db != nullptr; }
    const QString& path() const { return m_path; }
    bool exclusive() const { return m_exclusive; }
    bool readOnly() const { return m_readOnly; }

    // The engine handle, for the result sets built on it.
    sqlite3* handle() const { return m_db; }

private:
    friend std::unique_ptr<Database> OpenDatabase(const QString& path, bool exclusive);
    Database() = default;

    QString m_path;
    bool m_exclusive = false;
    bool m_readOnly = false;
    sqlite3* m_db = nullptr;
    PresenceLock m_lock;
};

// Opens a database shared (the default) or exclusively. Fails when the file is missing, is not a
// database, is damaged, cannot be read, or is in use in a way that conflicts.
// Every connection of this process to a database file goes through here: one opened around it
// would not count as "in use", and could lose its engine locks when the last Database on that
// file closes.
std::unique_ptr<Database> OpenDatabase(const QString& path, bool exclusive = false);

// Reports progress of long work as a fraction 0..1; returning false is not offered: the work
// always runs to its end or fails.
using Progress = std::function<void(double)>;

// Writes a compacted copy of source under destination, which must not exist yet.
void CompactDatabase(const QString& source, const QString& destination,
                     const Progress& progress = {});

// What a repair found and did.
struct RepairReport
{
    bool wasHealthy = true;   // the file passed the check and was left unchanged
    QString damagedCopy;      // where the damaged original was kept, when it was replaced
    QStringList notRecovered; // what could not be read back
};

RepairReport RepairDatabase(const QString& path, const Progress& progress = {});

// Quotes an identifier for SQL text: identifiers are never pasted in unquoted.
QString quoteIdentifier(const QString& name);

// Throws the engine's error for a failed call on db, naming the file.
[[noreturn]] void raiseSqliteError(sqlite3* db, int rc, const QString& path);

} // namespace Engine
