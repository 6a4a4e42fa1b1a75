// Compacts a database of about 100 MB with the Compact command (test open, sole use, room check,
// backup copy flushed to disk, compaction into a flushed temporary file, rename) and compares it,
// in the same run, with the floor of the same work done by the sqlite3 shell: cp of the file
// plus VACUUM INTO.
//   halvoren_bench_compact [database] [rounds]
// Without a database one is generated (halvoren_mksample, a quarter of its rows then deleted).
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

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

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
        clock.restart();
        VelDbase::CompactDbase(dialog);
        while (!Engine::Job::runningJobs().empty()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        ours = std::min(ours, clock.elapsed());
        if (services.messages().value(1) != QLatin1String("Compact completed.")) {
            std::fprintf(stderr, "compaction failed: %s\n",
                         qPrintable(services.messages().join(QLatin1Char('\n'))));
            return 1;
        }
    }
    std::fprintf(stderr, "file %lld bytes; Compact %lld ms, floor %lld ms (best of %d)\n",
                 static_cast<long long>(QFileInfo(pristine).size()), static_cast<long long>(ours),
                 static_cast<long long>(floor), rounds);
    std::printf("compact: %.2f (target <= 1.3)\n",
                static_cast<double>(ours) / static_cast<double>(std::max<qint64>(floor, 1)));
    return 0;
}
