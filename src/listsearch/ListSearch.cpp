#include "listsearch/ListSearch.h"

#include "core/Globals.h"
#include "core/VelError.h"
#include "engine/Tables.h"
#include "listsearch/fDbEdit.h"
#include "listsearch/fOpenTable.h"
#include "platform/Forms.h"
#include "platform/Services.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <map>
#include <memory>

namespace ListSearch {

namespace {
QPointer<fDbEdit> shown;
// The windows of Open Table, by table name.
std::map<QString, QPointer<fDbEdit>> tableWindows;

void bringForward(QMdiArea& area, fDbEdit& open)
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(open.parentWidget())) {
        if (sub->isMinimized()) {
            sub->showMaximized();
        }
        area.setActiveSubWindow(sub);
        sub->raise();
    }
}

// Loads the window and shows it maximised in the area; nothing when it could not be loaded.
fDbEdit* load(QMdiArea& area, std::unique_ptr<fDbEdit> form)
{
    if (!form->Form_Load()) {
        return nullptr; // reported; the window goes with nothing of it shown
    }
    fDbEdit* window = form.release();
    QMdiSubWindow* sub = area.addSubWindow(window); // owns the window from here
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(window->windowIcon());
    sub->resize(sub->sizeHint());
    sub->move(0, 0); // where it goes when restored from its maximised start
    Platform::Forms::load(window);
    sub->showMaximized();
    window->txtSearch()->setFocus();
    return window;
}

} // namespace

void showListSearchWindow(QMdiArea& area)
{
    if (fDbEdit* open = shown.data()) {
        bringForward(area, *open);
        return;
    }
    shown = load(area, std::make_unique<fDbEdit>());
}

bool showTableWindow(QMdiArea& area, const QString& table)
{
    if (fDbEdit* open = tableWindows[table].data()) {
        bringForward(area, *open);
        return true;
    }
    fDbEdit* window = load(area, std::make_unique<fDbEdit>(RecordSource::wholeTable(table)));
    tableWindows[table] = window;
    return window != nullptr;
}

void chooseTable(QMdiArea& area)
{
    std::vector<Engine::TableEntry> tables;
    const bool listed = VelError::Trap(QStringLiteral("fOpenTable - Form_Load()"), [&] {
        const Platform::WaitCursor wait;
        tables = Engine::listTables(Globals::gsDbase);
    });
    if (!listed) {
        return;
    }
    fOpenTable dialog(std::move(tables), area.window());
    if (dialog.exec() != QDialog::Accepted || dialog.chosenTable().isNull()) {
        return;
    }
    showTableWindow(area, dialog.chosenTable());
}

} // namespace ListSearch
