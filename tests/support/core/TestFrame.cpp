/*
 * Records what the core asks of its frame, so that a test can check it afterwards. The object is
 * the globals' frame from constructor to destructor, so two must not overlap.
 */
#include "TestFrame.h"

#include <QMdiArea>
#include <QThread>

TestFrame::TestFrame()
{
    window.setObjectName(QStringLiteral("mdiMain"));
    area = new QMdiArea(&window);
    window.setCentralWidget(area);
    window.resize(1000, 700);
    Globals::setFrame(this);
}

TestFrame::~TestFrame()
{
    Globals::setFrame(nullptr);
}

void TestFrame::setPanelText(int panel, const QString& text)
{
    if (panel == 2) {
        status.append(text);
    }
    panels[panel] = text;
}

void TestFrame::setButtonEnabled(const QString& key, bool enabled)
{
    buttonLog << key + (enabled ? QLatin1Char('+') : QLatin1Char('-'));
}

void TestFrame::setProgress(int percent)
{
    // Windows are touched on their own thread only; anything else is a fault of the caller.
    if (QThread::currentThread() != window.thread()) {
        qFatal("progress shown from a thread other than the window's");
    }
    progress << percent;
    if (onProgress) {
        onProgress(percent);
    }
}

void TestFrame::setCommandBusy(const QString& name, bool isBusy)
{
    // A missing name starts at 0. Two jobs on one command count 1, 2, 1, and the entry goes when
    // the last one ends.
    int& count = busy[name];
    count += isBusy ? 1 : -1;
    if (count == 0) {
        busy.remove(name);
    }
}
