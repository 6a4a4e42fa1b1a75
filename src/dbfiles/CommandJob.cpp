#include "dbfiles/CommandJob.h"

#include "core/Frame.h"
#include "core/ShownJob.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QWidget>

#include <optional>

namespace VelDbase {

namespace {

// Lives as long as the work and its ending; goes with the main window at the latest, which
// waits for the work.
class CommandJob : public QObject
{
public:
    CommandJob(std::unique_ptr<Platform::WaitCursor> wait, Platform::Job::Work work,
               std::function<void(const Platform::Job&)> done, QObject* parent)
        : QObject(parent), m_wait(std::move(wait)), m_job(std::move(work)), m_done(std::move(done))
    {
        m_shown.emplace(m_job, Globals::fileCommands(), true);
        connect(&m_job, &Platform::Job::finished, this, [this] {
            m_shown.reset();
            m_done(m_job);
            m_wait.reset();
            deleteLater();
        });
        m_job.start();
    }

private:
    std::unique_ptr<Platform::WaitCursor> m_wait;
    Platform::Job m_job;
    std::function<void(const Platform::Job&)> m_done;
    std::optional<Globals::ShownJob> m_shown;
};

} // namespace

void runCommandJob(std::unique_ptr<Platform::WaitCursor> wait, Platform::Job::Work work,
                   std::function<void(const Platform::Job&)> done)
{
    QObject* owner = QCoreApplication::instance();
    if (Globals::Frame* main = Globals::frame()) {
        owner = main->widget();
    }
    new CommandJob(std::move(wait), std::move(work), std::move(done), owner); // owned by owner
}

} // namespace VelDbase
