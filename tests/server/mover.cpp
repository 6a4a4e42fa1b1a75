// Moves the table "Customers" of a database to a server table as the move command does, and is
// killed at one step of it, as a power cut or a crash would stop the program there.
//   halvoren_mover <database> <connection> <server table> <step number to be killed at>
#include "engine/server/MoveToServer.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        return 2;
    }
    const int killAt = QByteArray(argv[4]).toInt();
    const Engine::Server::MoveRequest request{
        QString::fromLocal8Bit(argv[1]), QStringLiteral("Customers"), QString::fromUtf8(argv[2]),
        QString::fromUtf8(argv[3])};
    try {
        Engine::Server::moveTable(request, [killAt](Engine::Server::MoveStep step) {
            if (static_cast<int>(step) == killAt) {
                std::raise(SIGKILL);
            }
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
