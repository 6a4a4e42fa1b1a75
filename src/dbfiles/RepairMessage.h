#pragma once

#include <QString>

namespace Engine {
struct RepairReport;
}

namespace VelDbase {

// The message that ends a repair: it says "Repair completed successfully." only when nothing
// is known lost, and otherwise warns and names what was lost.
struct RepairMessage
{
    QString text;
    bool warning = false;
};

RepairMessage repairMessage(const Engine::RepairReport& report);

} // namespace VelDbase
