#pragma once

#include <QString>

#include <memory>

class mdiMain;

// Builds, loads and shows the main window as the program starts. A database file named from
// outside (the command line) is then opened as File, Open opens a chosen one.
std::unique_ptr<mdiMain> showMainWindow(const QString& file);
