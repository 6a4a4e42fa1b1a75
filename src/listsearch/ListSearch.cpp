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
}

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
    auto form = std::make_unique<fDbEdit>();
    if (!form->Form_Load()) {
        return; // reported; the window goes with nothing of it shown
    }
    fDbEdit* window = form.release();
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

} // namespace ListSearch
