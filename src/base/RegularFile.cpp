/*
 * Reads and appends to files by path, turning away whatever is not an ordinary file or goes past a
 * size limit. read() and append() look at the path before opening it and again at the open
 * descriptor, because the name may lead to something else by then. Both open through openName()
 * and hold the result in a Descriptor, which closes it on every way out. read() reports its
 * outcome as a Status, which describe() puts into words.
 */
#include "base/RegularFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

namespace {

// A descriptor that closes itself.
struct Descriptor
{
    // Negative means nothing is open. A copy of the struct would close the same descriptor twice,
    // so build it in place.
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// O_NONBLOCK: a pipe or device that slipped in after the check still cannot make open wait.
int openName(const QString& path, int flags)
{
    int fd = -1;
    do {
        // A signal can interrupt open, hence the retry on EINTR. O_CLOEXEC keeps the descriptor
        // from programs started later, and O_NOCTTY keeps a terminal from becoming the controlling
        // one. The mode counts only when a file is created, and the umask narrows it.
        fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                    0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

// Follows symbolic links. A path that does not exist gives false, which lets append() go on and
// create the file.
bool isSpecial(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

Content read(const QString& path, qint64 limit)
{
    Content content;
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // ENOTDIR means that a part of the path is a file and not a folder, so nothing can exist
        // under that name.
        content.status = errno == ENOENT || errno == ENOTDIR ? Status::Missing : Status::Unreadable;
        return content;
    }
    // Checked before opening: opening some devices has effects of its own.
    if (!S_ISREG(st.st_mode)) {
        content.status = Status::NotRegular;
        return content;
    }
    Descriptor file{openName(path, O_RDONLY)};
    // Fills st again from the open file, so the type and size tests below concern what will
    // actually be read.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
        content.status = Status::Unreadable;
        return content;
    }
    if (!S_ISREG(st.st_mode)) {
        content.status = Status::NotRegular;
        return content;
    }
    if (st.st_size > limit) {
        content.status = Status::TooLarge;
        return content;
    }
    // One byte past the limit tells a file that grew meanwhile.
    QByteArray bytes(static_cast<qsizetype>(st.st_size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    // A file of 10 bytes gets a buffer of 11: the first read usually brings 10, the next asks for
    // one more and gets 0, which ends the loop.
    while (done < bytes.size()) {
        const ssize_t n =
            ::read(file.fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            content.status = Status::Unreadable;
            return content;
        }
        if (n == 0) {
            break;
        }
        done += n;
        if (done > limit) {
            content.status = Status::TooLarge;
            return content;
        }
        // The spare byte was filled, so the file has grown. Without more room the loop would end
        // here and drop the rest.
        if (done == bytes.size()) {
            bytes.resize(done + 4096);
        }
    }
    bytes.truncate(done);
    content.status = Status::Read;
    content.bytes = std::move(bytes);
    return content;
}

bool append(const QString& path, const QByteArray& bytes, qint64 limit)
{
    if (isSpecial(path)) {
        return false;
    }
    Descriptor file{openName(path, O_WRONLY | O_APPEND | O_CREAT)};
    struct stat st = {};
    // The limit is tested before anything is written, so an addition that would pass it leaves the
    // existing contents unchanged.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size + bytes.size() > limit) {
        return false;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(file.fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Bytes from earlier passes stay in the file, so false can also mean a partly written
        // addition.
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

// Gives an empty text for Read and Missing, so a caller can tell from it that there is nothing to
// report.
QString describe(Status status, const QString& path)
{
    const QString name = QLatin1Char('\'') + QDir::toNativeSeparators(path) + QLatin1Char('\'');
    switch (status) {
    case Status::NotRegular:
        return name + QStringLiteral(" is not an ordinary file");
    case Status::TooLarge:
        return name + QStringLiteral(" is larger than %1 KB").arg(sizeLimit / 1024);
    case Status::Unreadable:
        return name + QStringLiteral(" cannot be read");
    case Status::Read:
    case Status::Missing:
        break;
    }
    return {};
}

} // namespace RegularFile
