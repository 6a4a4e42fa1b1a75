/*
 * Owns one SQLite handle, passes it on by move and closes it with its last owner. Opening and
 * running SQL come in two forms: open and exec turn a failure into a thrown error through
 * raiseSqliteError, while tryOpen and tryExec hand back SQLite's result code.
 */
#include "engine/sqlite/Connection.h"

#include "engine/sqlite/Errors.h"

#include <QFile>

#include <sqlite3.h>

#include <utility>

namespace Engine {

Connection::~Connection()
{
    close();
}

Connection::Connection(Connection&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept
{
    // Without this test, moving a connection onto itself would close the handle it is meant to
    // keep.
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

Connection Connection::open(const QString& file, int flags, const QString& visible)
{
    Connection opened;
    const int rc =
        sqlite3_open_v2(QFile::encodeName(file).constData(), &opened.m_db, flags, nullptr);
    // The throw unwinds opened, whose destructor closes the handle after its text has been read.
    if (rc != SQLITE_OK) {
        // The failed handle holds the engine's text for the failure until it is closed.
        raiseSqliteError(opened.m_db, rc, visible);
    }
    return opened;
}

Connection Connection::tryOpen(const QString& file, int flags, int* rc)
{
    Connection opened;
    *rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &opened.m_db, flags, nullptr);
    // SQLite usually hands out a handle even when opening fails, and that handle must be closed
    // too.
    if (*rc != SQLITE_OK) {
        opened.close();
    }
    return opened;
}

void Connection::close() noexcept
{
    if (m_db != nullptr) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Connection::exec(const QString& sql, const QString& visible)
{
    Engine::exec(m_db, sql, visible);
}

void exec(sqlite3* db, const QString& sql, const QString& visible)
{
    // sqlite3_exec stops at the first statement that fails. Those before it keep their effect
    // unless a transaction around them is rolled back.
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        raiseSqliteError(db, rc, visible);
    }
}

int Connection::tryExec(const QString& sql)
{
    return tryExec(sql.toUtf8().constData());
}

int Connection::tryExec(const char* sql) noexcept
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

QString Connection::errorMessage() const
{
    // The text belongs to SQLite and may change with the next call on the connection, so it is
    // copied here.
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

} // namespace Engine
