#pragma once

#include <QMetaObject>
#include <QStringList>

namespace Platform {
class Job;
}

namespace Globals {

// Long work the user sees while it runs: its progress in the main window's status bar, Cancel
// beside it (and Esc) when it may be cancelled, and the commands named unavailable until it
// ends. Work shown at the same time stacks: the latest holds the progress bar, and the one
// before takes it back when the latest ends.
class ShownJob
{
public:
    ShownJob(Platform::Job& job, QStringList commands, bool cancellable);
    ~ShownJob();
    ShownJob(const ShownJob&) = delete;
    ShownJob& operator=(const ShownJob&) = delete;

private:
    void show();

    Platform::Job& m_job;
    QStringList m_commands;
    bool m_cancellable;
    int m_percent = 0;
    QMetaObject::Connection m_progress;
};

// The commands that touch database files: every File command but Exit, and the list-search
// window's, which opens the current database.
const QStringList& fileCommands();

} // namespace Globals
