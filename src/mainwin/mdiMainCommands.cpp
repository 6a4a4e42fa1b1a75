/*
 * Carries out the menu and toolbar commands, mostly by handing them to the database, list, help or
 * window arranging code. The rest keeps the Window menu's list of child windows. Activating a
 * child rebuilds that list and puts an event filter on the child; the filter notes whether the
 * child was maximised when it is minimised, and the list entry reads the note to restore it the
 * same way.
 */
#include "mainwin/mdiMain.h"

#include "base/Error.h"
#include "core/Globals.h"
#include "core/VelForm.h"
#include "dbfiles/Database.h"
#include "dbfiles/VelDbase.h"
#include "dbfiles/fServerTables.h"
#include "listsearch/ListSearch.h"
#include "mainwin/WindowArrange.h"
#include "mainwin/fAbout.h"
#include "platform/Forms.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QWindowStateChangeEvent>

namespace {

// The text the data control shows for one of its error numbers.
QString dataErrorText(int number)
{
    namespace N = VelError::Number;
    switch (number) {
    case N::CouldNotFindFile:
        return QCoreApplication::translate("mdiMain", "The database file could not be found.");
    case N::FileInUse:
        return QCoreApplication::translate("mdiMain", "The database is in use by another program.");
    case N::DatabaseDamaged:
        return QCoreApplication::translate("mdiMain", "The database is damaged and needs repair.");
    case N::TableNotFound:
        return QCoreApplication::translate("mdiMain",
                                           "The table could not be found in the database.");
    case N::UnrecognizedFormat:
        return QCoreApplication::translate("mdiMain", "The file is not a database.");
    case N::ReadOnlyDatabase:
        return QCoreApplication::translate("mdiMain", "The database is read-only.");
    default:
        // A number without a text of its own is shown as it is, so the user can still report it.
        return QCoreApplication::translate("mdiMain", "Data error %1.").arg(number);
    }
}

// Set on a minimised child window that was maximised before.
const char* const restoresMaximised = "restoresMaximised";

} // namespace

void mdiMain::mnuFileNew_Click()
{
    const QString action = QStringLiteral("NEW");
    Globals::SetDbase(action);
}

void mdiMain::mnuFileOpen_Click()
{
    const QString action = QStringLiteral("OPEN");
    Globals::SetDbase(action);
}

void mdiMain::mnuFileCompact_Click()
{
    VelDbase::CompactDbase(dialog());
}

void mdiMain::mnuFileRepair_Click()
{
    VelDbase::RepairDbase(dialog());
}

void mdiMain::mnuFileServerTables_Click()
{
    // The dialog works on the current database file, so without one the user gets a message and no
    // dialog is made.
    if (Globals::gsDbase.isEmpty()) {
        Platform::services().msgBox(
            QCoreApplication::translate("mdiMain", "Open a database first: its links to server "
                                                   "tables are kept in the database file."),
            Platform::Style::Exclamation, QString());
        return;
    }
    fServerTables dialog(
        Globals::gsDbase,
        [] {
            // Closes the child windows, then answers whether only the frame is left. The loaded
            // forms are read after the closing, so one child that stayed open gives false, while
            // the frame alone gives true.
            VelForm::CloseAllChildren();
            for (QWidget* form : Platform::Forms::loaded()) {
                if (!Platform::Forms::isMdiFrame(form)) {
                    return false;
                }
            }
            return true;
        },
        this);
    dialog.exec();
}

void mdiMain::mnuFileExit_Click()
{
    // Goes through closeEvent like the title bar's close control, so leaving by the menu takes the
    // same path.
    close();
}

void mdiMain::mnuEditListSearch_Click()
{
    ListSearch::showListSearchWindow(*m_area);
}

void mdiMain::mnuEditOpenTable_Click()
{
    ListSearch::chooseTable(*m_area);
}

void mdiMain::mnuWindowCascade_Click()
{
    WindowArrange::cascade(*m_area);
}

void mdiMain::mnuWindowTileVertical_Click()
{
    // The menu's Vertical means windows side by side, which WindowArrange::tiles calls
    // Qt::Horizontal. The next command is the other way round.
    WindowArrange::tileSideBySide(*m_area);
}

void mdiMain::mnuWindowTileHorizontal_Click()
{
    WindowArrange::tileOneAboveTheOther(*m_area);
}

void mdiMain::mnuWindowArrange_Click()
{
    WindowArrange::arrangeIcons(*m_area);
}

