#pragma once

// What the suites above both the core and the engine share (database commands, windows, the
// whole program): everything of the support libraries below them.
#include "CoreSupport.h"
#include "EngineSupport.h"
