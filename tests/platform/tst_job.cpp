// The job runner: work on a worker thread, its progress and end delivered on the GUI thread,
// failures as the system's error, cancel up to the point of no return, and the end of the program
// while jobs run.
#include "base/Error.h"
#include "platform/Job.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <stdexcept>

using Platform::Job;
using Platform::JobControl;

namespace {

// Work that waits, checking for cancel, until released.
struct Gate
{
    // Released by the work as its first step. A test that acquires it knows that the worker is
    // inside the work, not just that the job was started.
    QSemaphore entered;
    // The tests here never release this, so the gate's work can end only by being cancelled.
    QSemaphore release;

    // Waits in slices of 5 ms and checks for cancel after each. checkCancelled() leaves the work
    // by an exception, so the flag is set only if the wait ended normally. The work keeps pointers
    // to the gate and the flag, so both have to outlive the job; the tests declare them before it.
    Job::Work work(std::atomic<bool>* finishedWork = nullptr)
    {
        return [this, finishedWork](JobControl& control) {
            entered.release();
            while (!release.tryAcquire(1, 5)) {
                control.checkCancelled();
            }
            if (finishedWork) {
                *finishedWork = true;
            }
        };
    }
};

} // namespace

class TestJob : public QObject
{
    Q_OBJECT

private slots:
    void runsOffTheGuiThreadAndReportsOnIt();
    void failures_data();
    void failures();
    void cancel();
    void pointOfNoReturn();
    void destroyedWhileRunning();
    void endOfProgramWhileJobsRun();
    void ownerDestroysJobWhenFinished();
};

void TestJob::runsOffTheGuiThreadAndReportsOnIt()
{
    QThread* const gui = QThread::currentThread();
    QThread* worker = nullptr;
    QSemaphore release;
    // Five steps, each reported twice, make ten calls with 0, 0.25, 0.5, 0.75 and 1. The receiver
    // must see just 0, 25, 50, 75 and 100. The work then blocks until the timer has ticked five
    // times, so a start() that held up the event loop would never let it finish.
    Job job([&](JobControl& control) {
        worker = QThread::currentThread();
        for (int step = 0; step <= 4; ++step) {
            control.progress(step / 4.0);
            control.progress(step / 4.0); // repeats are not passed on
        }
        release.acquire();
    });
    std::vector<int> seen;
    bool progressOnGui = true;
    connect(&job, &Job::progressed, this, [&](int percent) {
        seen.push_back(percent);
        progressOnGui = progressOnGui && QThread::currentThread() == gui;
    });
    QSignalSpy finished(&job, &Job::finished);

    // The event loop keeps running while the work waits.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        // Equality rather than "at least", so the semaphore is released once however many ticks
        // follow.
        if (++ticks == 5) {
            release.release();
        }
    });
    timer.start(10);
    job.start();
    // Cannot be too late: the work is unable to end before the event loop has run the timer.
    QVERIFY(job.running());
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(ticks >= 5);
    // The worker thread wrote this variable. It is read only after the finished signal has
    // arrived, when the work is over.
    QVERIFY(worker != gui);
    QVERIFY(progressOnGui);
    QCOMPARE(seen, (std::vector<int>{0, 25, 50, 75, 100}));
    QVERIFY(!job.running());
    QVERIFY(!job.failure());
    QVERIFY(!job.wasCancelled());
    QVERIFY(Job::runningJobs().empty());
}

// The kind selects what the work throws. A system error must keep its number and text, a standard
// exception becomes Internal with its what() text, and anything else becomes Internal with a fixed
// text.
void TestJob::failures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("system error") << 0 << VelError::Number::FileInUse
                                  << QStringLiteral("'x.mdb' is in use by another program.");
    QTest::newRow("standard exception")
        << 1 << VelError::Number::Internal << QStringLiteral("vector too long");
    QTest::newRow("anything else")
        << 2 << VelError::Number::Internal << QStringLiteral("Unexpected failure.");
}

void TestJob::failures()
{
    QFETCH(int, kind);
    QFETCH(int, number);
    QFETCH(QString, text);
    Job job([&](JobControl&) {
        switch (kind) {
        case 0:
            throw VelError::Error(number, text);
        case 1:
            throw std::length_error("vector too long");
        default:
            // An int has no what(), so this reaches the case where the runner knows nothing about
            // the failure.
            throw 42;
        }
    });
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    QVERIFY(finished.wait(5000));
    QVERIFY(job.failure());
    QCOMPARE(job.failure()->number(), number);
    QCOMPARE(job.failure()->description(), text);
    QVERIFY(!job.wasCancelled());
}

