#pragma once

#include "engine/files/Engine.h"

#include <QString>

#include <sqlite3.h>

namespace Engine::Server {

// One statement on a database file for the server code (links, moves), finalised on every way
// out; failures are the engine's errors for the file.
class FileStatement
{
public:
    FileStatement(Database& db, const QString& sql) : m_db(db)
    {
        const int rc =
            sqlite3_prepare_v2(db.handle(), sql.toUtf8().constData(), -1, &m_stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            raiseSqliteError(db.handle(), rc, db.path());
        }
    }
    FileStatement(Database& db, const char* sql) : FileStatement(db, QString::fromUtf8(sql)) {}
    ~FileStatement() { sqlite3_finalize(m_stmt); }
    FileStatement(const FileStatement&) = delete;
    FileStatement& operator=(const FileStatement&) = delete;

    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT);
    }
    // True while there is a row.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            raiseSqliteError(m_db.handle(), rc, m_db.path());
        }
        return rc == SQLITE_ROW;
    }
    sqlite3_stmt* get() const { return m_stmt; }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)),
                                 sqlite3_column_bytes(m_stmt, column));
    }

private:
    Database& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace Engine::Server
