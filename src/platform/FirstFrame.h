#pragma once

#include <functional>

class QWidget;

namespace Platform {

// Runs the work once the shown window's first frame is on the screen: what that frame does not
// show need not hold it up. A window that is not painted soon (shown minimised, or on another
// desktop) gets the work a moment after it was shown. A window not shown yet gets it at once.
void afterFirstFrame(QWidget& window, std::function<void()> work);

} // namespace Platform
