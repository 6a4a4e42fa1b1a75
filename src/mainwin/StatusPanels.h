#pragma once

#include <QList>
#include <QStatusBar>

#include <functional>

class QLabel;
class QProgressBar;
class QShortcut;
class QToolButton;
class QTimer;

// The status bar statMain: five panels addressed by position 1 to 5 (version, activity, current
// database, date, time) and a progress bar for long work, with Cancel beside it. The date and time
// panels keep themselves current.
class StatusPanels : public QStatusBar
{
    Q_OBJECT
public:
    explicit StatusPanels(QWidget* parent);

    void setPanelText(int panel, const QString& text);
    QString panelText(int panel) const;
    QLabel* panel(int panel) const;
    // 0 to 100 shows the progress bar; a negative value hides it.
    void setProgress(int percent);
    // Cancel beside the progress bar, and Esc anywhere in the window, call cancel while it is
    // set and the bar shows; empty hides Cancel.
    void setCancel(std::function<void()> cancel);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshClock();
    void showText(int index, const QString& text);
    void fitPanel(int index);
    void fitToFont();

    QList<QLabel*> m_panels;
    void showCancel();

    QProgressBar* m_progress = nullptr;
    QToolButton* m_cancelButton = nullptr;
    QShortcut* m_escape = nullptr;
    std::function<void()> m_cancel;
    QTimer* m_clock = nullptr;
};
