#pragma once

#include <QString>

namespace Globals {

// The New ("NEW") and Open ("OPEN") commands: the user chooses a file, which becomes the current
// database once it passes validation.
void SetDbase(const QString& action);

// Where an application creates its new database file.
void CreateAppDbase(const QString& path);

} // namespace Globals
