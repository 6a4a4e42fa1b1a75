#pragma once

#include "core/Frame.h"
#include "platform/CommonDialog.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QStringList>

#include <functional>

class QMdiArea;

// A main window for the suites that run the core without the real one: an inner area for child
// windows, what the core asks of the frame recorded, registered with the globals while it lives.
class TestFrame : public Globals::Frame
{
public:
    TestFrame();
    ~TestFrame() override;
    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;

    QWidget* widget() override { return &window; }
    void setPanelText(int panel, const QString& text) override;
    QString panelText(int panel) const override { return panels.value(panel); }
    void setButtonEnabled(const QString& key, bool enabled) override;
    Platform::CommonDialog& dialog() override { return m_dialog; }
    void setProgress(int percent) override;
    void setCancel(std::function<void()> handler) override { cancel = std::move(handler); }
    void setCommandBusy(const QString& name, bool busy) override;

    QMainWindow window;
    QMdiArea* area = nullptr;
    QMap<int, QString> panels;
    QStringList status;    // every text of panel 2, in order
    QStringList buttonLog; // "New+" for enabled, "Print-" for disabled, in call order
    QList<int> progress;
    std::function<void(int)> onProgress; // runs at each progress report
    std::function<void()> cancel;        // what Cancel beside the progress bar does now
    QMap<QString, int> busy;             // command -> jobs keeping it unavailable

private:
    Platform::CommonDialog m_dialog;
};
