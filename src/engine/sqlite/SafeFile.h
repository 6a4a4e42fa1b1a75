#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>

#include <sys/types.h>

// File steps that never leave a moment at which the only good copy of a file is gone: new
// content is written under a temporary name in the target's folder, flushed to disk, and then
// renamed into place. Failures are VelError::Error with texts that name the user's file.
namespace Engine::SafeFile {

// A file descriptor that closes itself.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    // Closes now and reports a failure of the close itself (a delayed write error).
    int close();

private:
    int m_fd;
};

enum class Replace
{
    Never, // fails when the target exists
    Always
};

// A new, empty file in the folder of target, which takes the permissions of model when it is
// renamed into place (its owner may write it until then). Removed when it goes out of scope
// unless it was renamed into place.
class TempBeside
{
public:
    TempBeside(const QString& target, const char* purpose, const QString& model);
    ~TempBeside();
    TempBeside(const TempBeside&) = delete;
    TempBeside& operator=(const TempBeside&) = delete;

    const QString& path() const { return m_path; }

    // Renames the file to target and flushes the folder, so that the rename survives a crash.
    void renameInto(const QString& target, Replace replace);

private:
    QString m_path;
    QString m_target;
    std::optional<mode_t> m_mode; // the model's permissions, given when placed
    bool m_placed = false;
};

// Flushes a file's content to disk; visible names it in an error.
void flushFile(const QString& path, const QString& visible);

// The file a path leads to, links followed: what a replacement must be renamed over, so that
// a link keeps leading to the new file.
QString realPath(const QString& path);

// Starts writing a file's content to disk without waiting, so that a later flush has less left
// to wait for.
void startFlush(const QString& path);

// Flushes the folder holding path, so that names created or renamed in it are on disk.
void flushFolder(const QString& path);

// Copies the bytes of from into the existing file to (replacing its content). progress gets
// the fraction done.
void copyBytes(const QString& from, const QString& to, const QString& visible,
               const std::function<void(double)>& progress = {});

// A second name for the file: a hard link where the file system has them, else a flushed copy.
// Fails when to exists.
void keepAs(const QString& from, const QString& to);

// Removes what a killed run of the program left beside file: the hidden temporary files that
// TempBeside makes for it, for each of purposes (".Shop.mdb.compact-1a2B3c", with the engine's
// journal files beside them). Only ordinary files of this user that follow that pattern exactly
// go, and none that another window or program holds open as a database. The caller holds file
// exclusively, so no running work of the program can own them.
void removeLeftovers(const QString& file, std::initializer_list<const char*> purposes);

// The error for a failed system call on a file, in words a user understands.
[[noreturn]] void raiseFileError(int error, const QString& visible);

} // namespace Engine::SafeFile
