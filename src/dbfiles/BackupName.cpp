#include "dbfiles/BackupName.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace VelDbase {

QString sBackupName(const QString& path)
{
    const qsizetype stop = path.indexOf(QLatin1Char('.'));
    return (stop < 0 ? QString() : path.left(stop + 1)) + QStringLiteral("BAK");
}

bool bSameFile(const QString& first, const QString& second)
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
