#include "listsearch/ListSearch.h"

#include "listsearch/fDbEdit.h"
#include "platform/Forms.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <memory>

namespace ListSearch {

namespace {

QPointer<fDbEdit> shown;
QPointer<fDbEdit> opening; // a window whose rows are opened on a job

void place(QMdiArea& area, fDbEdit* window)
{
    QMdiSubWindow* sub = area.addSubWindow(window); // owns the window from here
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(window->windowIcon());
    sub->resize(sub->sizeHint());
    sub->move(0, 0); // where it goes when restored from its maximised start
    Platform::Forms::load(window);
    shown = window;
    sub->showMaximized();
    window->txtSearch()->setFocus();
}

} // namespace

void showListSearchWindow(QMdiArea& area)
{
    if (fDbEdit* open = shown.data()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(open->parentWidget())) {
            if (sub->isMinimized()) {
                sub->showMaximized();
            }
            area.setActiveSubWindow(sub);
            sub->raise();
        }
        return;
    }
    if (opening) {
        return; // its rows are on their way
    }
    auto form = std::make_unique<fDbEdit>();
    if (!form->Form_Load()) {
        return; // reported; the window goes with nothing of it shown
    }
    if (!form->loading()) {
        place(area, form.release());
        return;
    }
    // Placed once its rows are there; it goes with the area should that go first.
    fDbEdit* waiting = form.release();
    opening = waiting;
    QObject::connect(&area, &QObject::destroyed, waiting, &QObject::deleteLater);
    QObject::connect(waiting, &fDbEdit::loaded, &area, [&area, waiting](bool ok) {
        opening = nullptr;
        if (ok) {
            place(area, waiting);
        } else {
            waiting->deleteLater();
        }
    });
}

bool listSearchWindowOpening()
{
    return !opening.isNull();
}

} // namespace ListSearch
