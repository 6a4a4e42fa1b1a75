/*
 * Keeps running jobs in a shared stack whose last entry drives the main window's progress bar and
 * Cancel. The constructor marks the commands busy, pushes the object and shows it; the destructor
 * reverses this and hands the display to the entry below. Objects may end in any order, and
 * without a frame only the stack and percentages are kept.
 */
#include "core/ShownJob.h"

#include "core/Frame.h"
#include "platform/Job.h"

#include <algorithm>
#include <vector>

namespace Globals {

namespace {

// Oldest first; the last one holds the progress bar.
std::vector<ShownJob*>& shown()
{
    static std::vector<ShownJob*> jobs;
    return jobs;
}

} // namespace

ShownJob::ShownJob(Platform::Job& job, QStringList commands, bool cancellable)
    : m_job(job), m_commands(std::move(commands)), m_cancellable(cancellable)
{
    if (Frame* main = frame()) {
        for (const QString& command : std::as_const(m_commands)) {
            main->setCommandBusy(command, true);
        }
    }
    shown().push_back(this);
    m_progress = QObject::connect(&job, &Platform::Job::progressed, &job, [this](int percent) {
        // Stored even while a newer job holds the bar, so that show() can resume at the latest
        // figure.
        m_percent = percent;
        if (shown().back() == this) {
            if (Frame* main = frame()) {
                main->setProgress(percent);
            }
        }
    });
    show();
}

ShownJob::~ShownJob()
{
    // Cut first, because the handler uses this object and calls back() on a list that must not be
    // empty.
    QObject::disconnect(m_progress);
    // Has to be read before the erase, which changes what back() refers to.
    const bool onTop = shown().back() == this;
    std::erase(shown(), this);
    Frame* main = frame();
    if (main != nullptr) {
        for (const QString& command : std::as_const(m_commands)) {
            main->setCommandBusy(command, false);
        }
    }
    if (!onTop) {
        return;
    }
    if (!shown().empty()) {
        shown().back()->show();
    } else if (main != nullptr) {
        main->setCancel({});
        main->setProgress(-1);
    }
}

void ShownJob::show()
{
    Frame* main = frame();
    if (main == nullptr) {
        return;
    }
    main->setProgress(m_percent);
    if (m_cancellable) {
        main->setCancel([&job = m_job] { job.cancel(); });
    } else {
        main->setCancel({});
    }
}

const QStringList& fileCommands()
{
    static const QStringList names{
        QStringLiteral("mnuFileNew"),        QStringLiteral("mnuFileOpen"),
        QStringLiteral("mnuFileCompact"),    QStringLiteral("mnuFileRepair"),
        QStringLiteral("mnuEditListSearch"),
    };
    return names;
}

} // namespace Globals
