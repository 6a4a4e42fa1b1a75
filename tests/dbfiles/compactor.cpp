// Compacts one database as the Compact command does, answering the confirmation with OK, and
// prints every message it would have shown, one per line with line breaks as "|".
//   halvoren_compactor <database> [largest file size in bytes]
// With a size the process may write no larger file (as on a full disk).
#include "ScriptedServices.h"
#include "dbfiles/VelDbase.h"
#include "platform/CommonDialog.h"
#include "platform/Job.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    if (argc > 2) {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails instead
        const rlim_t limit = std::strtoull(argv[2], nullptr, 10);
        const rlimit size{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
    }
    Platform::ScriptedServices services;
    services.queueFile(QString::fromLocal8Bit(argv[1]));
    services.queueAnswer(Platform::Answer::Ok);
    Platform::CommonDialog dialog;
    VelDbase::CompactDbase(dialog);
    // The program's own event loop, for as long as the compaction runs.
    while (!Platform::Job::runningJobs().empty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    for (QString message : services.messages()) {
        message.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
        std::printf("%s\n", message.toUtf8().constData());
    }
    return 0;
}
