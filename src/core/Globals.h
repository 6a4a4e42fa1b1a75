#pragma once

#include <QString>

#include <functional>

class QWidget;

// The state the whole program shares, and the start procedure.
namespace Globals {

// The name that failures of the start procedure are reported under.
namespace Tags {
inline constexpr char Main[] = "Globals - Main()";
} // namespace Tags

inline QString gsAppTitle; // the application title; it ends in one blank
inline QString gsAppName;  // stem of the help, settings and error log file names
inline QString gsHelpFile;
inline QString gsIniFile;
inline QString gsErrorLog;
inline QString gsDbase; // the current database; empty when there is none
// The demo rules are lifted for the run (--any-database): any database name opens, and New
// creates the file.
inline bool anyDatabase = false;

// The start procedure. makeStartupForm makes the hidden first window (the main window's layer
// owns its kind); showMainWindow loads and shows the frame. Returns false when start-up stopped
// on an error, which has then been reported; the program should end.
bool Main(const std::function<QWidget*()>& makeStartupForm,
          const std::function<void()>& showMainWindow);

// The hidden first window: entry 0 of the loaded windows until a change of database unloads it.
QWidget* startupForm();

} // namespace Globals
