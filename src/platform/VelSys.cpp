/*
 * Works out the user's folders from the XDG environment variables and asks the desktop parts about
 * the default printer, turning a missing printer into an error.
 */
#include "platform/VelSys.h"

#include "base/Error.h"
#include "platform/Desktop.h"

#include <QCoreApplication>
#include <QDir>

namespace VelSys {

QString sGetWindowsDir()
{
    QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value counts as unset, so the folder never depends on the working directory.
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
    const std::optional<bool> colour = Platform::desktopParts().defaultPrinterColour();
    // An empty answer means no printer, which differs from a printer without colour.
    if (!colour) {
        throw VelError::Error(VelError::Number::PrinterError,
                              QCoreApplication::translate("Platform", "No printer is installed."));
    }
    return *colour;
}

} // namespace VelSys
