/*
 * Runs the program from command line to exit. The request is read first and may end the run at
 * once; then the Qt application and the platform services are set up, Globals::Main brings up the
 * main window, and the event loop runs until the program ends.
 */
#include "core/Main.h"
#include "CommandLine.h"
#include "base/ProgramData.h"
#include "base/Version.h"
#include "core/Globals.h"
#include "mainwin/AppIcon.h"
#include "mainwin/ServerPassword.h"
#include "mainwin/StartUp.h"
#include "mainwin/fDummy.h"
#include "mainwin/mdiMain.h"
#include "platform/Forms.h"
#include "platform/Prefetch.h"
#include "platform/QtServices.h"
#include "platform/Translations.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Halvoren"));
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(Version::major).arg(Version::minor).arg(Version::revision));
    const CommandLine::Request request = CommandLine::read(argc, argv);
    // Decided before QApplication exists, so such a run needs no display.
    if (!request.run) {
        return request.status;
    }

    Globals::anyDatabase = request.anyDatabase;

    Platform::Prefetch fonts = Platform::fontConfiguration();
    QApplication app(argc, argv);
    const Platform::Prefetch bus = Platform::sessionBus();
    fonts.wait();
    QApplication::setDesktopFileName(QStringLiteral("org.halvoren.halvoren"));
    QApplication::setWindowIcon(appIcon());
    const Platform::Translations translations(ProgramData::file(QStringLiteral("translations")));

    Platform::QtServices services;
    // Must come before the main window is built, since its status bar reads the time through these
    // services. The object lives on main's stack and outlasts the frame.
    Platform::setServices(&services);
    installServerPasswordPrompt();

    std::unique_ptr<mdiMain> frame;
    const bool started =
        Globals::Main(&fDummy::create, [&] { frame = showMainWindow(request.file); });
    // No event loop is entered when the start fails; the exit status is 1.
    if (!started) {
        return 1;
    }
    const int result = QApplication::exec();
    // Ending the program discards every window still loaded, the hidden start-up one included.
    frame.reset();
    Platform::Forms::discardAll();
    return result;
}
