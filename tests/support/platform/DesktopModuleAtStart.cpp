// Compiled into every executable that links the platform's test support (an interface source), so
// that it runs there without being called: a test runs from a folder of its own, and the help and
// printing module sits in the program's folder.
#include "BaseSupport.h"

#include "platform/Desktop.h"

#include <QCoreApplication>

namespace {

void useBuiltDesktopModule()
{
    Platform::setDesktopModuleFolder(TestSupport::binDir());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(useBuiltDesktopModule)
