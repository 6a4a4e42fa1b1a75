#include "base/ProgramData.h"

#include "base/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ProgramData {

QString folder()
{
    return folderOf(QCoreApplication::applicationDirPath());
}

QString folderOf(const QString& program)
{
    // Installed, the data folder sits at a fixed place beside the program's folder; the build
    // tree has no such folder and keeps everything beside the executable.
    const QString installed =
        QDir::cleanPath(program + QLatin1Char('/') + QLatin1String(InstallLayout::dataFromProgram));
    return QFileInfo(installed).isDir() ? installed : program;
}

QString file(const QString& name)
{
    return folder() + QLatin1Char('/') + name;
}

} // namespace ProgramData
