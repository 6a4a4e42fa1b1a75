#include "core/Main.h"

#include "base/ProgramData.h"
#include "base/VelFile.h"
#include "core/ErrorTags.h"
#include "core/Globals.h"
#include "core/VelError.h"
#include "platform/Forms.h"
#include "platform/Services.h"
#include "platform/VelSys.h"

#include <QFile>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace Globals {

namespace {
// Owned here until a change of database unloads it (which deletes it) or the program ends.
QPointer<QWidget> dummy;
} // namespace

QWidget* startupForm()
{
    return dummy.data();
}

bool Main(const std::function<QWidget*()>& makeStartupForm,
          const std::function<void()>& showMainWindow)
{
    // Step 1: the hidden start-up window; its load fixes whether failures are trapped.
    if (dummy.isNull()) {
        dummy = makeStartupForm(); // deleted by Forms::unload or at exit below
        Platform::Forms::load(dummy);
    }

    bool shown = false;
    VelError::trap(QLatin1String(VelError::Tags::Globals::Main), [&] {
        gsAppTitle = QStringLiteral("Halvore for Windows 95 ");
        gsAppName = QStringLiteral("Halvoren");
        gsHelpFile = ProgramData::file(gsAppName + QStringLiteral(".qch"));
        Platform::services().setHelpFile(gsHelpFile);
        gsIniFile =
            VelSys::sGetWindowsDir() + QLatin1Char('/') + gsAppName + QStringLiteral(".ini");
        gsErrorLog =
            VelSys::sGetWindowsDir() + QLatin1Char('/') + gsAppName + QStringLiteral(".err");
        if (VelFile::bFileExists(gsErrorLog)) {
            QFile::remove(gsErrorLog);
        }
        Platform::services().doEvents();
        showMainWindow();
        shown = true;
    });

    if (!shown && !dummy.isNull()) {
        // Nothing is visible: the hidden window must not keep the program alive.
        Platform::Forms::unload(dummy);
    }
    return shown;
}

} // namespace Globals
