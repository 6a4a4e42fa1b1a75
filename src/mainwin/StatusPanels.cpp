#include "mainwin/StatusPanels.h"

#include "base/Twips.h"
#include "platform/Services.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

namespace {

struct PanelLayout
{
    int width;   // twips; 0 for the spring panel
    int minimum; // twips
    Qt::Alignment alignment;
    bool fixed; // a fixed width; otherwise as wide as the text, never narrower than minimum
};

// Version, activity, current database (spring), date, time.
const PanelLayout panelLayouts[] = {
    {1000, 1000, Qt::AlignLeft | Qt::AlignVCenter, true},
    {2000, 2000, Qt::AlignLeft | Qt::AlignVCenter, true},
    {0, 0, Qt::AlignHCenter | Qt::AlignVCenter, false},
    {780, 400, Qt::AlignHCenter | Qt::AlignVCenter, false},
    {495, 400, Qt::AlignHCenter | Qt::AlignVCenter, false},
};

} // namespace

StatusPanels::StatusPanels(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("statMain"));
    setSizeGripEnabled(true);
    setFixedHeight(Twips::toPixelsY(300));
    int number = 0;
    for (const PanelLayout& layout : panelLayouts) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("Panel%1").arg(++number));
        label->setAlignment(layout.alignment);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        if (layout.fixed) {
            label->setFixedWidth(Twips::toPixelsX(layout.width));
        } else if (layout.width == 0) {
            // The spring takes what the others leave and gives way first when the frame narrows.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        } else {
            label->setMinimumWidth(Twips::toPixelsX(layout.minimum));
        }
        addWidget(label, layout.width == 0 ? 1 : 0);
        m_panels.append(label);
    }
    m_panels.at(1)->setText(QStringLiteral("Ready"));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 100);
    m_progress->setMaximumWidth(Twips::toPixelsX(2000));
    m_progress->hide();
    insertWidget(3, m_progress);
    m_cancelButton = new QToolButton(this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    m_cancelButton->setText(QStringLiteral("Cancel"));
    m_cancelButton->setToolTip(QStringLiteral("Cancel the work under way (Esc)"));
    m_cancelButton->hide();
    insertWidget(4, m_cancelButton);
    connect(m_cancelButton, &QToolButton::clicked, this, [this] {
        if (m_cancel) {
            m_cancel();
        }
    });
    // Esc anywhere in the main window, while there is work to cancel.
    m_escape =
        new QShortcut(QKeySequence(Qt::Key_Escape), parent, nullptr, nullptr, Qt::WindowShortcut);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, m_cancelButton, &QToolButton::click);

    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &StatusPanels::refreshClock);
    m_clock->start();
    refreshClock();
}

QLabel* StatusPanels::panel(int panel) const
{
    return panel >= 1 && panel <= m_panels.size() ? m_panels.at(panel - 1) : nullptr;
}

void StatusPanels::setPanelText(int number, const QString& text)
{
    if (QLabel* label = panel(number)) {
        label->setText(text);
        label->setToolTip(number == 3 ? text : QString());
    }
}

QString StatusPanels::panelText(int number) const
{
    const QLabel* label = panel(number);
    return label != nullptr ? label->text() : QString();
}

void StatusPanels::setProgress(int percent)
{
    if (percent < 0) {
        m_progress->hide();
    } else {
        m_progress->setValue(qMin(percent, 100));
        m_progress->show();
    }
    showCancel();
}

void StatusPanels::setCancel(std::function<void()> cancel)
{
    m_cancel = std::move(cancel);
    showCancel();
}

void StatusPanels::showCancel()
{
    const bool offered = m_cancel && !m_progress->isHidden();
    m_cancelButton->setVisible(offered);
    m_escape->setEnabled(offered);
}

void StatusPanels::refreshClock()
{
    const QDateTime now = Platform::services().now();
    const QLocale locale = QLocale::system();
    m_panels.at(3)->setText(locale.toString(now.date(), QLocale::ShortFormat));
    m_panels.at(4)->setText(locale.toString(now.time(), QLocale::ShortFormat));
}
