#include "mainwin/mdiMain.h"

#include "core/Globals.h"
#include "core/Title.h"
#include "mainwin/StatusPanels.h"
#include "platform/Accessibility.h"
#include "platform/ContextHelp.h"
#include "platform/Forms.h"
#include "platform/Job.h"

#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <utility>

namespace {
// Help topic of the frame.
constexpr int frameHelpContext = 23;

// Menu items whose command a toolbar button also gives.
const std::pair<const char*, const char*> buttonCommands[] = {
    {"mnuFileNew", "New"},
    {"mnuFileOpen", "Open"},
};
} // namespace

mdiMain::mdiMain()
{
    Platform::Accessibility::install();
    setObjectName(QStringLiteral("mdiMain"));
    setWindowTitle(QStringLiteral("Halvorene"));
    setProperty("helpContext", frameHelpContext);
    setAcceptDrops(true);

    m_area = new QMdiArea(this);
    m_area->setObjectName(QStringLiteral("mdiArea"));
    m_area->setBackground(QColor(0x80, 0x80, 0x80));
    setCentralWidget(m_area);
    // A window may say something about itself in the activity panel while it is the active one
    // (its property "activityNote": where its rows live, say); the panel is "Ready" again once
    // another window is.
    connect(m_area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        const QWidget* form = window != nullptr ? window->widget() : nullptr;
        const QString note =
            form != nullptr ? form->property("activityNote").toString() : QString();
        if (!note.isEmpty()) {
            Globals::SetStatus(note);
            m_activityNoteShown = true;
        } else if (std::exchange(m_activityNoteShown, false)) {
            Globals::SetStatus(tr("Ready"));
        }
    });

    // The data control has no source; it exists for its error event only.
    auto* data1 = new QLabel(QStringLiteral("Data1"), this);
    data1->setObjectName(QStringLiteral("Data1"));
    QFont bold = data1->font();
    bold.setPointSizeF(8.25);
    bold.setBold(true);
    data1->setFont(bold);
    data1->hide();
    m_data1 = data1;

    buildToolbar();
    m_status = new StatusPanels(this);
    setStatusBar(m_status);
    buildMenus();

    Platform::Forms::load(this);
    Platform::installContextHelp(*this);
}

mdiMain::~mdiMain()
{
    // The child windows go after the menus; their last activations are of no interest.
    disconnect(m_area, nullptr, this, nullptr);
    if (Globals::frame() == this) {
        Globals::setFrame(nullptr);
    }
    // Work that outlived the close (the program ended some other way) stops, or finishes what
    // it may not leave half done, before the window's children go.
    Platform::Job::cancelAllAndWait();
}

void mdiMain::setPanelText(int panel, const QString& text)
{
    m_status->setPanelText(panel, text);
}

QString mdiMain::panelText(int panel) const
{
    return m_status->panelText(panel);
}

void mdiMain::setButtonEnabled(const QString& key, bool enabled)
{
    m_buttonWanted.insert(key, enabled);
    applyButton(key);
}

void mdiMain::applyButton(const QString& key)
{
    QAction* action = m_buttons.value(key);
    if (action == nullptr) {
        return;
    }
    bool busy = false;
    for (const auto& [item, button] : buttonCommands) {
        busy = busy || (key == QLatin1String(button) && m_busy.value(QLatin1String(item)) > 0);
    }
    action->setEnabled(m_buttonWanted.value(key, true) && !busy);
}

QAction* mdiMain::buttonOf(const QString& menuItem) const
{
    for (const auto& [item, button] : buttonCommands) {
        if (menuItem == QLatin1String(item)) {
            return m_buttons.value(QLatin1String(button));
        }
    }
    return nullptr;
}

void mdiMain::setProgress(int percent)
{
    m_status->setProgress(percent);
}

void mdiMain::setCancel(std::function<void()> cancel)
{
    m_status->setCancel(std::move(cancel));
}

void mdiMain::setCommandBusy(const QString& name, bool busy)
{
    auto* item = findChild<QAction*>(name);
    int& count = m_busy[name];
    if (busy && count++ == 0 && item != nullptr) {
        m_menuWanted.insert(name, item->isEnabled());
        item->setEnabled(false);
    } else if (!busy && count > 0 && --count == 0 && item != nullptr) {
        item->setEnabled(m_menuWanted.take(name));
    }
    if (const QAction* button = buttonOf(name)) {
        applyButton(button->objectName());
    }
}
