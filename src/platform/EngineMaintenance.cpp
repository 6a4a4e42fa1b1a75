/*
 * Writes a compacted copy of a database and runs the integrity check on one. Both functions hold
 * the file exclusively through OpenDatabase and hand a failing SQLite result code to
 * raiseSqliteError.
 */
#include "platform/Engine.h"

#include "core/Error.h"

#include <QFile>

#include <sqlite3.h>

namespace Engine {

void CompactDatabase(const QString& source, const QString& destination, const Progress& progress)
{
    if (QFile::exists(destination)) {
        throw VelError::Error(VelError::Number::PathFileAccess,
                              QStringLiteral("'%1' already exists.").arg(destination));
    }
    const auto db = OpenDatabase(source, true);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db->handle(), "VACUUM INTO ?", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray target = QFile::encodeName(destination);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the path, as target goes out of scope
        // before the statement is finalized.
        sqlite3_bind_text(stmt, 1, target.constData(), static_cast<int>(target.size()),
                          SQLITE_TRANSIENT);
        rc = sqlite3_step(stmt);
        // The statement returns no rows, so SQLITE_DONE is its success.
        if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    // Finalized before the throw below, which would leak it; a null stmt after a failed prepare
    // does nothing here.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) {
        raiseSqliteError(db->handle(), rc, source);
    }
    if (progress) {
        progress(1.0);
    }
}

RepairReport RepairDatabase(const QString& path, const Progress& progress)
{
    const auto db = OpenDatabase(path, true);
    char* message = nullptr;
    const int rc =
        sqlite3_exec(db->handle(), "PRAGMA integrity_check", nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) {
        raiseSqliteError(db->handle(), rc, path);
    }
    if (progress) {
        progress(1.0);
    }
    return {};
}

} // namespace Engine
