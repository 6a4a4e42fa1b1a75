/*
 * Holds the pointer to the services in use and wraps each modal box in whileUp, so that
 * messageShowing() is true while the box waits for its answer.
 */
#include "platform/Services.h"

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

int Services::msgBox(const QString& prompt, int style, const QString& title)
{
    return whileUp([&] { return showMessage(prompt, style, title); });
}

int Services::choose(const QString& prompt, const QStringList& buttons, int style,
                     const QString& title, int safe)
{
    // With three buttons, a safe of 1 makes button 1 serve Enter and Esc alike; -1 or 3 is out of
    // range and gives 0 for Enter, 2 for Esc.
    const int last = static_cast<int>(buttons.size()) - 1;
    const bool given = safe >= 0 && safe <= last;
    return whileUp([&] {
        return showChoice(prompt, buttons, style, title, given ? safe : 0, given ? safe : last);
    });
}

std::optional<QString> Services::passwordDialog(const QString& prompt)
{
    return whileUp([&] { return showPasswordDialog(prompt); });
}

std::optional<ImportChoice> Services::importDialog(const ImportRequest& request)
{
    return whileUp([&] { return showImportDialog(request); });
}

void setServices(Services* services)
{
    // Only the pointer is kept: the caller owns the object and keeps it alive while installed.
    // Null uninstalls it.
    current = services;
}

bool hasServices()
{
    return current != nullptr;
}

} // namespace Platform
