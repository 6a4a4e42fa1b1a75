// Keeps a database open through the engine until it is killed, printing "open" once it holds
// it, or "error <number> <text>" when it cannot. Used by the tests as the other program.
//   halvoren_holder <file> shared|exclusive|probe-write|in-ide
#include "base/Error.h"
#include "core/VelError.h"
#include "engine/files/Engine.h"
#include "engine/jet/JetConvert.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        return 2;
    }
    // Jet files are read by a tool that sits in the program's folder, not beside this one.
    if (qEnvironmentVariableIsSet("HALVOREN_BIN_DIR")) {
        Engine::setJetReaderPath(qEnvironmentVariable("HALVOREN_BIN_DIR") +
                                 QStringLiteral("/halvoren-jetread"));
    }
    if (qstrcmp(argv[2], "in-ide") == 0) {
        // Whether this process finds itself watched by a debugger.
        std::printf(VelError::bInIDE() ? "true\n" : "false\n");
        return 0;
    }
    if (qstrcmp(argv[2], "probe-write") == 0) {
        // Asks for the database's write lock without waiting: "busy" while another process holds
        // a lock on it, "free" otherwise.
        int rc = SQLITE_OK;
        Engine::Connection db = Engine::Connection::tryOpen(QString::fromLocal8Bit(argv[1]),
                                                            SQLITE_OPEN_READWRITE, &rc);
        const bool free = rc == SQLITE_OK && db.tryExec("BEGIN IMMEDIATE") == SQLITE_OK;
        std::printf(free ? "free\n" : "busy\n");
        return 0;
    }
    try {
        // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): held open until the process ends
        const auto db = Engine::OpenDatabase(QString::fromLocal8Bit(argv[1]),
                                             qstrcmp(argv[2], "exclusive") == 0);
        std::printf("open\n");
        std::fflush(stdout);
        for (;;) {
            pause();
        }
    } catch (const VelError::Error& e) {
        std::printf("error %d %s\n", e.number(), e.what());
        return 1;
    }
}
