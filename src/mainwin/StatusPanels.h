#pragma once

#include <QList>
#include <QStatusBar>

class QLabel;
class QProgressBar;
class QTimer;

// The status bar statMain: five panels addressed by position 1 to 5 (version, activity, current
// database, date, time) and a progress bar for long work. The date and time panels keep
// themselves current.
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

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshClock();
    void fitPanel(int index);
    void fitToFont();

    QList<QLabel*> m_panels;
    QProgressBar* m_progress = nullptr;
    QTimer* m_clock = nullptr;
};
