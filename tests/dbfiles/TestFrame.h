#pragma once

#include "core/Frame.h"
#include "platform/CommonDialog.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QStringList>

#include <functional>

// A main window for the database file tests: records what the core asks of the frame and
// registers itself while it lives.
class TestFrame : public Globals::Frame
{
public:
    TestFrame();
    ~TestFrame() override;
    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;

    QWidget* widget() override { return &m_window; }
    void setPanelText(int panel, const QString& text) override { m_panels[panel] = text; }
    QString panelText(int panel) const override { return m_panels.value(panel); }
    void setButtonEnabled(const QString& key, bool enabled) override;
    Platform::CommonDialog& dialog() override { return m_dialog; }
    void setProgress(int percent) override;

    QStringList buttonLog; // "New+" for enabled, "Print-" for disabled, in call order
    QList<int> progress;
    std::function<void(int)> onProgress; // runs at each progress report

private:
    QMainWindow m_window;
    Platform::CommonDialog m_dialog;
    QHash<int, QString> m_panels;
};
