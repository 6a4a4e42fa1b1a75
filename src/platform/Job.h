#pragma once

#include "base/Error.h"

#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QRunnable;

// Long work on a thread of the worker pool (base/WorkerPool.h), so that the windows stay alive
// while it runs; when every worker is busy it waits its turn.
//
//     auto job = std::make_unique<Platform::Job>([path](Platform::JobControl& control) {
//         for (...) { control.checkCancelled(); ...; control.progress(done / total); }
//     });
//     QObject::connect(job.get(), &Platform::Job::progressed, bar, &QProgressBar::setValue);
//     QObject::connect(job.get(), &Platform::Job::finished, owner, [&] { ... job->failure() ... });
//     job->start();
//
// The work runs on the worker thread: it opens its own connections and touches no window. What
// it produces it leaves in state the caller shares with it; the caller reads that state once
// finished has arrived. A job lives on the thread that made it (the GUI thread): progressed and
// finished arrive there through the event loop, never from inside the work.
namespace Platform {

// What the work sees of its job. Every member may be called from the worker thread.
class JobControl
{
public:
    // How far the work has come, 0..1. Cheap to call often: the job tells its owner only when
    // the whole percentage changes.
    void progress(double fraction);

    // True once the owner asked the work to stop.
    bool cancelled() const;
    // Throws the cancel error (VelError::Number::Cancelled) when the owner asked the work to stop.
    // The work calls it where stopping leaves everything as it was.
    void checkCancelled() const;

    // A progress callback for the engine (Engine::Progress) for one phase of the work: its
    // fraction 0..1 counts as from..to of the whole. It stops the work, by throwing the cancel
    // error, when the owner asked, except on a report of 1, which may follow a step that cannot
    // be undone.
    std::function<void(double)> phase(double from, double to);

    // The point of no return (for instance the last rename of a file into place): from here on a
    // cancel is refused. False when a cancel was asked for first; the work must then stop.
    bool commit();

private:
    friend class Job;
    enum State : int
    {
        Running,
        CancelAsked,
        Committed
    };
    explicit JobControl(class Job* job) : m_job(job) {}

    class Job* m_job;
    std::atomic<int> m_state{Running};
    std::atomic<int> m_percent{-1};
};

class Job : public QObject
{
    Q_OBJECT
public:
    using Work = std::function<void(JobControl&)>;

    explicit Job(Work work, QObject* parent = nullptr);
    // Asks the work to stop and waits until it has ended; finished is not emitted then.
    ~Job() override;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Starts the work on its worker thread. A job runs once.
    void start();
    // Started and finished not yet delivered.
    bool running() const { return m_running; }

    // Asks the work to stop. False when the job has passed its point of no return or was not
    // running; it then runs to its end.
    bool cancel();
    // Whether cancel would still be accepted.
    bool cancellable() const;

    // Blocks until the work has ended, without running any events; finished still arrives later
    // through the event loop, if the job lives that long. For the end of the program.
    void wait();
    // The same for at most ms milliseconds; true when the work has ended.
    bool waitFor(int ms);

    // Once finished has arrived: what the work threw, as the system's error (anything else it
    // threw becomes an Internal error); nothing when it ran to its end.
    const std::optional<VelError::Error>& failure() const { return m_failure; }
    // The work stopped because it was asked to.
    bool wasCancelled() const
    {
        return m_failure && m_failure->number() == VelError::Number::Cancelled;
    }

    // At the end of the program: asks every running job to stop where it still may, then waits
    // for all of them.
    static void cancelAllAndWait();
    // Every job that is running now, oldest first.
    static std::vector<Job*> runningJobs();
    // watcher runs on the owner's thread as each job starts, just before its work begins: a
    // way to watch the jobs of commands from outside them (tests, benchmarks). Empty: none.
    static void watchStarts(std::function<void(Job&)> watcher);

signals:
    // The whole percentage done, 0 to 100, each value once. Emitted on the worker thread: a
    // receiver on the owner's thread (give one, also to a lambda) hears of it through its event
    // loop; a direct connection runs inside the work.
    void progressed(int percent);
    // cancel() was asked and taken: work blocked in a call that does not look at cancelled()
    // may be stopped from outside. Emitted on the thread that called cancel().
    void cancelAsked();
    // The work has ended; failure() tells how. Emitted once, on the job's own thread.
    void finished();

private:
    void run();
    void deliverFinished();

    Work m_work;
    JobControl m_control;
    std::unique_ptr<QRunnable> m_task;
    // Set once the work has ended on its worker; wait() waits for it.
    QMutex m_endLock;
    QWaitCondition m_endSignal;
    bool m_ended = false;
    std::optional<VelError::Error> m_failure;
    bool m_running = false;
};

} // namespace Platform
