#include "platform/Forms.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace Platform::Forms {

namespace {

QList<QPointer<QWidget>>& registry()
{
    static QList<QPointer<QWidget>> forms;
    return forms;
}

void prune()
{
    registry().removeIf([](const QPointer<QWidget>& form) { return form.isNull(); });
}

} // namespace

void load(QWidget* form)
{
    prune();
    if (form != nullptr && !registry().contains(form)) {
        registry().append(form);
    }
}

QList<QWidget*> loaded()
{
    prune();
    QList<QWidget*> forms;
    for (const QPointer<QWidget>& form : registry()) {
        forms.append(form.data());
    }
    return forms;
}

qsizetype count()
{
    prune();
    return registry().size();
}

bool unload(QWidget* form)
{
    if (form == nullptr) {
        return true;
    }
    // A child of the frame is closed through its sub-window, which asks the form first.
    QWidget* window = form;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget())) {
        window = sub;
    }
    if (!window->close()) {
        return false;
    }
    registry().removeAll(form);
    form->deleteLater();
    if (window != form) {
        window->deleteLater();
    }
    return true;
}

void discardAll()
{
    // Deleting a window deletes the windows inside it, so each is looked at again first.
    const QList<QPointer<QWidget>> forms = registry();
    registry().clear();
    for (const QPointer<QWidget>& form : forms) {
        delete form.data();
    }
}

bool isMdiFrame(const QWidget* form)
{
    const auto* main = qobject_cast<const QMainWindow*>(form);
    return main != nullptr && qobject_cast<const QMdiArea*>(main->centralWidget()) != nullptr;
}

} // namespace Platform::Forms
