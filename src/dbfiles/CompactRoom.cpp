/*
 * Compares the free space in the backup's folder and the database's folder with what a compaction
 * will write there, and throws for the first folder that falls short. checkCompactRoom learns from
 * device numbers whether the two folders share a file system, roomNeeded turns that into a need
 * for each, and requireRoom measures them one at a time. Nothing is reserved, so the disk can
 * still fill up afterwards.
 */
#include "dbfiles/CompactRoom.h"

#include "base/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include <QCoreApplication>
#include <sys/stat.h>

namespace VelDbase {

RoomNeed roomNeeded(qint64 fileSize, bool sameFileSystem)
{
    // Both copies draw on the same free space here, so each folder must show the sum: a 300 MB
    // file asks for 600 MB in either.
    if (sameFileSystem) {
        return {2 * fileSize, 2 * fileSize};
    }
    return {fileSize, fileSize};
}

namespace {

// Returns 0 when the folder cannot be examined; the caller takes that as unknown, so two failed
// lookups do not pass for one shared file system.
dev_t deviceOf(const QString& folder)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(folder).constData(), &st) == 0 ? st.st_dev : 0;
}

void requireRoom(const QString& database, const QString& folder, qint64 needed)
{
    QStorageInfo storage(folder);
    if (!storage.isValid()) {
        return; // nothing to measure: the copy itself will say so if the disk is full
    }
    const qint64 available = storage.bytesAvailable();
    if (available >= needed) {
        return;
    }
    const QLocale locale;
    throw VelError::Error(
        VelError::Number::DiskFull,
        QCoreApplication::translate("VelDbase",
                                    "There is not enough free space to compact '%1'. The folder "
                                    "'%2' needs about %3 free for the backup copy and the "
                                    "compacted copy; it has %4.")
            .arg(QDir::toNativeSeparators(database), QDir::toNativeSeparators(folder),
                 locale.formattedDataSize(needed, 1, QLocale::DataSizeTraditionalFormat),
                 locale.formattedDataSize(available, 1, QLocale::DataSizeTraditionalFormat)));
}

} // namespace

void checkCompactRoom(const QString& path, const QString& backup)
{
    const QString databaseFolder = QFileInfo(path).absolutePath();
    const QString backupFolder = QFileInfo(backup).absolutePath();
    const dev_t device = deviceOf(databaseFolder);
    const RoomNeed need =
        roomNeeded(QFileInfo(path).size(), device != 0 && device == deviceOf(backupFolder));
    requireRoom(path, backupFolder, need.backupFolder);
    requireRoom(path, databaseFolder, need.databaseFolder);
}

} // namespace VelDbase
