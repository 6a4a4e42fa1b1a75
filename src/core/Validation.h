#pragma once

#include <QString>

namespace Globals {

// True when path may become the current database; tells the user why when it may not.
bool bValidDbase(const QString& path);

// Toolbar base state: New, Open, Help enabled; Print, Save disabled.
void ResetToolbar();

// After a change of database: New, Open, Help enabled.
void EnableToolbar();

} // namespace Globals
