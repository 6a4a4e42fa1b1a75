/*
 * Turns SQLite result codes into the errors the user reads. raiseSqliteError first takes SQLite's
 * own text, then chooses the error number and the message by the code, and fileMessage translates
 * that message and fills in the path as quotedPath writes it. quoteIdentifier stands apart from
 * this and prepares names for SQL text.
 */
#include "engine/sqlite/Errors.h"

#include "base/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace Engine {

using VelError::Error;
namespace Number = VelError::Number;

QString quotedPath(const QString& path)
{
    return QLatin1Char('\'') + QDir::toNativeSeparators(path) + QLatin1Char('\'');
}

// The test is for a null detail, not an empty one: an empty detail still fills %2, while a text
// with %2 and no detail would show the mark itself.
QString fileMessage(const char* text, const QString& path, const QString& detail)
{
    const QString translated = QCoreApplication::translate("Engine", text);
    // One pass over the text: a path holding "%2" stays as it is.
    return detail.isNull() ? translated.arg(quotedPath(path))
                           : translated.arg(quotedPath(path), detail);
}

// A quote inside the name is doubled, so a"b becomes "a""b".
QString quoteIdentifier(const QString& name)
{
    QString text = name;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

namespace {

// The file under an open connection was deleted or renamed.
bool fileGone(sqlite3* db)
{
    // A database in memory or a temporary one has no file name, so it cannot count as gone.
    const char* file = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
    return file != nullptr && *file != '\0' && !QFileInfo::exists(QFile::decodeName(file));
}

} // namespace

void raiseSqliteError(sqlite3* db, int rc, const QString& path)
{
    // Read before anything else touches db, since a later call could replace the text. Without a
    // connection only the general text for the code is available.
    const QString detail = db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db))
                                         : QString::fromUtf8(sqlite3_errstr(rc));
    // An extended code keeps its primary code in the low byte: SQLITE_READONLY_DBMOVED is 1032, or
    // 0x408, and 0x408 & 0xFF is 8, SQLITE_READONLY.
    switch (rc & 0xFF) {
    case SQLITE_NOTADB:
        throw Error(Number::UnrecognizedFormat,
                    fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is not a database."), path));
    case SQLITE_CORRUPT:
        throw Error(Number::DatabaseDamaged,
                    fileMessage(QT_TRANSLATE_NOOP("Engine",
                                                  "%1 is damaged. Repair Database may recover what "
                                                  "can still be read."),
                                path));
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw Error(
            Number::FileInUse,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is in use by another window or program."),
                        path));
    // The moved case is an extended code, so rc is compared whole. A connection that reports only
    // primary codes gives plain SQLITE_READONLY, and there fileGone looks at the disk instead.
    case SQLITE_READONLY:
        // SQLite reports a file deleted or renamed under an open connection as read-only.
        if (rc == SQLITE_READONLY_DBMOVED || fileGone(db)) {
            throw Error(Number::CouldNotFindFile,
                        fileMessage(QT_TRANSLATE_NOOP("Engine",
                                                      "%1 is no longer there: it was deleted or "
                                                      "moved while it was open, so changes cannot "
                                                      "be saved to it."),
                                    path));
        }
        throw Error(
            Number::ReadOnlyDatabase,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is read-only; changes cannot be saved."),
                        path));
    case SQLITE_FULL:
        throw Error(Number::DiskFullDatabase,
                    fileMessage(QT_TRANSLATE_NOOP("Engine", "The disk holding %1 is full."), path));
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        throw Error(
            Number::CouldNotOpenFile,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 cannot be opened: %2."), path, detail));
    // SQLite's text already names the table and column, as in "UNIQUE constraint failed: t.id", so
    // it stands without the path.
    case SQLITE_CONSTRAINT:
        throw Error(Number::ConstraintViolation, detail);
    // Any other code shares the error number of a file that could not be opened, and SQLite's text
    // tells what happened.
    default:
        throw Error(Number::CouldNotOpenFile,
                    fileMessage(QT_TRANSLATE_NOOP("Engine", "%1: %2."), path, detail));
    }
}

} // namespace Engine
