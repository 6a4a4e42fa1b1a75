#include "platform/Desktop.h"

#include "base/Error.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

namespace Platform {

namespace {

VelError::Error notLoaded(const QString& why)
{
    return VelError::Error(
        VelError::Number::FileNotFound,
        QCoreApplication::translate("Platform",
                                    "The program's help and printing module cannot be loaded: %1")
            .arg(why));
}

QString& moduleFolder()
{
    static QString folder;
    return folder;
}

} // namespace

const DesktopParts& loadDesktopParts(const QString& folder)
{
    const QByteArray path =
        QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(desktopModuleFile));
    // Never closed: the windows it made may outlive any one caller.
    void* module = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        throw notLoaded(QString::fromLocal8Bit(dlerror()));
    }
    using Entry = const DesktopParts* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, desktopPartsEntry));
    if (entry == nullptr) {
        throw notLoaded(QString::fromLocal8Bit(dlerror()));
    }
    return *entry();
}

const DesktopParts& desktopParts()
{
    // From the program's own folder, never from a search path. A failed load throws out of the
    // initialisation, so the next call tries again.
    static const DesktopParts& parts = loadDesktopParts(
        moduleFolder().isEmpty() ? QCoreApplication::applicationDirPath() : moduleFolder());
    return parts;
}

void setDesktopModuleFolder(const QString& folder)
{
    moduleFolder() = folder;
}

} // namespace Platform
