/*
 * Replaces and copies files so that a crash leaves the target with its old contents or its new
 * ones. TempBeside creates a temporary file next to the target, the caller fills it, flushFile
 * puts its contents on disk, and renameInto gives it the final name and flushes the folder, in
 * that order. keepAs runs this chain itself when a hard link cannot be made. removeLeftovers
 * deletes what an interrupted run left behind and knows it by the name TempBeside builds, so the
 * two must change together.
 */
#include "engine/sqlite/SafeFile.h"

#include "base/Error.h"
#include "engine/sqlite/Errors.h"
#include "engine/sqlite/PresenceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Engine::SafeFile {

using VelError::Error;
namespace Number = VelError::Number;

namespace {

// Retries when a signal interrupts the open. Any other failure gives -1 with the reason in errno.
int openFile(const QString& path, int flags)
{
    int fd = -1;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

Fd::~Fd()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// For callers that need to see the result, since some file systems report a failed write only on
// close. The descriptor counts as gone even after a failure: Linux has released it, and a second
// close could hit a file opened since under the same number.
int Fd::close()
{
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc;
}

// error is an errno value, and visible is the file as the user knows it, which need not be the
// temporary one being worked on.
void raiseFileError(int error, const QString& visible)
{
    using Engine::fileMessage;
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        throw Error(
            Number::DiskFull,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "The disk holding %1 is full."), visible));
    case EFBIG:
        throw Error(
            Number::DiskFull,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 cannot grow any larger on this disk."),
                        visible));
    case EACCES:
    case EPERM:
        throw Error(
            Number::PermissionDenied,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 cannot be written: permission denied."),
                        visible));
    case EROFS:
        throw Error(
            Number::PermissionDenied,
            fileMessage(QT_TRANSLATE_NOOP("Engine",
                                          "%1 cannot be written: the disk it is on is read-only."),
                        visible));
    case ENOENT:
    case ENOTDIR:
        throw Error(
            Number::PathFileAccess,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "The folder of %1 does not exist."), visible));
    case EISDIR:
        throw Error(Number::PathFileAccess,
                    fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is a folder."), visible));
    case EEXIST:
        throw Error(Number::PathFileAccess,
                    fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 already exists."), visible));
    default:
        throw Error(Number::PathFileAccess,
                    fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 cannot be written: %2."), visible,
                                QString::fromLocal8Bit(std::strerror(error))));
    }
}

// The file lies in the target's own folder because a rename works only within one file system. For
// /data/a.db and the purpose keep, the name is like /data/.a.db.keep-Xq3f9Z.
TempBeside::TempBeside(const QString& target, const char* purpose, const QString& model)
    : m_target(target)
{
    const QFileInfo info(target);
    QByteArray pattern =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                          QLatin1Char('.') + QLatin1String(purpose) + QStringLiteral("-XXXXXX"));
    // mkostemp writes the chosen characters into pattern itself, so the path can be read from it
    // only afterwards.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        raiseFileError(errno, target);
    }
    m_path = QFile::decodeName(pattern);
    Fd file(fd);
    struct stat st = {};
    // Without a readable model, m_mode stays unset and the file keeps the 0600 that mkostemp gave
    // it. A model of mode 0444 gives the copy 0644 for now, and renameInto sets 0444.
    if (::stat(QFile::encodeName(model).constData(), &st) == 0) {
        // Owner first: changing it may clear the set-id bits the mode then puts back.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Only the owner's own files can be given away; the file stays ours then.
        }
        // The owner keeps writing until the file is placed: a read-only original must not make
        // its own copy unwritable.
        m_mode = st.st_mode & 07777;
        ::fchmod(fd, *m_mode | S_IRUSR | S_IWUSR);
    }
}

TempBeside::~TempBeside()
{
    if (!m_placed && !m_path.isEmpty()) {
        // With the journal the engine may have left beside a database it was writing.
        for (const char* suffix : {"", "-journal", "-wal"}) {
            ::unlink(QFile::encodeName(m_path + QLatin1String(suffix)).constData());
        }
    }
}

