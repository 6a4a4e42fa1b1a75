#pragma once

#include "platform/Job.h"

#include <functional>
#include <memory>

namespace Platform {
class WaitCursor;
}

namespace VelDbase {

// The long work of a maintenance command, run as a job: the status bar shows its progress with
// Cancel beside it, and the commands that touch database files are unavailable until it ends.
// done runs on the GUI thread once the work has ended (see Job::failure); the wait pointer, held
// from the command's start, returns after it.
void runCommandJob(std::unique_ptr<Platform::WaitCursor> wait, Platform::Job::Work work,
                   std::function<void(const Platform::Job&)> done);

} // namespace VelDbase
