// A file dropped on the main window.
#include "dbfiles/Database.h"
#include "mainwin/mdiMain.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

#include <optional>

namespace {

// The one local file dropped, if that is what the drop holds.
std::optional<QString> droppedFile(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 ||
        !data->urls().constFirst().isLocalFile()) {
        return std::nullopt;
    }
    return data->urls().constFirst().toLocalFile();
}

} // namespace

void mdiMain::dragEnterEvent(QDragEnterEvent* event)
{
    // Only while File, Open is there to be chosen (no long work holds the files).
    const auto* open = findChild<QAction*>(QStringLiteral("mnuFileOpen"));
    if (open != nullptr && open->isEnabled() && droppedFile(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QMainWindow::dragEnterEvent(event);
}

void mdiMain::dropEvent(QDropEvent* event)
{
    const std::optional<QString> file = droppedFile(event->mimeData());
    if (!file) {
        QMainWindow::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    // Once the drop has ended: the program that dragged the file is not held by the messages.
    QTimer::singleShot(0, this, [path = *file] { Globals::openDbase(path); });
}