void TestJob::cancel()
{
    Gate gate;
    std::atomic<bool> ranToEnd = false;
    Job job(gate.work(&ranToEnd));
    QSignalSpy finished(&job, &Job::finished);
    QVERIFY(!job.cancel()); // not started
    job.start();
    // Makes sure the cancel meets work that is already running.
    gate.entered.acquire();
    QVERIFY(job.cancellable());
    QVERIFY(job.cancel());
    QVERIFY(job.cancel()); // asking twice is still yes
    QVERIFY(finished.wait(5000));
    QVERIFY(job.wasCancelled());
    // A cancelled job also has a failure, with a number of its own, so callers have to check
    // wasCancelled() to tell it from a real error.
    QCOMPARE(job.failure()->number(), VelError::Number::Cancelled);
    QVERIFY(!ranToEnd);
    QVERIFY(!job.cancel()); // over
}

void TestJob::pointOfNoReturn()
{
    // Committed first: the cancel is refused and the work runs to its end.
    QSemaphore committed;
    QSemaphore release;
    // Starts as true, so it can become false only if the work got past the commit and asked.
    std::atomic<bool> stillCancelled = true;
    Job job([&](JobControl& control) {
        QVERIFY(control.commit());
        // Committing again is allowed and still granted.
        QVERIFY(control.commit());
        committed.release();
        // Holds the work between its commit and its end, so that the cancel below arrives in
        // exactly that stretch.
        release.acquire();
        stillCancelled = control.cancelled();
        control.checkCancelled();
    });
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    committed.acquire();
    QVERIFY(!job.cancellable());
    QVERIFY(!job.cancel());
    release.release();
    QVERIFY(finished.wait(5000));
    QVERIFY(!job.failure());
    QVERIFY(!stillCancelled);

    // Cancelled first: the commit is refused.
    QSemaphore asked;
    // Starts as true, so only a refused commit can make it false.
    std::atomic<bool> commitGranted = true;
    Job late([&](JobControl& control) {
        // Keeps the work from its commit until cancel() has returned, which settles which of the
        // two comes first.
        asked.acquire();
        commitGranted = control.commit();
    });
    QSignalSpy lateFinished(&late, &Job::finished);
    late.start();
    QVERIFY(late.cancel());
    asked.release();
    QVERIFY(lateFinished.wait(5000));
    QVERIFY(!commitGranted);
}

void TestJob::destroyedWhileRunning()
{
    Gate gate;
    std::atomic<bool> ranToEnd = false;
    int finishedCount = 0;
    {
        auto job = std::make_unique<Job>(gate.work(&ranToEnd));
        connect(job.get(), &Job::finished, this, [&] { ++finishedCount; });
        job->start();
        gate.entered.acquire();
    } // cancels and waits
    QVERIFY(!ranToEnd);
    QVERIFY(Job::runningJobs().empty());
    // Delivers whatever is still queued, so a finished signal posted before the job was destroyed
    // would be counted here.
    QCoreApplication::processEvents();
    QCOMPARE(finishedCount, 0);
}

void TestJob::endOfProgramWhileJobsRun()
{
    // One job past its point of no return finishes its work; the other is cancelled; neither is
    // left running.
    QSemaphore committed;
    std::atomic<bool> committedRanToEnd = false;
    Job pastReturn([&](JobControl& control) {
        control.commit();
        committed.release();
        // Gives cancelAllAndWait() something to wait for: if it returned early, the flag below
        // would still be false.
        QThread::msleep(100);
        committedRanToEnd = true;
    });
    Gate gate;
    std::atomic<bool> cancellableRanToEnd = false;
    Job cancellable(gate.work(&cancellableRanToEnd));
    pastReturn.start();
    cancellable.start();
    // Both jobs must be inside their work first. Otherwise the cancel could reach the first one
    // before its commit and stop it too.
    committed.acquire();
    gate.entered.acquire();
    // The running jobs are listed in the order they were started.
    QCOMPARE(Job::runningJobs(), (std::vector<Job*>{&pastReturn, &cancellable}));

    QElapsedTimer clock;
    clock.start();
    Job::cancelAllAndWait();
    QVERIFY(committedRanToEnd);
    QVERIFY(!cancellableRanToEnd);
    // Far above the 100 ms sleep and the gate's 5 ms slices, so only a job that was not told to
    // stop would exceed it.
    QVERIFY(clock.elapsed() < 5000);
}

void TestJob::ownerDestroysJobWhenFinished()
{
    auto job = std::make_unique<Job>([](JobControl& control) { control.progress(1.0); });
    bool done = false;
    connect(job.get(), &Job::finished, this, [&] {
        // Destroys the job inside its own finished signal, as an owner may do. The runner must
        // therefore not touch the job once that signal has been sent.
        job.reset();
        done = true;
    });
    job->start();
    QTRY_VERIFY(done);
    QVERIFY(Job::runningJobs().empty());
}

// No widgets are used, so a core application with its event loop is enough.
QTEST_GUILESS_MAIN(TestJob)
#include "tst_job.moc"