void mdiMain::mnuHelpContents_Click()
{
    Platform::services().help(Platform::HelpCommand::Contents, 0);
}

void mdiMain::mnuHelpSearch_Click()
{
    Platform::services().help(Platform::HelpCommand::Search, 0);
}

void mdiMain::mnuHelpOnHelp_Click()
{
    Platform::services().help(Platform::HelpCommand::HelpOnHelp, 0);
}

void mdiMain::mnuHelpAbout_Click()
{
    fAbout box(this);
    box.exec();
}

void mdiMain::tlbarMain_ButtonClick(QAction* button)
{
    // The object name is the key buildToolbar took from its table. Calling the menu handlers keeps
    // a button and its menu item doing the same.
    const QString key = button->objectName();
    if (key == QLatin1String("New")) {
        mnuFileNew_Click();
    } else if (key == QLatin1String("Open")) {
        mnuFileOpen_Click();
    } else if (key == QLatin1String("Help")) {
        mnuHelpContents_Click();
    }
}

void mdiMain::Data1_Error(int dataErr, int& response)
{
    Q_UNUSED(response);
    Platform::services().msgBox(dataErrorText(dataErr), Platform::Style::Exclamation,
                                Globals::gsAppTitle);
}

void mdiMain::refreshWindowList()
{
    for (QAction* entry : std::as_const(m_windowList)) {
        m_windowMenu->removeAction(entry);
        // Removing an entry from the menu does not delete it. Deletion has to wait, because
        // activating a window from an entry's own triggered signal can bring control back here
        // while that entry is still emitting.
        entry->deleteLater();
    }
    m_windowList.clear();
    const QMdiSubWindow* active = m_area->activeSubWindow();
    // Creation order keeps each window at its place in the list whichever one is active.
    for (QMdiSubWindow* window : m_area->subWindowList(QMdiArea::CreationOrder)) {
        if (window->widget() == nullptr || window->isHidden()) {
            continue;
        }
        QString caption = window->windowTitle();
        // A single ampersand would be taken as a shortcut mark: "R&D" is stored as "R&&D" and
        // shows as "R&D".
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* entry = m_windowMenu->addAction(caption);
        entry->setObjectName(QStringLiteral("mnuWindowList"));
        entry->setCheckable(true);
        // Clicking a checkable entry flips its tick, even for the window already active; the
        // rebuild before the menu next opens sets it right. With no active window nothing is
        // ticked.
        entry->setChecked(window == active);
        // The window may be gone by the time its entry is chosen; the QPointer is then null and
        // the click does nothing.
        connect(entry, &QAction::triggered, this, [this, target = QPointer<QMdiSubWindow>(window)] {
            if (target) {
                if (target->isMinimized()) {
                    // Back to the state it had before it was minimised.
                    if (target->property(restoresMaximised).toBool()) {
                        target->showMaximized();
                    } else {
                        target->showNormal();
                    }
                }
                m_area->setActiveSubWindow(target);
            }
        });
        m_windowList.append(entry);
    }
}

void mdiMain::adoptChild(QMdiSubWindow* window)
{
    if (window == nullptr) {
        return;
    }
    // Runs at each activation of the same window. Qt does not install a filter twice on one
    // object, so repeating it does no harm.
    window->installEventFilter(this);
    // A child's own menu may claim Ctrl+F4 too, which would leave the key to neither.
    const QKeySequence closeKey(Qt::CTRL | Qt::Key_F4);
    if (QMenu* menu = window->systemMenu()) {
        for (QAction* action : menu->actions()) {
            QList<QKeySequence> keys = action->shortcuts();
            // Only the one key is taken away; other shortcuts of the action stay, and on later
            // activations there is nothing left to remove.
            if (keys.removeAll(closeKey) > 0) {
                action->setShortcuts(keys);
            }
        }
    }
}

bool mdiMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // The event arrives after the change, so isMinimized() tells the new state and the event
        // itself the old one.
        if (auto* window = qobject_cast<QMdiSubWindow*>(watched); window && window->isMinimized()) {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            // Only the step into the minimised state is noted. From maximised it stores true, from
            // normal false; a further change while still minimised has the minimised flag in its
            // old state and leaves the note alone.
            if (!(change->oldState() & Qt::WindowMinimized)) {
                window->setProperty(restoresMaximised,
                                    bool(change->oldState() & Qt::WindowMaximized));
            }
        }
    }
    // The event is only watched, so the base class decides as usual whether it goes on to the
    // window.
    return QMainWindow::eventFilter(watched, event);
}
