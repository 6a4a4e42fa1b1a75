/*
 * Builds the frame's menus and toolbar from constant tables, when the constructor calls
 * buildToolbar and then buildMenus. Each table row becomes a QAction whose object name is the
 * row's name or key, and other code finds the action again by that name. Menu items are connected
 * to their own handlers, while the toolbar sends every click to one handler that tells the buttons
 * apart by name. The child window area must exist before the menus are built, because its signals
 * keep the window list current.
 */
#include "mainwin/mdiMain.h"

#include "base/Twips.h"
#include "mainwin/AppIcon.h"

#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

namespace {

using Handler = void (mdiMain::*)();

struct MenuItem
{
    // Becomes the action's object name, by which setCommandBusy and dragEnterEvent find the item;
    // a rename here has to be made there too.
    const char* name;
    const char* caption; // "-" for a separator
    int helpContext;     // 0: none of its own
    // Null for a separator, which is then left unconnected.
    Handler click;
};

struct Menu
{
    const char* name;
    const char* caption;
    int helpContext;
    QList<MenuItem> items;
};

// The captions stay in the source language here: QT_TRANSLATE_NOOP only marks them for the
// translation files, and buildMenus translates them with tr(). The context given has to remain
// mdiMain, the one tr() searches in this class. The order of the rows is the order on screen.
const QList<Menu>& menuTree()
{
    static const QList<Menu> tree = {
        {"mnuFile",
         QT_TRANSLATE_NOOP("mdiMain", "&File"),
         4,
         {{"mnuFileNew", QT_TRANSLATE_NOOP("mdiMain", "&New..."), 5, &mdiMain::mnuFileNew_Click},
          {"mnuFileOpen", QT_TRANSLATE_NOOP("mdiMain", "&Open..."), 6, &mdiMain::mnuFileOpen_Click},
          {"mnuFileSepBar1", "-", 0, nullptr},
          {"mnuFileCompact", QT_TRANSLATE_NOOP("mdiMain", "&Compact Database..."), 7,
           &mdiMain::mnuFileCompact_Click},
          {"mnuFileRepair", QT_TRANSLATE_NOOP("mdiMain", "&Repair Database..."), 8,
           &mdiMain::mnuFileRepair_Click},
          {"mnuFileSepBar3", "-", 0, nullptr},
          {"mnuFileServerTables", QT_TRANSLATE_NOOP("mdiMain", "&Server Tables..."), 10,
           &mdiMain::mnuFileServerTables_Click},
          {"mnuFileSepBar2", "-", 0, nullptr},
          {"mnuFileExit", QT_TRANSLATE_NOOP("mdiMain", "E&xit"), 9, &mdiMain::mnuFileExit_Click}}},
        {"mnuEdit",
         QT_TRANSLATE_NOOP("mdiMain", "&Edit"),
         16,
         {{"mnuEditListSearch", QT_TRANSLATE_NOOP("mdiMain", "&Example List-Search window ..."), 85,
           &mdiMain::mnuEditListSearch_Click},
          {"mnuEditOpenTable", QT_TRANSLATE_NOOP("mdiMain", "Open &Table..."), 85,
           &mdiMain::mnuEditOpenTable_Click}}},
        {"mnuWindow",
         QT_TRANSLATE_NOOP("mdiMain", "&Window"),
         18,
         {{"mnuWindowCascade", QT_TRANSLATE_NOOP("mdiMain", "&Cascade"), 0,
           &mdiMain::mnuWindowCascade_Click},
          {"mnuWindowTileVertical", QT_TRANSLATE_NOOP("mdiMain", "Tile &Vertical"), 0,
           &mdiMain::mnuWindowTileVertical_Click},
          {"mnuWindowTileHorizontal", QT_TRANSLATE_NOOP("mdiMain", "Tile &Horizontal"), 0,
           &mdiMain::mnuWindowTileHorizontal_Click},
          {"mnuWindowArrange", QT_TRANSLATE_NOOP("mdiMain", "&Arrange Icons"), 0,
           &mdiMain::mnuWindowArrange_Click}}},
        {"mnuHelp",
         QT_TRANSLATE_NOOP("mdiMain", "&Help"),
         19,
         {{"mnuHelpContents", QT_TRANSLATE_NOOP("mdiMain", "&Contents..."), 0,
           &mdiMain::mnuHelpContents_Click},
          {"mnuHelpSearch", QT_TRANSLATE_NOOP("mdiMain", "&Search..."), 0,
           &mdiMain::mnuHelpSearch_Click},
          {"mnuHelpSepBar1", "-", 0, nullptr},
          {"mnuHelpOnHelp", QT_TRANSLATE_NOOP("mdiMain", "&How to use Help.."), 0,
           &mdiMain::mnuHelpOnHelp_Click},
          {"mnuHelpSepBar2", "-", 0, nullptr},
          {"mnuHelpAbout", QT_TRANSLATE_NOOP("mdiMain", "&About..."), 0,
           &mdiMain::mnuHelpAbout_Click}}},
    };
    return tree;
}

struct Button
{
    // Serves as object name of the action and as key in m_buttons, and is compared in
    // tlbarMain_ButtonClick. The pairs in buttonCommands use it too, so that New and Open are
    // greyed while their menu commands are busy.
    const char* key;
    const char* tooltip;
    const char* picture;
};

const Button buttons[] = {
    {"New", QT_TRANSLATE_NOOP("mdiMain", "Create New Database"), ":/icons/new.svg"},
    {"Open", QT_TRANSLATE_NOOP("mdiMain", "Open existing database"), ":/icons/open.svg"},
    {"Print", QT_TRANSLATE_NOOP("mdiMain", "Print Graph"), ":/icons/print.svg"},
    {"Save", QT_TRANSLATE_NOOP("mdiMain", "Save changes"), ":/icons/save.svg"},
    {"Help", QT_TRANSLATE_NOOP("mdiMain", "Show Help"), ":/icons/help.svg"},
};

// A toolbar whose buttons sit side by side, also after a change of style.
class ButtonBar : public QToolBar
{
public:
    using QToolBar::QToolBar;

protected:
    // The base class sets the layout's spacing anew from the style when the style changes, so the
    // zero has to be put back after its call, not before.
    void changeEvent(QEvent* event) override
    {
        QToolBar::changeEvent(event);
        if (event->type() == QEvent::StyleChange) {
            layout()->setSpacing(0);
        }
    }
};

} // namespace

