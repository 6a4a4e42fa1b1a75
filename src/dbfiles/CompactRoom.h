#pragma once

#include <QString>

namespace VelDbase {

// Free space a compaction of path needs: the backup copy in the backup's folder and the
// compacted copy beside path, each at most the size of the file. Throws the disk-full error,
// naming the folder and the room it needs, when a folder lacks it.
void checkCompactRoom(const QString& path, const QString& backup);

// What the check compares, apart from the file system: bytes needed in each of the two folders
// (the sum when they share one file system).
struct RoomNeed
{
    qint64 backupFolder = 0;
    qint64 databaseFolder = 0;
};
RoomNeed roomNeeded(qint64 fileSize, bool sameFileSystem);

} // namespace VelDbase
