#include "engine/files/NewDatabase.h"

#include "base/Error.h"
#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Errors.h"
#include "engine/sqlite/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>

namespace Engine {

namespace {

// The fields of the example window's table, in its order.
constexpr char customersTable[] = "CREATE TABLE Customers ("
                                  "\"Customer Id\" INTEGER PRIMARY KEY, "
                                  "\"Customer Name\" TEXT, "
                                  "\"Contact details\" TEXT, "
                                  "Addr1 TEXT, Addr2 TEXT, Addr3 TEXT, Addr4 TEXT, "
                                  "Telephone TEXT, Fax TEXT)";

// The process's file-creation mask, read without setting it (umask() sets it for every thread).
mode_t creationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) {
                    return static_cast<mode_t>(mask);
                }
            }
        }
    }
    return 022;
}

} // namespace

void createDatabase(const QString& path)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        throw VelError::Error(VelError::Number::FileAlreadyExists,
                              fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 exists already."), path));
    }
    SafeFile::TempBeside temp(path, "new", QString());
    {
        Connection db = Connection::open(temp.path(), SQLITE_OPEN_READWRITE, path);
        db.exec(QString::fromLatin1(customersTable), path);
    }
    // The temporary file is the user's alone; the database gets what any new file of the user
    // gets, so that others the user shares the folder with can open it too.
    if (::chmod(QFile::encodeName(temp.path()).constData(), 0666 & ~creationMask()) != 0) {
        SafeFile::raiseFileError(errno, path);
    }
    SafeFile::flushFile(temp.path(), path);
    temp.renameInto(path, SafeFile::Replace::Never);
}

} // namespace Engine
