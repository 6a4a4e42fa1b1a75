#pragma once

#include <QString>

namespace Globals {

// The sample database to fall back on at start-up. The one in the program's folder (given), while
// that folder can be written; otherwise the user's own copy in the data folder
// (VelSys::dataDir), made from it the first time, so that an installed demo can be edited. A
// copy already there is used as it is, never replaced. When no copy can be made, the failure is
// reported and the program's own file is used (read-only).
QString sampleDbase(const QString& programFolder);

} // namespace Globals
