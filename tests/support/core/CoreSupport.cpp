/*
 * Points the program's global paths into the temporary folder, which the base class has already
 * created when this body runs, and resets the database name and flags an earlier test may have
 * changed.
 */
#include "CoreSupport.h"

#include "core/Globals.h"
#include "core/VelError.h"

namespace TestSupport {

Sandbox::Sandbox()
{
    Globals::gsAppTitle = QStringLiteral("Halvore for Windows 95 ");
    Globals::gsAppName = QStringLiteral("Halvoren");
    Globals::gsIniFile = path(QStringLiteral("Halvoren.ini"));
    Globals::gsErrorLog = path(QStringLiteral("Halvoren.err"));
    Globals::gsHelpFile = binDir() + QStringLiteral("/Halvoren.qch");
    Globals::gsDbase.clear();
    Globals::anyDatabase = false; // started plainly, the demo rules on
    VelError::gbInIDE = false;
}

} // namespace TestSupport
