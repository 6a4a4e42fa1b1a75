#include "platform/ContextHelp.h"

#include "platform/Services.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <algorithm>

namespace Platform {

namespace {

// The topic an object names; 0 when it names none.
int contextOf(const QObject* object)
{
    return object == nullptr ? 0 : object->property("helpContext").toInt();
}

// A menu names its topic on itself or on the action that opens it.
int menuContext(const QMenu& menu)
{
    const int own = contextOf(&menu);
    return own > 0 ? own : contextOf(menu.menuAction());
}

// The highlighted item's topic, else its menu's.
int actionContext(const QAction* action)
{
    if (action == nullptr) {
        return 0;
    }
    const int own = contextOf(action);
    if (own > 0) {
        return own;
    }
    return action->menu() != nullptr ? menuContext(*action->menu()) : 0;
}

class ContextHelpFilter : public QObject
{
public:
    explicit ContextHelpFilter(QMainWindow& frame) : QObject(&frame), m_frame(&frame) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier || m_frame.isNull()) {
            return false;
        }
        const int context = contextFor(qobject_cast<QWidget*>(watched));
        if (context < 0) {
            return false; // not ours: a dialog or another window
        }
        if (!key->isAutoRepeat()) {
            closeMenus();
            services().help(context > 0 ? HelpCommand::Context : HelpCommand::Contents, context);
        }
        return true;
    }

private:
    // The topic for F1 on this widget: 0 for the contents, -1 when F1 is not the frame's.
    int contextFor(QWidget* widget) const
    {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            if (!isFrameMenu(*menu)) {
                return -1;
            }
            const int item = actionContext(menu->activeAction());
            if (item > 0) {
                return item;
            }
            const int own = menuContext(*menu);
            return own > 0 ? own : frameContext();
        }
        if (widget == nullptr || widget->window() != m_frame.data()) {
            return -1;
        }
        if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
            const int title = actionContext(bar->activeAction());
            if (title > 0) {
                return title;
            }
        }
        return windowContext();
    }

    // A menu of the frame's menu bar or one of its submenus, not a pop-up of another window.
    bool isFrameMenu(const QMenu& menu) const
    {
        const QWidget* owner = menu.parentWidget();
        while (qobject_cast<const QMenu*>(owner) != nullptr) {
            owner = owner->parentWidget();
        }
        return owner != nullptr && owner->window() == m_frame.data();
    }

    // The active child window's topic, else the frame's.
    int windowContext() const
    {
        auto* area = qobject_cast<QMdiArea*>(m_frame->centralWidget());
        if (area == nullptr) {
            area = m_frame->findChild<QMdiArea*>();
        }
        if (area != nullptr) {
            if (QMdiSubWindow* child = area->activeSubWindow()) {
                const int own = contextOf(child->widget());
                if (own > 0) {
                    return own;
                }
                if (contextOf(child) > 0) {
                    return contextOf(child);
                }
            }
        }
        return frameContext();
    }

    int frameContext() const { return std::max(contextOf(m_frame.data()), 0); }

    // Help replaces the open menu, as choosing an item would.
    static void closeMenus()
    {
        for (int guard = 0; guard < 16; ++guard) {
            QWidget* popup = QApplication::activePopupWidget();
            if (popup == nullptr) {
                break;
            }
            popup->close();
        }
    }

    QPointer<QMainWindow> m_frame;
};

} // namespace

void installContextHelp(QMainWindow& frame)
{
    qApp->installEventFilter(new ContextHelpFilter(frame)); // owned by the frame
}

} // namespace Platform
