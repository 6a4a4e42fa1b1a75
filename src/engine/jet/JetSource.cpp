#include "engine/jet/JetSource.h"

#include "base/Error.h"
#include "engine/Engine.h"
#include "engine/jet/JetConvert.h"

#include <QFile>

#include <sqlite3.h>

namespace Engine::Jet {

JetSource::JetSource(const QString& path) : m_path(path)
{
    const JetReader reader(path);
    m_tables = reader.readSchema();
    m_version = reader.formatVersion();
}

JetSource::~JetSource()
{
    sqlite3_close_v2(m_copy);
}

sqlite3* JetSource::handle()
{
    if (m_copy != nullptr) {
        return m_copy;
    }
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid()) {
        throw VelError::Error(VelError::Number::PathFileAccess,
                              QStringLiteral("No temporary folder is available for reading ") +
                                  quotedPath(m_path) + QLatin1Char('.'));
    }
    const QString copy = dir->filePath(QStringLiteral("copy.sqlite"));
    ConvertJetDatabase(m_path, copy);
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        const QString path = m_path;
        sqlite3_close_v2(db);
        raiseSqliteError(nullptr, rc, path);
    }
    sqlite3_extended_result_codes(db, 1);
    m_copyDir = std::move(dir);
    m_copy = db;
    return m_copy;
}

} // namespace Engine::Jet
