/*
 * Gives the tests a real QMainWindow with an empty QMdiArea; each progress value is logged before
 * the optional callback runs, so the callback finds it there.
 */
#include "TestFrame.h"

#include <QMdiArea>

TestFrame::TestFrame()
{
    m_window.setObjectName(QStringLiteral("mdiMain"));
    m_window.setCentralWidget(new QMdiArea(&m_window));
    Globals::setFrame(this);
}

TestFrame::~TestFrame()
{
    Globals::setFrame(nullptr);
}

void TestFrame::setButtonEnabled(const QString& key, bool enabled)
{
    buttonLog << key + (enabled ? QLatin1Char('+') : QLatin1Char('-'));
}

void TestFrame::setProgress(int percent)
{
    progress << percent;
    if (onProgress) {
        onProgress(percent);
    }
}
