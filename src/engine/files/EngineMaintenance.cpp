// Compaction and file copies of SQLite databases. Every step that replaces a file writes
// the new one completely under a temporary name in the same folder, flushes it to disk and only
// then renames it into place, so at no moment is the user's only good copy gone.
#include "engine/files/Engine.h"

#include "engine/sqlite/HandlerProgress.h"
#include "engine/sqlite/SafeFile.h"
#include "engine/sqlite/Statement.h"
#include "engine/sqlite/Transaction.h"

#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Engine {

namespace {

qint64 pragmaValue(sqlite3* db, const char* sql)
{
    Statement pragma(db, QString::fromLatin1(sql));
    return pragma.ok() && pragma.step() == SQLITE_ROW ? pragma.columnInt64(0) : 0;
}

// Bytes of the database that hold data: what a compacted copy will roughly need.
qint64 usedBytes(sqlite3* db)
{
    return (pragmaValue(db, "PRAGMA page_count") - pragmaValue(db, "PRAGMA freelist_count")) *
           pragmaValue(db, "PRAGMA page_size");
}

// Watches VACUUM INTO: reports how far it has come by the size its output has reached, and
// starts writing what is already there to disk, so that the final flush has little left to do.
class VacuumWatch
{
public:
    VacuumWatch(const QString& path, qint64 used)
        : m_target(QFile::encodeName(path)), m_expected(std::max<qint64>(used, 1)),
          m_file(::open(m_target.constData(), O_RDONLY | O_CLOEXEC))
    {}

    const QByteArray& target() const { return m_target; }

    // The fraction written so far.
    double tick()
    {
        struct stat st = {};
        const int fd = m_file.get();
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            return 0.0;
        }
        if (st.st_size - m_flushedUpTo >= 4 * 1024 * 1024) {
            ::sync_file_range(fd, m_flushedUpTo, st.st_size - m_flushedUpTo, SYNC_FILE_RANGE_WRITE);
            m_flushedUpTo = st.st_size;
        }
        const double fraction = static_cast<double>(st.st_size) / m_expected;
        return fraction < 0.99 ? fraction : 0.99;
    }

private:
    QByteArray m_target;
    qint64 m_expected;
    SafeFile::Fd m_file;
    qint64 m_flushedUpTo = 0;
};

// VACUUM INTO target (an empty file). visible names the user's file in error texts.
void vacuumInto(sqlite3* db, const QString& target, const QString& visible,
                const Progress& progress)
{
    VacuumWatch watch(target, usedBytes(db));
    // The output is flushed as it grows even when nobody watches the progress.
    const Progress report = progress ? progress : Progress([](double) {});
    // The copy takes the engine's flush setting; it is flushed once, as a whole, when placed.
    const qint64 synchronous = pragmaValue(db, "PRAGMA synchronous");
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    int rc = SQLITE_OK;
    std::exception_ptr stopped;
    {
        HandlerProgress handler(db, 20000, report);
        handler.setSource([&watch] { return watch.tick(); });
        Statement vacuum(db, QStringLiteral("VACUUM INTO ?"));
        rc = vacuum.rc();
        if (vacuum.ok()) {
            vacuum.bindText(1, watch.target());
            rc = vacuum.step();
            if (rc == SQLITE_DONE) {
                rc = SQLITE_OK;
            }
        }
        stopped = handler.thrown();
    }
    sqlite3_exec(db,
                 QByteArray("PRAGMA synchronous=" + QByteArray::number(synchronous)).constData(),
                 nullptr, nullptr, nullptr);
    if (stopped) {
        std::rethrow_exception(stopped);
    }
    if (rc != SQLITE_OK) {
        raiseSqliteError(db, rc, visible);
    }
    if (progress) {
        progress(1.0);
    }
}

// The bytes of source under a temporary name beside destination, already on their way to disk.
PendingFile byteCopy(const QString& source, const QString& destination, const Progress& progress)
{
    auto temp = std::make_unique<SafeFile::TempBeside>(destination, "backup", source);
    SafeFile::copyBytes(source, temp->path(), destination, progress);
    SafeFile::startFlush(temp->path());
    return PendingFile(std::move(temp), destination);
}

} // namespace

PendingFile compactedCopy(Database& db, const Progress& progress)
{
    const QString target = SafeFile::realPath(db.path());
    auto temp = std::make_unique<SafeFile::TempBeside>(target, "compact", target);
    vacuumInto(db.handle(), temp->path(), db.path(), progress);
    return PendingFile(std::move(temp), target);
}

PendingFile copyDatabaseFile(Database& db, const QString& destination, const Progress& progress)
{
    if (db.format() == FileFormat::Jet) {
        // Only ever read here: the file's bytes are the database as it is.
        return byteCopy(db.path(), destination, progress);
    }
    // A WAL file's pages belong in the main file before it is copied; a read transaction then
    // keeps every writer of the engine out until the copy is complete.
    sqlite3_exec(db.handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    const Transaction reading(db.handle(), Transaction::Kind::Deferred, db.path());
    exec(db.handle(), QStringLiteral("SELECT count(*) FROM sqlite_schema"), db.path());
    // Ending the read transaction, here by rolling it back, lets the writers in again.
    return byteCopy(db.path(), destination, progress);
}

} // namespace Engine