// The contents must have been flushed before. If this throws on the way to the new name, the file
// still counts as unplaced and the destructor removes it.
void TempBeside::renameInto(const QString& target, Replace replace)
{
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(target);
    // The final mode is set before the rename, so the target does not appear with the wider
    // working mode.
    if (m_mode && ::chmod(from.constData(), *m_mode) != 0) {
        raiseFileError(errno, target);
    }
    int rc = 0;
    if (replace == Replace::Always) {
        rc = ::rename(from.constData(), to.constData());
    } else {
        // Fails when the target exists, so nothing is ever replaced by accident. File systems
        // without the no-replace rename get the same guarantee from a hard link.
        rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        // EINVAL means that the file system lacks the flag, ENOSYS that the kernel lacks the call.
        // A link also fails when the target exists; after it the file has both names until the
        // temporary one is removed.
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            rc = ::link(from.constData(), to.constData());
            if (rc == 0) {
                ::unlink(from.constData());
            }
        }
    }
    if (rc != 0) {
        raiseFileError(errno, target);
    }
    // Flushing the file covers its contents only; the new name is stored in the folder, which
    // needs a flush of its own.
    m_placed = true;
    flushFolder(target);
}

// fsync acts on the file, not on one descriptor, so it also covers what was written through
// descriptors closed earlier.
void flushFile(const QString& path, const QString& visible)
{
    Fd file(openFile(path, O_RDWR));
    if (file.get() < 0) {
        raiseFileError(errno, visible);
    }
    if (::fsync(file.get()) != 0 || file.close() != 0) {
        raiseFileError(errno, visible);
    }
}

