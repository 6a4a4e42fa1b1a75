#pragma once

#include <QString>

#include <sys/types.h>

namespace Engine {

// "Someone has this database open": an advisory lock (flock) on the database file, shared for
// every open and exclusive for an exclusive open. The kernel drops it when a process dies, so a
// crash never leaves a stale lock. Conflicts are reported between windows of one process too.
class PresenceLock
{
public:
    enum class Result
    {
        Acquired,
        InUse,
        Failed
    };

    PresenceLock() = default;
    ~PresenceLock();
    PresenceLock(const PresenceLock&) = delete;
    PresenceLock& operator=(const PresenceLock&) = delete;
    PresenceLock(PresenceLock&& other) noexcept;
    PresenceLock& operator=(PresenceLock&& other) noexcept;

    // errnoOut receives the system error when the result is Failed.
    Result acquire(const QString& path, bool exclusive, int* errnoOut = nullptr);
    void release();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

} // namespace Engine
