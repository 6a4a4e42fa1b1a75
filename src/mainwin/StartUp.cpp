#include "mainwin/StartUp.h"

#include "dbfiles/Database.h"
#include "mainwin/mdiMain.h"

std::unique_ptr<mdiMain> showMainWindow(const QString& file)
{
    auto frame = std::make_unique<mdiMain>();
    frame->load();
    frame->show();
    if (!file.isEmpty()) {
        Globals::openDbase(file);
    }
    return frame;
}
