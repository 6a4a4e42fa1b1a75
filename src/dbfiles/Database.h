#pragma once

#include <QString>

namespace Globals {

// The New ("NEW") and Open ("OPEN") commands: the user chooses a file, which becomes the current
// database once it passes validation.
void SetDbase(const QString& action);

// A file named from outside the program (its command line), taken as Open takes a chosen one:
// the test open, then validation, each with its message; a refused file changes nothing.
void openDbase(const QString& path);

// Where an application creates its new database file.
void CreateAppDbase(const QString& path);

} // namespace Globals
