// Compacts a database of about 100 MB with the Compact command (test open, sole use, room check,
// backup copy flushed to disk, compaction into a flushed temporary file, rename) and compares it,
// in the same run, with the floor of the same work done by the sqlite3 shell: cp of the file
// plus VACUUM INTO. While the Compact command runs, and while the Repair command rebuilds a
// damaged copy of the file, a 10 ms timer ticks on the event loop: the longest gap between two
// ticks, against the whole command's time, is the longest the windows would have stood still.
//   halvoren_bench_compact [database] [rounds]
// Without a database one is generated (halvoren_mksample, a quarter of its rows then deleted).
#include "BenchSupport.h"
#include "ScriptedServices.h"
#include "dbfiles/VelDbase.h"
#include "platform/CommonDialog.h"
#include "platform/Job.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Bench::median;

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool fresh(const QString& pristine, const QString& work)
{
    QFile::remove(work);
    return QFile::copy(pristine, work);
}

struct Measured
{
    qint64 total = 0;   // ms, from the command's start until its work has ended and told its end
    qint64 stalled = 0; // ms, the longest gap between two ticks of the timer
};

// Runs command from the event loop, as a menu item does, with a 10 ms timer ticking, until the
// command and its work have ended.
Measured measure(const std::function<void()>& command)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    Measured measured;
    auto tick = [&] {
        const qint64 now = clock.elapsed();
        measured.stalled = std::max(measured.stalled, now - lastTick);
        lastTick = now;
        return now;
    };
    QTimer ticks;
    ticks.setInterval(10);
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, &loop, tick);
    // The command's end is handled first: the job's end reaches the command before it reaches
    // the watcher, which connects later.
    Platform::Job::watchStarts([&](Platform::Job& job) {
        QObject::connect(&job, &Platform::Job::finished, &loop, [&] {
            measured.total = tick();
            loop.quit();
        });
    });
    QTimer::singleShot(0, &loop, [&] {
        clock.start();
        ticks.start();
        command();
    });
    loop.exec();
    Platform::Job::watchStarts({});
    return measured;
}

// Overwrites a stretch of pages in the middle of the file, as a failed disk might.
bool damage(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(file.size() / 2 / 4096 * 4096) &&
           file.write(QByteArray(64 * 1024, '\xA5')) == 64 * 1024;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        std::printf("compact: skipped (no sqlite3 shell to measure the floor)\n");
        return 0;
    }
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-compact-XXXXXX"));
    const QString pristine = folder.filePath(QStringLiteral("pristine.mdb"));
    const QStringList args = app.arguments();
    if (args.size() > 1) {
        if (!QFile::copy(args.at(1), pristine)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(args.at(1)));
            return 1;
        }
    } else {
        std::fprintf(stderr, "generating a database of about 100 MB...\n");
        if (!run(QStringLiteral(HALVOREN_MKSAMPLE), {pristine, QStringLiteral("1050000")}) ||
            !run(shell, {pristine, QStringLiteral("DELETE FROM Customers WHERE \"Customer Id\" "
                                                  "% 4 = 0;")})) {
            return 1;
        }
    }
    const int rounds = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 3;
    const QString work = folder.filePath(QStringLiteral("Halvoren.mdb"));
    const QString backup = folder.filePath(QStringLiteral("Halvoren.BAK"));
    const QString out = folder.filePath(QStringLiteral("compacted.mdb"));

    qint64 ours = std::numeric_limits<qint64>::max();
    qint64 floor = std::numeric_limits<qint64>::max();
    // The median round's: a stall of the program's own shows in every round, one of another
    // process's on this machine only now and then.
    std::vector<double> compactStalls;
    for (int round = 0; round < rounds; ++round) {
        // The shell: a byte copy and VACUUM INTO, nothing flushed, no checks.
        if (!fresh(pristine, work)) {
            return 1;
        }
        QFile::remove(backup);
        QFile::remove(out);
        QElapsedTimer clock;
        clock.start();
        if (!run(QStringLiteral("cp"), {work, backup}) ||
            !run(shell, {work, QStringLiteral("VACUUM INTO '%1'").arg(out)})) {
            return 1;
        }
        floor = std::min(floor, clock.elapsed());

        // The Compact command.
        if (!fresh(pristine, work)) {
            return 1;
        }
        QFile::remove(backup);
        Platform::ScriptedServices services;
        services.queueFile(work);
        services.queueAnswer(Platform::Answer::Ok);
        Platform::CommonDialog dialog;
        const Measured compaction = measure([&] { VelDbase::CompactDbase(dialog); });
        ours = std::min(ours, compaction.total);
        std::fprintf(stderr, "Compact round %d: %lld ms, its longest stall %lld ms\n", round + 1,
                     static_cast<long long>(compaction.total),
                     static_cast<long long>(compaction.stalled));
        compactStalls.push_back(static_cast<double>(compaction.stalled) /
                                static_cast<double>(compaction.total));
        if (services.messages().value(1) != QLatin1String("Compact completed.")) {
            std::fprintf(stderr, "compaction failed: %s\n",
                         qPrintable(services.messages().join(QLatin1Char('\n'))));
            return 1;
        }
    }

    // The Repair command on a damaged copy.
    std::vector<double> repairStalls;
    for (int round = 0; round < rounds; ++round) {
        if (!fresh(pristine, work) || !damage(work)) {
            return 1;
        }
        for (const QString& leftover : QDir(folder.path()).entryList({"*.damaged*"})) {
            QFile::remove(folder.filePath(leftover));
        }
        Platform::ScriptedServices services;
        services.queueFile(work);
        Platform::CommonDialog dialog;
        const Measured repair = measure([&] { VelDbase::RepairDbase(dialog); });
        if (!services.messages().value(0).startsWith(QLatin1String("Repair completed"))) {
            std::fprintf(stderr, "repair failed: %s\n",
                         qPrintable(services.messages().join(QLatin1Char('\n'))));
            return 1;
        }
        std::fprintf(stderr, "Repair round %d: %lld ms, its longest stall %lld ms\n", round + 1,
                     static_cast<long long>(repair.total), static_cast<long long>(repair.stalled));
        repairStalls.push_back(static_cast<double>(repair.stalled) /
                               static_cast<double>(repair.total));
    }
    std::fprintf(stderr, "file %lld bytes; Compact %lld ms, floor %lld ms (best of %d)\n",
                 static_cast<long long>(QFileInfo(pristine).size()), static_cast<long long>(ours),
                 static_cast<long long>(floor), rounds);
    std::printf("compact: %.2f (target <= 1.3)\n",
                static_cast<double>(ours) / static_cast<double>(std::max<qint64>(floor, 1)));
    std::printf("gui_stall_compact: %.3f (target <= 0.05)\n", median(compactStalls));
    std::printf("gui_stall_repair: %.3f (target <= 0.05)\n", median(repairStalls));
    return 0;
}
