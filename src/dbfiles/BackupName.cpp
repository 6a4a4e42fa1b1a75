#include "dbfiles/BackupName.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace VelDbase {

QString backupName(const QString& path)
{
    // Only the file's own name counts: dotted folder names are common here, and a backup cut
    // there would land outside the database's folder, over unrelated files.
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    // The leading full stop of a hidden file's name is part of the name, not its extension.
    const qsizetype from = path.size() > nameStart && path.at(nameStart) == QLatin1Char('.')
                               ? nameStart + 1
                               : nameStart;
    const qsizetype stop = path.indexOf(QLatin1Char('.'), from);
    return (stop < 0 ? path + QLatin1Char('.') : path.left(stop + 1)) + QStringLiteral("BAK");
}

bool sameFile(const QString& first, const QString& second)
{
    if (QFileInfo(first).absoluteFilePath() == QFileInfo(second).absoluteFilePath()) {
        return true;
    }
    struct stat a = {};
    struct stat b = {};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

} // namespace VelDbase
