#include "mainwin/StatusPanels.h"

#include "base/Twips.h"
#include "mainwin/ElidedLabel.h"
#include "platform/Services.h"

#include <QAccessible>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

struct PanelLayout
{
    int width;   // twips; 0 for the spring panel
    int minimum; // twips
    Qt::Alignment alignment;
    bool fixed;       // a fixed width; otherwise as wide as the text, never narrower than minimum
    const char* name; // what a screen reader calls the panel
};

// Version, activity, current database (spring), date, time.
const PanelLayout panelLayouts[] = {
    {1000, 1000, Qt::AlignLeft | Qt::AlignVCenter, true,
     QT_TRANSLATE_NOOP("StatusPanels", "Version")},
    {2000, 2000, Qt::AlignLeft | Qt::AlignVCenter, true,
     QT_TRANSLATE_NOOP("StatusPanels", "Activity")},
    {0, 0, Qt::AlignHCenter | Qt::AlignVCenter, false,
     QT_TRANSLATE_NOOP("StatusPanels", "Current database")},
    {780, 400, Qt::AlignHCenter | Qt::AlignVCenter, false,
     QT_TRANSLATE_NOOP("StatusPanels", "Date")},
    {495, 400, Qt::AlignHCenter | Qt::AlignVCenter, false,
     QT_TRANSLATE_NOOP("StatusPanels", "Time")},
};

} // namespace

StatusPanels::StatusPanels(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("statMain"));
    setSizeGripEnabled(true);
    int number = 0;
    for (const PanelLayout& layout : panelLayouts) {
        // The spring panel holds the database's path, often longer than the room it has.
        QLabel* label = layout.width == 0 ? new ElidedLabel(this) : new QLabel(this);
        label->setObjectName(QStringLiteral("Panel%1").arg(++number));
        label->setAccessibleDescription(tr(layout.name));
        label->setAlignment(layout.alignment);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        if (layout.width == 0) {
            // The spring takes what the others leave and gives way first when the frame narrows.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        } else if (!layout.fixed) {
            label->setMinimumWidth(Twips::toPixelsX(layout.minimum));
        }
        addWidget(label, layout.width == 0 ? 1 : 0);
        m_panels.append(label);
    }
    for (int index = 0; index < m_panels.size(); ++index) {
        showText(index, index == 1 ? tr("Ready") : QString());
    }
    fitToFont();

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 100);
    m_progress->setAccessibleName(tr("Progress"));
    m_progress->setMaximumWidth(Twips::toPixelsX(2000));
    m_progress->hide();
    insertWidget(3, m_progress);
    m_cancelButton = new QToolButton(this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    m_cancelButton->setText(tr("Cancel"));
    m_cancelButton->setToolTip(tr("Cancel the work under way (Esc)"));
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
    if (panel(number) != nullptr) {
        showText(number - 1, text);
        fitPanel(number - 1);
    }
}

void StatusPanels::showText(int index, const QString& text)
{
    QLabel* label = m_panels.at(index);
    if (auto* elided = qobject_cast<ElidedLabel*>(label)) {
        elided->setFullText(text);
        elided->setToolTip(text);
    } else {
        label->setText(text);
    }
    // A screen reader hears the name, not the label's text: the name says both, in full, and
    // the reader is told when it changes (Qt does not tell of a name set by the program).
    const QString role = tr(panelLayouts[index].name);
    const QString name = text.isEmpty() ? role : tr("%1: %2").arg(role, text);
    if (label->accessibleName() != name) {
        label->setAccessibleName(name);
        QAccessibleEvent changed(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void StatusPanels::fitPanel(int index)
{
    const PanelLayout& layout = panelLayouts[index];
    QLabel* label = m_panels.at(index);
    if (layout.fixed) {
        // The designed width, unless a large desktop font would cut the text off.
        label->setFixedWidth(std::max(Twips::toPixelsX(layout.width), label->sizeHint().width()));
    }
}

void StatusPanels::fitToFont()
{
    // The designed height, or what the desktop's font needs: the panel's own height and the few
    // pixels the status bar keeps above its panels.
    constexpr int barMargin = 6;
    int height = Twips::toPixelsY(300);
    for (int index = 0; index < m_panels.size(); ++index) {
        fitPanel(index);
        height = std::max(height, m_panels.at(index)->sizeHint().height() + barMargin);
    }
    setFixedHeight(height);
}

void StatusPanels::changeEvent(QEvent* event)
{
    QStatusBar::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fitToFont();
    }
}

QString StatusPanels::panelText(int number) const
{
    const QLabel* label = panel(number);
    if (const auto* elided = qobject_cast<const ElidedLabel*>(label)) {
        return elided->fullText();
    }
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
    showText(3, locale.toString(now.date(), QLocale::ShortFormat));
    showText(4, locale.toString(now.time(), QLocale::ShortFormat));
}
