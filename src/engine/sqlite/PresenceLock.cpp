/*
 * Marks a database file as open with flock while leaving SQLite's own locks on it undisturbed.
 * acquire opens and locks a descriptor and counts it in filesInUse, a table shared by the whole
 * process; release unlocks it, parks it there, and closes the parked ones when the count reaches
 * zero. That last close also drops SQLite's POSIX locks, so this process's connections to the file
 * should be closed by then.
 */
#include "engine/sqlite/PresenceLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Engine {

namespace {

// Closing any descriptor of a file drops every POSIX lock this process holds on it, including
// the database engine's own. So a lock descriptor is only closed once no other lock of this
// process is open on the same file; until then it is parked, unlocked.
struct FileLocks
{
    // Counts the locks held on the file; parked holds descriptors that are unlocked but not yet
    // closed.
    int open = 0;
    std::vector<int> parked;
};

// The key is device and inode, so two paths to the same file share one entry.
std::map<std::pair<dev_t, ino_t>, FileLocks>& filesInUse()
{
    static std::map<std::pair<dev_t, ino_t>, FileLocks> files;
    return files;
}

} // namespace

PresenceLock::~PresenceLock()
{
    release();
}

PresenceLock::PresenceLock(PresenceLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_dev(other.m_dev), m_ino(other.m_ino)
{}

PresenceLock& PresenceLock::operator=(PresenceLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_dev = other.m_dev;
        m_ino = other.m_ino;
    }
    return *this;
}

// A lock already held is given up first, even when the new attempt then fails.
PresenceLock::Result PresenceLock::acquire(const QString& path, bool exclusive, int* errnoOut)
{
    release();
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from hanging on a pipe. Reading rights are enough for flock, even
    // for an exclusive lock.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errnoOut != nullptr) {
            *errnoOut = errno;
        }
        return Result::Failed;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        if (errnoOut != nullptr) {
            *errnoOut = errno;
        }
        ::close(fd);
        return Result::Failed;
    }
    // Creates the entry with a count of 0 for a file not seen before; the failure path below
    // erases it again.
    auto& entry = filesInUse()[{st.st_dev, st.st_ino}];
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int rc = 0;
    do {
        // flock ties a lock to the opened file, not to the process, so a second window here
        // conflicts just as another program would.
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved at once, because the calls below may change errno.
        const int error = errno;
        if (entry.open > 0) {
            entry.parked.push_back(fd);
        } else {
            ::close(fd);
            filesInUse().erase({st.st_dev, st.st_ino});
        }
        if (errnoOut != nullptr) {
            *errnoOut = error;
        }
        return error == EWOULDBLOCK ? Result::InUse : Result::Failed;
    }
    ++entry.open;
    m_fd = fd;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    return Result::Acquired;
}

void PresenceLock::release()
{
    if (m_fd < 0) {
        return;
    }
    ::flock(m_fd, LOCK_UN);
    auto& files = filesInUse();
    const auto it = files.find({m_dev, m_ino});
    if (it != files.end()) {
        FileLocks& entry = it->second;
        --entry.open;
        // With two windows on a file, the first release lowers the count to 1 and parks its
        // descriptor; the second lowers it to 0 and closes both.
        entry.parked.push_back(m_fd);
        if (entry.open <= 0) {
            for (const int fd : entry.parked) {
                ::close(fd);
            }
            files.erase(it);
        }
    } else {
        ::close(m_fd);
    }
    m_fd = -1;
}

} // namespace Engine
