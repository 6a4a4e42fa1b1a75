#include "mainwin/StartUp.h"

#include "dbfiles/Database.h"
#include "mainwin/AppIcon.h"
#include "mainwin/mdiMain.h"
#include "platform/FirstFrame.h"

#include <QApplication>

std::unique_ptr<mdiMain> showMainWindow(const QString& file)
{
    auto frame = std::make_unique<mdiMain>();
    frame->load();
    // The window system takes the icon drawn from its SVG at four sizes when the window is
    // created, which would hold up the first frame by milliseconds: the window wears none until
    // that frame is on the screen, not even the application's, which a window without one wears.
    const QIcon programIcon = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon());
    frame->setWindowIcon(QIcon());
    frame->show();
    Platform::afterFirstFrame(*frame, [window = frame.get(), programIcon] {
        QApplication::setWindowIcon(programIcon);
        window->setWindowIcon(appIcon());
    });
    if (!file.isEmpty()) {
        Globals::openDbase(file);
    }
    return frame;
}
