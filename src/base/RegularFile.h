#pragma once

#include <QByteArray>
#include <QString>

// Small files the program reads and appends to by name (the settings file, the error log), where
// anything may stand under that name: a pipe, a device, a link to one, or a huge file. None of
// them may block the program or make it read or write without bound, so only ordinary files are
// opened, never waiting, and only up to a size limit.
namespace RegularFile {

// What a file of up to this many bytes is taken for: far more than these small files hold.
inline constexpr qint64 sizeLimit = 1024 * 1024;

enum class Status
{
    Read,       // bytes holds the whole file
    Missing,    // nothing of that name
    NotRegular, // a folder, pipe, device or socket (links followed)
    TooLarge,   // larger than the limit
    Unreadable  // it could not be opened or read
};

struct Content
{
    Status status = Status::Missing;
    QByteArray bytes;
};

// The whole file, when it is an ordinary file of at most limit bytes.
Content read(const QString& path, qint64 limit = sizeLimit);

// Appends bytes to the file, created when missing, when it is an ordinary file that stays within
// limit bytes. False when nothing was written.
bool append(const QString& path, const QByteArray& bytes, qint64 limit = sizeLimit);

// True when something stands under the name that is not an ordinary file (links followed).
bool isSpecial(const QString& path);

// The words for a status that is not Read or Missing, naming what was found at path.
QString describe(Status status, const QString& path);

} // namespace RegularFile