void mdiMain::buildMenus()
{
    menuBar()->setObjectName(QStringLiteral("menuBar"));
    for (const Menu& entry : menuTree()) {
        QMenu* menu = menuBar()->addMenu(tr(entry.caption));
        menu->setObjectName(QString::fromLatin1(entry.name));
        // The menu bar shows a menu through its menuAction, a separate object that does not take
        // over the menu's name or properties, so both get them.
        menu->menuAction()->setObjectName(QString::fromLatin1(entry.name));
        menu->setProperty("helpContext", entry.helpContext);
        menu->menuAction()->setProperty("helpContext", entry.helpContext);
        for (const MenuItem& item : entry.items) {
            // A separator is stored with the caption "-" but shows no text of its own.
            const bool separator = qstrcmp(item.caption, "-") == 0;
            QAction* action = separator ? menu->addSeparator() : menu->addAction(tr(item.caption));
            action->setObjectName(QString::fromLatin1(item.name));
            action->setProperty("helpContext", item.helpContext);
            if (item.click != nullptr) {
                connect(action, &QAction::triggered, this, item.click);
            }
        }
        // The signal connection below and refreshWindowList both use this pointer, so the table
        // must keep a menu of this name.
        if (menu->objectName() == QLatin1String("mnuWindow")) {
            m_windowMenu = menu;
        }
    }
    // Ctrl+F4 closes the active child window, the usual key of multiple-document programs; the
    // close saves a pending row as any other does.
    auto* closeChild = new QAction(this);
    closeChild->setObjectName(QStringLiteral("closeActiveChild"));
    closeChild->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    closeChild->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only once its action belongs to a widget; being a child of the frame is not
    // enough.
    addAction(closeChild);
    connect(closeChild, &QAction::triggered, m_area, &QMdiArea::closeActiveSubWindow);
    // The list is rebuilt just before the menu opens, so captions changed and windows hidden since
    // the last activation are shown as they are now.
    connect(m_windowMenu, &QMenu::aboutToShow, this, &mdiMain::refreshWindowList);
    connect(m_area, &QMdiArea::subWindowActivated, this, &mdiMain::refreshWindowList);
    // Also called with null when no child window is active any more, which adoptChild checks for.
    connect(m_area, &QMdiArea::subWindowActivated, this, &mdiMain::adoptChild);
}

// Fills m_buttons, through which setButtonEnabled and applyButton reach the actions. A key not
// entered here is passed over by applyButton without an error.
void mdiMain::buildToolbar()
{
    registerIcons();
    m_toolbar = new ButtonBar(this);
    m_toolbar->setObjectName(QStringLiteral("tlbarMain"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // Keeps a right click on the bar from reaching the main window, whose own popup would offer to
    // hide the toolbar.
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setFixedHeight(Twips::toPixelsY(390));
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_toolbar->layout()->setSpacing(0);
    // The buttons take 330 of the bar's 390 twips in height, which leaves 60 for the space above
    // and below; change the two together.
    const QSize buttonSize(Twips::toPixelsX(435), Twips::toPixelsY(330));
    for (const Button& entry : buttons) {
        const QString key = QString::fromLatin1(entry.key);
        // The action gets no text, so the tooltip set below is its only wording.
        QAction* action =
            m_toolbar->addAction(QIcon(QString::fromLatin1(entry.picture)), QString());
        action->setObjectName(key);
        action->setToolTip(tr(entry.tooltip));
        action->setProperty("helpContext", 0);
        // The toolbar makes the button widget itself, so size and accessible name can be set only
        // after the action has been added.
        if (QWidget* widget = m_toolbar->widgetForAction(action)) {
            widget->setObjectName(QStringLiteral("tlbarMain") + key);
            widget->setFixedSize(buttonSize);
            // A picture-only button is announced by its tooltip.
            widget->setAccessibleName(action->toolTip());
        }
        m_buttons.insert(key, action);
    }
    // Set on the action directly, with no entry in m_buttonWanted. It holds until the first
    // setButtonEnabled for this key, which records a wish and applies it. The key must be in the
    // table above, as the pointer is used unchecked.
    m_buttons.value(QStringLiteral("Print"))->setEnabled(false);
    // One connection serves the whole bar; the signal hands over the action that was clicked.
    connect(m_toolbar, &QToolBar::actionTriggered, this, &mdiMain::tlbarMain_ButtonClick);
}
