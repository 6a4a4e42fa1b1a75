#include "platform/VelSys.h"

#include "base/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QPrinterInfo>

namespace VelSys {

QString sGetWindowsDir()
{
    QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (dir.isEmpty() || QDir::isRelativePath(dir)) {
        dir = QDir::homePath() + QStringLiteral("/.config");
    }
    QDir().mkpath(dir);
    return dir;
}

QString dataDir()
{
    QString dir = qEnvironmentVariable("XDG_DATA_HOME");
    if (dir.isEmpty() || QDir::isRelativePath(dir)) {
        dir = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return dir + QStringLiteral("/halvoren");
}

bool bColourPrinter()
{
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull()) {
        throw VelError::Error(VelError::Number::PrinterError,
                              QCoreApplication::translate("Platform", "No printer is installed."));
    }
    return printer.defaultColorMode() == QPrinter::Color ||
           printer.supportedColorModes().contains(QPrinter::Color);
}

} // namespace VelSys
