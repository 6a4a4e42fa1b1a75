#include "mainwin/mdiMain.h"

#include "mainwin/AppIcon.h"
#include "mainwin/StatusPanels.h"
#include "platform/ContextHelp.h"
#include "platform/Forms.h"

#include <QIcon>
#include <QLabel>
#include <QMdiArea>

namespace {
// Help topic of the frame.
constexpr int frameHelpContext = 23;
} // namespace

mdiMain::mdiMain()
{
    setObjectName(QStringLiteral("mdiMain"));
    setWindowTitle(QStringLiteral("Halvorene"));
    setWindowIcon(appIcon());
    setProperty("helpContext", frameHelpContext);

    m_area = new QMdiArea(this);
    m_area->setObjectName(QStringLiteral("mdiArea"));
    m_area->setBackground(QColor(0x80, 0x80, 0x80));
    setCentralWidget(m_area);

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
    if (QAction* action = m_buttons.value(key)) {
        action->setEnabled(enabled);
    }
}

void mdiMain::setProgress(int percent)
{
    m_status->setProgress(percent);
}
