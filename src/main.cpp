#include "core/Globals.h"
#include "mainwin/mdiMain.h"
#include "platform/QtServices.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvoren"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QApplication::setDesktopFileName(QStringLiteral("halvoren"));

    Platform::QtServices services;
    Platform::setServices(&services);

    std::unique_ptr<mdiMain> frame;
    const bool started = Globals::Main([&] {
        frame = std::make_unique<mdiMain>();
        frame->show();
    });
    if (!started) {
        return 1;
    }
    return QApplication::exec();
}
