#pragma once

class QMainWindow;

namespace Platform {

// F1 anywhere in the program opens the help topic of the highlighted menu item, else of the
// active window. Menus, actions and windows carry their topic as the property "helpContext".
void installContextHelp(QMainWindow& frame);

} // namespace Platform
