/*
 * Runs one piece of work on the shared worker pool and brings its end back to the thread that owns
 * the job. start() lists the job in a registry and queues it; run() does the work on the worker,
 * keeps a failure, posts deliverFinished and marks the end; deliverFinished takes the job off the
 * registry and emits finished. One atomic state settles the race between cancel() and commit():
 * whichever leaves Running first wins.
 */
#include "platform/Job.h"

#include "base/WorkerPool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Platform {

namespace Number = VelError::Number;

namespace {

// The running jobs, for the end of the program.
QMutex registryMutex;
std::vector<Job*>& registry()
{
    static std::vector<Job*> jobs;
    return jobs;
}

std::function<void(Job&)>& startWatcher()
{
    static std::function<void(Job&)> watcher;
    return watcher;
}

} // namespace

void JobControl::progress(double fraction)
{
    // NaN passes through clamp unchanged and has no defined rounding, so it counts as 0. A
    // fraction of 0.426 gives 43; a following 0.431 gives 43 too and is not emitted. m_percent
    // starts at -1, so a first 0 is.
    const int percent = static_cast<int>(
        std::lround(std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0) * 100.0));
    if (m_percent.exchange(percent) == percent) {
        return;
    }
    // Emitted here, on the worker thread: receivers on the owner's thread hear of it through
    // their event loop.
    emit m_job->progressed(percent);
}

std::function<void(double)> JobControl::phase(double from, double to)
{
    // The callback points to this control and must not outlive the job. With phase(0.5, 0.9), a
    // report of 0.25 becomes 0.6 of the whole.
    return [this, from, to](double fraction) {
        if (fraction < 1.0) {
            checkCancelled();
        }
        progress(from + (to - from) * std::clamp(fraction, 0.0, 1.0));
    };
}

bool JobControl::cancelled() const
{
    return m_state.load() == CancelAsked;
}

void JobControl::checkCancelled() const
{
    if (cancelled()) {
        throw VelError::Error(Number::Cancelled,
                              QCoreApplication::translate("Platform", "The work was cancelled."));
    }
}

bool JobControl::commit()
{
    int expected = Running;
    // A failed exchange puts the present state into expected: Committed lets a repeated commit
    // succeed, CancelAsked gives false.
    return m_state.compare_exchange_strong(expected, Committed) || expected == Committed;
}

Job::Job(Work work, QObject* parent) : QObject(parent), m_work(std::move(work)), m_control(this) {}

Job::~Job()
{
    if (m_task) {
        cancel();
        // Work that has not begun yet never will; work that runs is waited for.
        if (!WorkerPool::pool().tryTake(m_task.get())) {
            wait();
        }
        const QMutexLocker lock(&registryMutex);
        std::erase(registry(), this);
    }
}

void Job::start()
{
    Q_ASSERT(!m_task);
    m_task.reset(QRunnable::create([this] { run(); }));
    // The job owns the task: the pool must not delete it, and the destructor still hands its
    // pointer to tryTake.
    m_task->setAutoDelete(false);
    m_running = true;
    {
        const QMutexLocker lock(&registryMutex);
        registry().push_back(this);
    }
    if (startWatcher()) {
        // The job is listed but not yet queued, so what the watcher connects is in place before
        // the first progress.
        startWatcher()(*this);
    }
    WorkerPool::pool().start(m_task.get());
}

void Job::run()
{
    try {
        m_work(m_control);
    } catch (const VelError::Error& e) {
        m_failure = e;
    } catch (const std::exception& e) {
        m_failure = VelError::Error(Number::Internal, QString::fromUtf8(e.what()));
    } catch (...) {
        m_failure = VelError::Error(Number::Internal,
                                    QCoreApplication::translate("Platform", "Unexpected failure."));
    }
    // The end reaches the job's own thread through its event loop; dropped if the job goes first.
    QMetaObject::invokeMethod(this, &Job::deliverFinished, Qt::QueuedConnection);
    // Marked after the call is posted: once m_ended is seen, a waiting destructor may destroy the
    // job, so this locked block is the worker's last use of it.
    const QMutexLocker lock(&m_endLock);
    m_ended = true;
    m_endSignal.wakeAll();
}

bool Job::cancel()
{
    int expected = JobControl::Running;
    if (!m_running) {
        return false;
    }
    if (m_control.m_state.compare_exchange_strong(expected, JobControl::CancelAsked)) {
        emit cancelAsked();
        return true;
    }
    // An earlier request still stands: true again, but without a second cancelAsked.
    return expected == JobControl::CancelAsked;
}

bool Job::cancellable() const
{
    return m_running && m_control.m_state.load() != JobControl::Committed;
}

void Job::wait()
{
    if (!m_task) {
        return;
    }
    QMutexLocker lock(&m_endLock);
    while (!m_ended) {
        m_endSignal.wait(&m_endLock);
    }
}

bool Job::waitFor(int ms)
{
    if (!m_task) {
        return true;
    }
    const QDeadlineTimer deadline(ms);
    QMutexLocker lock(&m_endLock);
    while (!m_ended) {
        if (!m_endSignal.wait(&m_endLock, deadline)) {
            // The work may have ended between the time running out and the lock being taken again.
            return m_ended;
        }
    }
    return true;
}

void Job::deliverFinished()
{
    // The posted call can arrive before run() has marked the end. Waiting lets the worker finish
    // with the job before a receiver destroys it.
    wait();
    {
        const QMutexLocker lock(&registryMutex);
        std::erase(registry(), this);
    }
    m_running = false;
    // The receiver may destroy the job from its slot: nothing here touches it afterwards.
    emit finished();
}

void Job::watchStarts(std::function<void(Job&)> watcher)
{
    startWatcher() = std::move(watcher);
}

std::vector<Job*> Job::runningJobs()
{
    const QMutexLocker lock(&registryMutex);
    return registry();
}

void Job::cancelAllAndWait()
{
    // A copy, so that registryMutex is free while cancel() emits and wait() blocks. The jobs are
    // all asked before the first wait, so they wind down side by side.
    const std::vector<Job*> jobs = runningJobs();
    for (Job* job : jobs) {
        job->cancel();
    }
    for (Job* job : jobs) {
        job->wait();
    }
}

} // namespace Platform