// Follows symbolic links, because a rename onto a link would replace the link and not the file
// behind it. A path that does not exist comes back unchanged.
QString realPath(const QString& path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

// Asks the kernel to begin writing and does not wait, which leaves a later flushFile less to do.
// It promises nothing about what is on disk, so a failure is ignored. The length 0 means up to the
// end of the file.
void startFlush(const QString& path)
{
    Fd file(openFile(path, O_RDONLY));
    if (file.get() >= 0) {
        ::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

// path is a file; the folder that holds it is what gets flushed.
void flushFolder(const QString& path)
{
    Fd folder(openFile(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY));
    if (folder.get() >= 0) {
        // Some file systems cannot flush a folder; the rename is then as safe as they allow.
        ::fsync(folder.get());
    }
}

// The file to must already exist, as it is opened without O_CREAT, and what it held is cut off.
// Nothing is flushed here; that is left to the caller.
void copyBytes(const QString& from, const QString& to, const QString& visible,
               const std::function<void(double)>& progress)
{
    Fd source(openFile(from, O_RDONLY));
    if (source.get() < 0) {
        raiseFileError(errno, from);
    }
    Fd target(openFile(to, O_WRONLY | O_TRUNC));
    if (target.get() < 0) {
        raiseFileError(errno, visible);
    }
    struct stat st = {};
    ::fstat(source.get(), &st);
    // At least 1, so the division below has no zero. A source of 2.5 MiB copied in full chunks
    // reports 0.4, 0.8 and 1.
    const qint64 total = st.st_size > 0 ? st.st_size : 1;
    constexpr size_t chunk = 1024 * 1024; // small enough to show progress on modest files
    qint64 done = 0;
    bool inKernel = true;
    QByteArray buffer;
    for (;;) {
        ssize_t n = -1;
        if (inKernel) {
            // The null offsets make the call use and advance both descriptors' own positions. That
            // is why the copy can change to read and write at any point and go on from the same
            // byte.
            n = ::copy_file_range(source.get(), nullptr, target.get(), nullptr, chunk, 0);
            // These errors say that the kernel cannot copy between this pair of files, for example
            // across file systems, not that the data is bad.
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            buffer.resize(1024 * 1024);
            n = ::read(source.get(), buffer.data(), static_cast<size_t>(buffer.size()));
            if (n > 0) {
                ssize_t written = 0;
                // write may take fewer bytes than it was offered, so the rest is offered again.
                while (written < n) {
                    const ssize_t w = ::write(target.get(), buffer.constData() + written,
                                              static_cast<size_t>(n - written));
                    if (w < 0 && errno == EINTR) {
                        continue;
                    }
                    // A write of 0 bytes sets no errno and is reported as a full disk.
                    if (w <= 0) {
                        raiseFileError(w < 0 ? errno : ENOSPC, visible);
                    }
                    written += w;
                }
            }
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            raiseFileError(errno, visible);
        }
        if (n == 0) {
            break;
        }
        done += n;
        // progress may throw to cancel; both descriptors are then closed and the file to stays
        // partly written.
        if (progress) {
            progress(static_cast<double>(done) / static_cast<double>(total));
        }
    }
    if (target.close() != 0) {
        raiseFileError(errno, visible);
    }
}

namespace {

// The part of a leftover's name after ".<file>.<purpose>-": the six characters mkostemp chose,
// then nothing or one of the engine's journal suffixes.
bool isTempSuffix(QStringView rest)
{
    // aB3xY9 and aB3xY9-wal pass; aB3x is too short and aB3xY9.bak has an unknown ending.
    if (rest.size() < 6) {
        return false;
    }
    for (const QChar c : rest.first(6)) {
        // isLetterOrNumber also accepts letters beyond ASCII, which mkostemp does not use.
        if (!(c.isLetterOrNumber() && c.unicode() < 128)) {
            return false;
        }
    }
    const QStringView tail = rest.sliced(6);
    return tail.isEmpty() || tail == QLatin1String("-journal") || tail == QLatin1String("-wal") ||
           tail == QLatin1String("-shm");
}

} // namespace

// The purposes must be the same words that were given to TempBeside. For a.db and keep, a name has
// to begin with .a.db.keep- and go on as isTempSuffix expects.
void removeLeftovers(const QString& file, std::initializer_list<const char*> purposes)
{
    const QFileInfo info(file);
    const QDir folder = info.absoluteDir();
    const QString prefix = QLatin1Char('.') + info.fileName() + QLatin1Char('.');
    // Each name is tested below: a wildcard filter would build a regular expression, and its
    // compiled code, on every start.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        bool matches = false;
        for (const char* purpose : purposes) {
            const QString start = prefix + QLatin1String(purpose) + QLatin1Char('-');
            matches = matches || (name.startsWith(start) &&
                                  isTempSuffix(QStringView(name).sliced(start.size())));
        }
        if (!matches) {
            continue;
        }
        const QString path = folder.filePath(name);
        struct stat st = {};
        // lstat does not follow links, so a symbolic link with a fitting name is passed over, as
        // are files of other users.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            continue;
        }
        // Held as a database by a window or program that is still running: not a leftover.
        Engine::PresenceLock probe;
        // An exclusive lock is refused while anyone holds even a shared one. A file that cannot be
        // opened stays as well.
        if (probe.acquire(path, true) != Engine::PresenceLock::Result::Acquired) {
            continue;
        }
        probe.release();
        ::unlink(QFile::encodeName(path).constData());
    }
}

// A hard link gives the same contents a second name without copying. A later rename over from
// leaves to with the old contents, but writing into from in place would change both.
void keepAs(const QString& from, const QString& to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
        flushFolder(to);
        return;
    }
    // Only an existing target ends here. Other failures, such as a file system without hard links,
    // go on to the copy.
    if (errno == EEXIST) {
        raiseFileError(EEXIST, to);
    }
    // Taking from as the model carries over its owner and mode. If a step below throws, temp
    // removes its file.
    TempBeside temp(to, "keep", from);
    copyBytes(from, temp.path(), to);
    flushFile(temp.path(), to);
    // Never guards against a file that took the name while the copy was running.
    temp.renameInto(to, Replace::Never);
}

} // namespace Engine::SafeFile
