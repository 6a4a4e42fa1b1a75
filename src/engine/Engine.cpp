/*
 * Opens database files and turns low-level failures into Errors that carry a number and a message
 * for the user. OpenDatabase narrows down step by step: the kind of path, the presence lock, the
 * format told by the first bytes, log files beside the file, and only then SQLite itself with a
 * first read of the schema. A Jet file leaves this path early and is served, read-only, by its own
 * source. Result codes from SQLite are mapped in raiseSqliteError, errno values in
 * raiseOpenFailure.
 */
#include "engine/Engine.h"

#include "base/Error.h"
#include "base/RegularFile.h"
#include "engine/LogFiles.h"
#include "engine/PageFile.h"
#include "engine/jet/JetSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace Engine {

using VelError::Error;
namespace Number = VelError::Number;

QString quotedPath(const QString& path)
{
    return QLatin1Char('\'') + QDir::toNativeSeparators(path) + QLatin1Char('\'');
}

// Callers mark their literals with QT_TRANSLATE_NOOP under the context "Engine", and the lookup
// here needs the same context to find the translation. A null detail means that the text has only
// %1; an empty one that is not null still fills %2.
QString fileMessage(const char* text, const QString& path, const QString& detail)
{
    const QString translated = QCoreApplication::translate("Engine", text);
    // One pass over the text: a path holding "%2" stays as it is.
    return detail.isNull() ? translated.arg(quotedPath(path))
                           : translated.arg(quotedPath(path), detail);
}

namespace {

[[noreturn]] void raiseOpenFailure(int error, const QString& path)
{
    if (error == EACCES || error == EPERM) {
        throw Error(
            Number::CouldNotOpenFile,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 cannot be opened: permission denied."),
                        path));
    }
    // ENOTDIR means that a part of the path is no folder, as in "a/b.db" where "a" is a file, so
    // the file cannot exist there either.
    if (error == ENOENT || error == ENOTDIR) {
        throw Error(Number::CouldNotFindFile,
                    fileMessage(QT_TRANSLATE_NOOP("Engine", "Could not find file %1."), path));
    }
    if (error == ELOOP) {
        throw Error(
            Number::CouldNotOpenFile,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 cannot be opened: its links form a loop."),
                        path));
    }
    throw Error(Number::CouldNotOpenFile,
                fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 cannot be opened: %2."), path,
                            QString::fromLocal8Bit(strerror(error))));
}

// A file whose pages read as a database's, but whose header the engine refuses, is a damaged
// database that a repair can rebuild; any other file is no database at all.
[[noreturn]] void raiseNotADatabase(const QString& path)
{
    bool pages = false;
    // An Error while looking at the pages leaves pages false, so the caller hears that the file is
    // no database instead of a second, inner failure.
    try {
        const Pages::PageFile file(path);
        // All three signs are needed. A share of exactly 0.5 is enough, but a file of a single
        // page is not, whatever it holds.
        pages = file.hasPages() && file.pageCount() >= 2 && file.btreeShare() >= 0.5;
    } catch (const Error&) {
    }
    if (pages) {
        throw Error(
            Number::DatabaseDamaged,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is damaged: its header cannot be read. "
                                                    "Repair Database may recover what can "
                                                    "still be read."),
                        path));
    }
    throw Error(Number::UnrecognizedFormat,
                fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is not a database."), path));
}

} // namespace

FileFormat detectFormat(const QString& path)
{
    const QFileInfo info(path);
    // QFileInfo follows symbolic links, so a link whose target is gone counts as Missing.
    if (!info.exists()) {
        return FileFormat::Missing;
    }
    if (!info.isFile()) {
        return FileFormat::Unknown;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return FileFormat::Unknown;
    }
    const QByteArray head = file.read(32);
    if (head.isEmpty()) {
        return FileFormat::Empty;
    }
    // The size of the literal counts the written \0, so all 16 bytes of SQLite's header string are
    // compared.
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0"))) {
        return FileFormat::SQLite;
    }
    // The signature follows the first 4 bytes and is 15 characters long. A short file is no
    // problem: from 10 bytes mid() returns 6, which match neither name.
    const QByteArray signature = head.mid(4, 15);
    if (signature == "Standard Jet DB" || signature == "Standard ACE DB") {
        return FileFormat::Jet;
    }
    return FileFormat::Unknown;
}

