#pragma once

#include "core/Frame.h"
#include "platform/CommonDialog.h"

#include <QHash>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>

#include <functional>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class StatusPanels;

// The multiple-document frame: the one top-level window the user sees, with the menus, the
// toolbar tlbarMain, the status bar statMain and the inner area for the child windows.
class mdiMain : public QMainWindow, public Globals::Frame
{
    Q_OBJECT
public:
    mdiMain();
    ~mdiMain() override;

    // The load handler: restores the position, finds the current database, fills in caption,
    // status bar and toolbar. Runs before the window is first shown.
    void load();

    QMdiArea* mdiArea() const { return m_area; }
    QToolBar* toolbar() const { return m_toolbar; }
    QAction* button(const QString& key) const { return m_buttons.value(key); }

    // Globals::Frame
    QWidget* widget() override { return this; }
    void setPanelText(int panel, const QString& text) override;
    QString panelText(int panel) const override;
    void setButtonEnabled(const QString& key, bool enabled) override;
    Platform::CommonDialog& dialog() override { return CMDialog1; }
    void setProgress(int percent) override;
    void setCancel(std::function<void()> cancel) override;
    void setCommandBusy(const QString& name, bool busy) override;

    // Commands of the menus and the toolbar.
    void mnuFileNew_Click();
    void mnuFileOpen_Click();
    void mnuFileCompact_Click();
    void mnuFileRepair_Click();
    void mnuFileServerTables_Click();
    void mnuFileExit_Click();
    void mnuEditListSearch_Click();
    void mnuEditOpenTable_Click();
    void mnuWindowCascade_Click();
    void mnuWindowTileVertical_Click();
    void mnuWindowTileHorizontal_Click();
    void mnuWindowArrange_Click();
    void mnuHelpContents_Click();
    void mnuHelpSearch_Click();
    void mnuHelpOnHelp_Click();
    void mnuHelpAbout_Click();
    void tlbarMain_ButtonClick(QAction* button);
    // The data control's error event; response is left at the control's default.
    void Data1_Error(int dataErr, int& response);

protected:
    // The unload handler.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A database file dropped on the window opens as File, Open opens a chosen one.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void restorePosition();
    void savePosition();
    void noteDecoration();
    // Asks each child window with work typed and not saved to save it, one after another, each
    // save on its job; done hears whether all did (false: the user went back to one), before
    // this returns where each save was quick.
    void commitChildren(QList<QPointer<QWidget>> windows, const std::function<void(bool)>& done);
    void refreshWindowList();
    // Takes a child window in hand as it becomes active: the frame's Ctrl+F4 stays the only one,
    // and the state the window had before it was minimised is kept for the window list.
    void adoptChild(QMdiSubWindow* window);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The toolbar button of a menu item's command, if it has one.
    QAction* buttonOf(const QString& menuItem) const;
    void applyButton(const QString& key);

    QMdiArea* m_area = nullptr;
    // Closing, once the child windows' saves are through: the one saving now.
    bool m_committing = false;
    QPointer<QWidget> m_committingWindow;
    QWidget* m_data1 = nullptr;
    QToolBar* m_toolbar = nullptr;
    StatusPanels* m_status = nullptr;
    QMenu* m_windowMenu = nullptr;
    QList<QAction*> m_windowList;
    QHash<QString, QAction*> m_buttons;
    QHash<QString, bool> m_buttonWanted; // toolbar key -> enabled, as the program last set it
    QHash<QString, int> m_busy;          // menu item -> jobs that keep it unavailable
    QHash<QString, bool> m_menuWanted;   // menu item -> enabled before it became busy
    Platform::CommonDialog CMDialog1;
    QRect m_restored;          // the outer rectangle the window opened with
    bool m_sizeSettled = true; // false from the restore until the inside gave way to the decoration
    QMargins m_normalDecoration;      // around the normal window, as last seen
    bool m_activityNoteShown = false; // the activity panel shows the active window's note
};
