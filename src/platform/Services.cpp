/*
 * Holds the one Services pointer in use and runs the blocking boxes through whileUp, so that
 * messageShowing is true while one is up. setServices has to come before services(), which throws
 * otherwise.
 */
#include "platform/Services.h"

#include "engine/server/Connection.h"

#include <stdexcept>

namespace Platform {

namespace {
// Not owned: the installer keeps the object alive until it sets another or null.
Services* current = nullptr;
}

Services& services()
{
    if (current == nullptr) {
        throw std::logic_error("no platform services installed");
    }
    return *current;
}

int Services::msgBox(const QString& prompt, int style, const QString& title)
{
    // The count also drops when the box throws, and nested boxes each add one.
    return whileUp([&] { return showMessage(prompt, style, title); });
}

int Services::choose(const QString& prompt, const QStringList& buttons, int style,
                     const QString& title)
{
    return whileUp([&] { return showChoice(prompt, buttons, style, title); });
}

std::optional<QString> Services::passwordDialog(const QString& prompt)
{
    return whileUp([&] { return showPasswordDialog(prompt); });
}

void setServices(Services* services)
{
    // The prompt looks the services up when it is asked; null removes it.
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