Database::~Database()
{
    Close();
}

// The lock goes last, so others see the file as in use until the connections are closed. The
// destructor calls this again after an explicit Close, so each step has to bear being repeated.
void Database::Close()
{
    m_db.close();
    m_jet.reset();
    m_lock.release();
}

PresenceLock Database::CloseKeepingLock()
{
    // Moved out first, so the release() in Close acts on the emptied member and the file stays
    // claimed without a gap while the caller keeps the returned lock.
    PresenceLock lock = std::move(m_lock);
    Close();
    return lock;
}

sqlite3* Database::handle() const
{
    // For a Jet file m_db is not opened; the Jet source supplies the handle instead.
    return m_jet != nullptr ? m_jet->handle() : m_db.get();
}

std::unique_ptr<Database> OpenDatabase(const QString& path, bool exclusive)
{
    const QFileInfo info(path);
    if (path.isEmpty()) {
        throw Error(Number::CouldNotFindFile,
                    QCoreApplication::translate("Engine", "No database file was named."));
    }
    if (info.isDir()) {
        throw Error(
            Number::UnrecognizedFormat,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is a folder, not a database file."), path));
    }
    // A pipe or device is never opened: it could make the program wait or read without end.
    if (RegularFile::isSpecial(path)) {
        throw Error(
            Number::UnrecognizedFormat,
            fileMessage(
                QT_TRANSLATE_NOOP("Engine", "%1 is not an ordinary file, so it is not a database."),
                path));
    }

    // Filled in step by step. If a later step throws, the destructor closes what is open and
    // releases the lock.
    std::unique_ptr<Database> db(new Database);
    db->m_path = path;
    db->m_exclusive = exclusive;

    int error = 0;
    // The lock is taken before the first look at the contents, so the format and log checks run
    // with the claim in place. error matters only for Failed.
    switch (db->m_lock.acquire(path, exclusive, &error)) {
    case PresenceLock::Result::Acquired:
        break;
    case PresenceLock::Result::InUse:
        // A shared open is only refused by someone who holds the file exclusively.
        if (exclusive) {
            throw Error(Number::FileInUse,
                        fileMessage(QT_TRANSLATE_NOOP("Engine",
                                                      "%1 is in use by another window or program."),
                                    path));
        }
        throw Error(
            Number::OpenedExclusively,
            fileMessage(QT_TRANSLATE_NOOP("Engine",
                                          "%1 is opened exclusively by another window or program."),
                        path));
    case PresenceLock::Result::Failed:
        raiseOpenFailure(error, path);
    }

    switch (detectFormat(path)) {
    case FileFormat::SQLite:
        break;
    case FileFormat::Missing:
        // raiseOpenFailure and raiseNotADatabase are [[noreturn]], so control does not run on into
        // the next case.
        raiseOpenFailure(ENOENT, path);
    case FileFormat::Empty:
        throw Error(
            Number::UnrecognizedFormat,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is an empty file, not a database."), path));
    case FileFormat::Jet:
        // Returns before the log file and write access checks, which concern SQLite files.
        db->m_jet = std::make_unique<Jet::JetSource>(path);
        db->m_format = FileFormat::Jet;
        db->m_readOnly = true;
        return db;
    case FileFormat::Unknown:
        raiseNotADatabase(path);
    }
    // The engine would apply a log file beside the database without asking whose it is.
    if (const auto foreign = LogFiles::foreignLog(path)) {
        throw Error(Number::DatabaseDamaged,
                    fileMessage(QT_TRANSLATE_NOOP(
                                    "Engine", "%1 has a log file beside it that belongs to another "
                                              "database (%2). Repair Database sets it aside."),
                                path, foreign->reason));
    }

    // A file that may be read but not written, or whose folder takes no journal beside it, is
    // opened read-only from the start: it could not save a single change.
    const QByteArray name = QFile::encodeName(path);
    // Both permissions must hold: a writable file in a folder without write permission gives false
    // and is opened read-only.
    const bool writable =
        ::access(name.constData(), W_OK) == 0 &&
        ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) == 0;
    int rc = SQLITE_OK;
    Connection connection =
        Connection::tryOpen(path, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, &rc);
    if (rc != SQLITE_OK) {
        // A second try for a file that would not open for writing although the permissions looked
        // sufficient.
        connection = Connection::tryOpen(path, SQLITE_OPEN_READONLY, &rc);
        if (rc != SQLITE_OK) {
            raiseOpenFailure(EACCES, path);
        }
    }
    sqlite3* handle = connection.get();
    db->m_db = std::move(connection);
    // Asked of SQLite instead of taken from writable, because SQLite may fall back to read-only
    // although read-write was requested.
    db->m_readOnly = sqlite3_db_readonly(handle, "main") == 1;
    // Extended codes keep the primary code in the low byte: SQLITE_READONLY_DBMOVED is 1032, and
    // 1032 & 0xFF is 8, SQLITE_READONLY. That is why codes are masked before they are compared
    // with primary ones.
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, busyWaitMs);

    // Opening is lazy: reading the schema proves the file really is a database.
    rc = db->m_db.tryExec("SELECT count(*) FROM sqlite_schema");
    // Caught ahead of raiseSqliteError, which would just say that this is no database.
    // raiseNotADatabase looks at the pages first and can point to a repair.
    if ((rc & 0xFF) == SQLITE_NOTADB) {
        raiseNotADatabase(path);
    }
    if (rc != SQLITE_OK) {
        raiseSqliteError(handle, rc, path);
    }
    return db;
}

