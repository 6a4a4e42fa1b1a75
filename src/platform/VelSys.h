#pragma once

#include <QString>

namespace VelSys {

// The folder for the settings file and the error log: the user's configuration folder
// ($XDG_CONFIG_HOME when set and absolute, else ~/.config), created when missing.
QString sGetWindowsDir();

// The user's data folder for the program: $XDG_DATA_HOME/halvoren when XDG_DATA_HOME is set and
// absolute, else ~/.local/share/halvoren. Not created here.
QString dataDir();

// True when the default printer prints in colour. Throws when no printer is installed.
bool bColourPrinter();

} // namespace VelSys
