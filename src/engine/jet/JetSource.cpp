/*
 * Reads a Jet file's schema on construction and leaves its rows until handle() converts them into
 * a temporary SQLite file, whose connection later calls return.
 */
#include "engine/jet/JetSource.h"

#include "base/Error.h"
#include "engine/jet/JetConvert.h"
#include "engine/sqlite/Errors.h"

#include <sqlite3.h>

namespace Engine::Jet {

JetSource::JetSource(const QString& path) : m_path(path)
{
    const JetReader reader(path);
    m_tables = reader.readSchema();
    // Must follow readSchema(): until a read has run, the reader's version is still -1.
    m_version = reader.formatVersion();
}

JetSource::~JetSource() = default;

sqlite3* JetSource::handle(const Progress& progress)
{
    if (m_copy) {
        return m_copy.get();
    }
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid()) {
        throw VelError::Error(
            VelError::Number::PathFileAccess,
            fileMessage(
                QT_TRANSLATE_NOOP("Engine", "No temporary folder is available for reading %1."),
                m_path));
    }
    const QString copy = dir->filePath(QStringLiteral("copy.sqlite"));
    convertJetDatabase(m_path, copy, progress);
    int rc = SQLITE_OK;
    Connection db = Connection::tryOpen(copy, SQLITE_OPEN_READONLY, &rc);
    if (rc != SQLITE_OK) {
        raiseSqliteError(nullptr, rc, m_path);
    }
    sqlite3_extended_result_codes(db.get(), 1);
    // Stored last, so an exception in any earlier step leaves m_copy empty and the next call
    // converts again in a new folder.
    m_copyDir = std::move(dir);
    m_copy = std::move(db);
    return m_copy.get();
}

} // namespace Engine::Jet
