#include "platform/Services.h"

#include "engine/server/Connection.h"

#include <stdexcept>

namespace Platform {

namespace {
Services* current = nullptr;
}

Services& services()
{
    if (current == nullptr) {
        throw std::logic_error("no platform services installed");
    }
    return *current;
}

void setServices(Services* services)
{
    current = services;
    // A server that wants a password asks the user through the services in use.
    Engine::Server::setPasswordPrompt(
        services == nullptr ? Engine::Server::PasswordPrompt() : [](const QString& connection) {
            return Platform::services().passwordDialog(
                QStringLiteral("The server '%1' asks for a password.\n\n"
                               "It is kept for this run only and never "
                               "saved.")
                    .arg(connection));
        });
}

} // namespace Platform
