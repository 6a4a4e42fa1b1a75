#include "engine/files/Engine.h"

#include "base/Error.h"
#include "base/RegularFile.h"
#include "engine/jet/JetSource.h"
#include "engine/repair/LogFiles.h"
#include "engine/repair/PageFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace Engine {

using VelError::Error;
namespace Number = VelError::Number;

namespace {

[[noreturn]] void raiseOpenFailure(int error, const QString& path)
{
    if (error == EACCES || error == EPERM) {
        throw Error(
            Number::CouldNotOpenFile,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 cannot be opened: permission denied."),
                        path));
    }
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

// A file in WAL mode is read with a shared-memory file beside it, which a disk that takes no
// writes cannot give.
bool walOnReadOnlyDisk(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray header = file.read(20);
    // Bytes 18 and 19: the versions that may read and write the file; 2 is WAL mode.
    const bool wal = header.size() == 20 && (header.at(18) == 2 || header.at(19) == 2);
    struct statvfs disk = {};
    return wal &&
           ::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &disk) == 0 &&
           (disk.f_flag & ST_RDONLY) != 0;
}

QString asItStandsUri(const QString& file)
{
    return QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(file, "/")) +
           QStringLiteral("?immutable=1");
}

// Nothing can change a file on a disk that takes no writes, so it may be read as it stands,
// without the shared memory; but not when its -wal file holds changes that are not in the
// file yet, which that would leave out.
Connection openAsItStands(const QString& path)
{
    const QFileInfo wal(path + QStringLiteral("-wal"));
    if (wal.exists() && wal.size() > 0) {
        throw Error(Number::CouldNotOpenFile,
                    fileMessage(QT_TRANSLATE_NOOP(
                                    "Engine", "%1 is in WAL mode on a disk that cannot be "
                                              "written, and changes saved to it are still in its "
                                              "-wal file beside it, which only a program that can "
                                              "write there can take in. Open it where the disk "
                                              "can be written, or copy both files to such a disk."),
                                path));
    }
    int rc = SQLITE_OK;
    Connection connection =
        Connection::tryOpen(asItStandsUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, &rc);
    if (rc == SQLITE_OK) {
        rc = connection.tryExec("SELECT count(*) FROM sqlite_schema");
    }
    if (rc != SQLITE_OK) {
        throw Error(
            Number::CouldNotOpenFile,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is in WAL mode on a disk that cannot be "
                                                    "written, and cannot be read there. Copy it to "
                                                    "a disk that can be written."),
                        path));
    }
    return connection;
}

// A file whose pages read as a database's, but whose header the engine refuses, is a damaged
// database that a repair can rebuild; any other file is no database at all.
[[noreturn]] void raiseNotADatabase(const QString& path)
{
    bool pages = false;
    try {
        const Pages::PageFile file(path);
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

Database::~Database()
{
    Close();
}

void Database::Close()
{
    m_db.close();
    m_jet.reset();
    m_lock.release();
}

PresenceLock Database::closeKeepingLock()
{
    PresenceLock lock = std::move(m_lock);
    Close();
    return lock;
}

sqlite3* Database::handle() const
{
    return m_jet != nullptr ? m_jet->handle() : m_db.get();
}

void Database::convertForReading(const Progress& progress) const
{
    if (m_jet != nullptr) {
        m_jet->handle(progress);
    }
}

QString Database::readName() const
{
    const char* name = sqlite3_db_filename(handle(), "main");
    const QString file = name != nullptr ? QFile::decodeName(name) : QString();
    return m_asItStands && !file.isEmpty() ? asItStandsUri(file) : file;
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

    std::unique_ptr<Database> db(new Database);
    db->m_path = path;
    db->m_exclusive = exclusive;

    int error = 0;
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
        raiseOpenFailure(ENOENT, path);
    case FileFormat::Empty:
        throw Error(
            Number::UnrecognizedFormat,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is an empty file, not a database."), path));
    case FileFormat::Jet:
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
    const bool writable =
        ::access(name.constData(), W_OK) == 0 &&
        ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) == 0;
    int rc = SQLITE_OK;
    Connection connection =
        Connection::tryOpen(path, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, &rc);
    if (rc != SQLITE_OK) {
        connection = Connection::tryOpen(path, SQLITE_OPEN_READONLY, &rc);
        if (rc != SQLITE_OK) {
            raiseOpenFailure(EACCES, path);
        }
    }
    sqlite3* handle = connection.get();
    db->m_db = std::move(connection);
    db->m_readOnly = sqlite3_db_readonly(handle, "main") == 1;
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, busyWaitMs);

    // Opening is lazy: reading the schema proves the file really is a database.
    rc = db->m_db.tryExec("SELECT count(*) FROM sqlite_schema");
    if ((rc & 0xFF) == SQLITE_NOTADB) {
        raiseNotADatabase(path);
    }
    if ((rc & 0xFF) == SQLITE_CANTOPEN && walOnReadOnlyDisk(path)) {
        db->m_db = openAsItStands(path);
        db->m_readOnly = true;
        db->m_asItStands = true;
        sqlite3_extended_result_codes(db->m_db.get(), 1);
        return db;
    }
    if (rc != SQLITE_OK) {
        raiseSqliteError(handle, rc, path);
    }
    return db;
}

} // namespace Engine
