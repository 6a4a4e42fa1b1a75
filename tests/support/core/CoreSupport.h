#pragma once

#include "PlatformSupport.h"

// What the suites of the core and above share.
namespace TestSupport {

// A temporary folder that is also the configuration folder (settings file, error log) while it
// lives; the program's globals are reset to a fresh run.
class Sandbox : public TempFolder
{
public:
    Sandbox();
};

} // namespace TestSupport
