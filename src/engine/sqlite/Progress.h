#pragma once

#include <functional>

namespace Engine {

// Reports progress of long work as a fraction 0..1. It stops the work by throwing (the cancel
// error of a job): the engine reports only at points where stopping leaves every file as it was,
// and a report of 1, which may follow the final step, is never stopped.
using Progress = std::function<void(double)>;

} // namespace Engine
