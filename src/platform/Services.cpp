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

void setServices(Services* services)
{
    current = services;
}

} // namespace Platform
