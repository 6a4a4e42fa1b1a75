#pragma once

#include "BaseSupport.h"

#include <QList>
#include <QSemaphore>

#include <atomic>

class QWidget;

// What the suites of the platform layer and above share: windows and jobs.
namespace TestSupport {

// The visible help viewers (top-level windows "fHelp").
QList<QWidget*> visibleViewers();

// Lets the event loop run until no job runs any more and every job's end has been handled (the
// messages of a command that runs as a job are shown then). False after the time limit.
[[nodiscard]] bool waitForJobs(int milliseconds = 120000);

// Holds the work of the next job that starts at its first report of more than above and less
// than below per cent, inside the work, until released (at the latest when the pause goes).
class JobPause
{
public:
    JobPause(int above, int below);
    ~JobPause();
    JobPause(const JobPause&) = delete;
    JobPause& operator=(const JobPause&) = delete;

    bool reached() const { return m_reached; }
    void release();

private:
    std::atomic<bool> m_reached = false;
    std::atomic<bool> m_released = false;
    QSemaphore m_release;
};

} // namespace TestSupport