QString quoteIdentifier(const QString& name)
{
    // Quotes inside the name are doubled, as SQL requires: a"b becomes "a""b".
    QString text = name;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

namespace {

// The file under an open connection was deleted or renamed.
bool fileGone(sqlite3* db)
{
    // A database in memory has an empty file name; it counts as not gone.
    const char* file = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
    return file != nullptr && *file != '\0' && !QFileInfo::exists(QFile::decodeName(file));
}

} // namespace

void raiseSqliteError(sqlite3* db, int rc, const QString& path)
{
    // Read before anything else, because sqlite3_errmsg describes the latest call on the
    // connection. Without a connection there is only the general text for the code.
    const QString detail = db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db))
                                         : QString::fromUtf8(sqlite3_errstr(rc));
    switch (rc & 0xFF) {
    case SQLITE_NOTADB:
        throw Error(Number::UnrecognizedFormat,
                    fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is not a database."), path));
    case SQLITE_CORRUPT:
        throw Error(Number::DatabaseDamaged,
                    fileMessage(QT_TRANSLATE_NOOP("Engine",
                                                  "%1 is damaged. Repair Database may recover what "
                                                  "can still be read."),
                                path));
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw Error(
            Number::FileInUse,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is in use by another window or program."),
                        path));
    // Only an extended code can be SQLITE_READONLY_DBMOVED. For any other read-only code, fileGone
    // checks whether the path still exists.
    case SQLITE_READONLY:
        // SQLite reports a file deleted or renamed under an open connection as read-only.
        if (rc == SQLITE_READONLY_DBMOVED || fileGone(db)) {
            throw Error(Number::CouldNotFindFile,
                        fileMessage(QT_TRANSLATE_NOOP("Engine",
                                                      "%1 is no longer there: it was deleted or "
                                                      "moved while it was open, so changes cannot "
                                                      "be saved to it."),
                                    path));
        }
        throw Error(
            Number::ReadOnlyDatabase,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is read-only; changes cannot be saved."),
                        path));
    case SQLITE_FULL:
        throw Error(Number::DiskFullDatabase,
                    fileMessage(QT_TRANSLATE_NOOP("Engine", "The disk holding %1 is full."), path));
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        throw Error(
            Number::CouldNotOpenFile,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 cannot be opened: %2."), path, detail));
    case SQLITE_CONSTRAINT:
        // SQLite's own text is passed on without the path, as it says which constraint failed.
        throw Error(Number::ConstraintViolation, detail);
    default:
        throw Error(Number::CouldNotOpenFile,
                    fileMessage(QT_TRANSLATE_NOOP("Engine", "%1: %2."), path, detail));
    }
}

} // namespace Engine
