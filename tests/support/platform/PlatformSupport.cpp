/*
 * Finds visible help viewers, waits for jobs to end, and holds a job at a chosen stretch of its
 * progress. JobPause hooks into the start of jobs and blocks on a semaphore until release().
 */
#include "PlatformSupport.h"

#include "platform/Job.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace TestSupport {

QList<QWidget*> visibleViewers()
{
    QList<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("fHelp") && widget->isVisible()) {
            found << widget;
        }
    }
    return found;
}

bool waitForJobs(int milliseconds)
{
    // A job leaves the list of running ones just before its end is handled, in the same step.
    return QTest::qWaitFor([] { return Platform::Job::runningJobs().empty(); }, milliseconds);
}

JobPause::JobPause(int above, int below)
{
    Platform::Job::watchStarts([this, above, below](Platform::Job& job) {
        QObject::connect(
            &job, &Platform::Job::progressed, &job,
            [this, above, below](int percent) {
                // Both bounds are exclusive: with 20 and 60 it holds at 21 to 59. The direct
                // connection blocks the thread that reports progress, and the exchange lets only
                // the first such report wait.
                if (percent > above && percent < below && !m_reached.exchange(true)) {
                    m_release.acquire();
                }
            },
            Qt::DirectConnection);
    });
}

JobPause::~JobPause()
{
    release();
    Platform::Job::watchStarts({});
}

void JobPause::release()
{
    // Gives one permit at most, however often it is called; given early, it lets the later
    // acquire() pass at once.
    if (!m_released.exchange(true)) {
        m_release.release();
    }
}

} // namespace TestSupport
