// Keeps a database open through the engine until it is killed, printing "open" once it holds
// it, or "error <number> <text>" when it cannot. Used by the tests as the other program.
#include "core/Error.h"
#include "platform/Engine.h"
#include "platform/jet/JetConvert.h"

#include <QCoreApplication>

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
    try {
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
