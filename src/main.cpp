#include "base/Version.h"
#include "core/Globals.h"
#include "mainwin/AppIcon.h"
#include "mainwin/fDummy.h"
#include "mainwin/mdiMain.h"
#include "platform/Forms.h"
#include "platform/QtServices.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvoren"));
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(Version::major).arg(Version::minor).arg(Version::revision));
    QApplication::setDesktopFileName(QStringLiteral("halvoren"));
    QApplication::setWindowIcon(appIcon());

    Platform::QtServices services;
    Platform::setServices(&services);

    std::unique_ptr<mdiMain> frame;
    const bool started = Globals::Main(&fDummy::create, [&] {
        frame = std::make_unique<mdiMain>();
        frame->load();
        frame->show();
    });
    if (!started) {
        return 1;
    }
    const int result = QApplication::exec();
    // Ending the program discards every window still loaded, the hidden start-up one included.
    frame.reset();
    Platform::Forms::discardAll();
    return result;
}
