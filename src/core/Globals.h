#pragma once

#include <QString>

// The state the whole program shares. The start procedure that fills it in is core/Main.h.
namespace Globals {

inline QString gsAppTitle; // the application title; it ends in one blank
inline QString gsAppName;  // stem of the help, settings and error log file names
inline QString gsHelpFile;
inline QString gsIniFile;
inline QString gsErrorLog;
inline QString gsDbase; // the current database; empty when there is none
// The demo rules are lifted for the run (--any-database): any database name opens, and New
// creates the file.
inline bool anyDatabase = false;

} // namespace Globals
