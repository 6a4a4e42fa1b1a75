#pragma once

#include <functional>

class QWidget;

namespace Globals {

// The start procedure. makeStartupForm makes the hidden first window (the main window's layer
// owns its kind); showMainWindow loads and shows the frame. Returns false when start-up stopped
// on an error, which has then been reported; the program should end.
bool Main(const std::function<QWidget*()>& makeStartupForm,
          const std::function<void()>& showMainWindow);

// The hidden first window: entry 0 of the loaded windows until a change of database unloads it.
QWidget* startupForm();

} // namespace Globals
