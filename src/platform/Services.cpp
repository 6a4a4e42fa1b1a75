#include "platform/Services.h"

#include <QScopeGuard>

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
    ++m_messagesUp;
    const auto answered = qScopeGuard([this] { --m_messagesUp; });
    return showMessage(prompt, style, title);
}

void setServices(Services* services)
{
    current = services;
}

} // namespace Platform
