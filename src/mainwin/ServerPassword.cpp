/*
 * Gives the engine a callback that asks the user for a server's password through whichever
 * platform services are installed when it is called.
 */
#include "mainwin/ServerPassword.h"

#include "engine/server/Connection.h"
#include "platform/Services.h"

#include <QCoreApplication>

void installServerPasswordPrompt()
{
    Engine::Server::setPasswordPrompt([](const QString& connection) -> std::optional<QString> {
        // Without services there is no dialog to show, so no password is returned.
        if (!Platform::hasServices()) {
            return std::nullopt;
        }
        return Platform::services().passwordDialog(
            QCoreApplication::translate("mdiMain", "The server '%1' asks for a password.\n\n"
                                                   "It is kept for this run only and never saved.")
                .arg(connection));
    });
}
