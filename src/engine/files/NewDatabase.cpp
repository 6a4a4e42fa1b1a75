#include "engine/files/NewDatabase.h"

#include "base/Error.h"
#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Errors.h"
#include "engine/sqlite/SafeFile.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace Engine {

namespace {

// The fields of the example window's table, in its order.
constexpr char customersTable[] = "CREATE TABLE Customers ("
                                  "\"Customer Id\" INTEGER PRIMARY KEY, "
                                  "\"Customer Name\" TEXT, "
                                  "\"Contact details\" TEXT, "
                                  "Addr1 TEXT, Addr2 TEXT, Addr3 TEXT, Addr4 TEXT, "
                                  "Telephone TEXT, Fax TEXT)";

} // namespace

void CreateDatabase(const QString& path)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        throw VelError::Error(VelError::Number::FileAlreadyExists,
                              fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 exists already."), path));
    }
    // No model: the new file gets the permissions the user's umask gives.
    Engine::SafeFile::TempBeside temp(path, "new", QString());
    {
        Connection db = Connection::open(temp.path(), SQLITE_OPEN_READWRITE, path);
        db.exec(QString::fromLatin1(customersTable), path);
    }
    Engine::SafeFile::flushFile(temp.path(), path);
    temp.renameInto(path, Engine::SafeFile::Replace::Never);
}

} // namespace Engine
