#pragma once

#include <QString>

struct sqlite3;

namespace Engine {

// One connection of the engine to a database file, closed when it goes. The close waits for any
// statement that is still alive (the engine's close_v2), so a statement may outlive it safely.
// Failures are the system's one error type with the engine's texts (raiseSqliteError).
class Connection
{
public:
    Connection() noexcept = default;
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens file with the engine's open flags. Fails with the error for what went wrong, naming
    // visible, the file as the user knows it.
    static Connection open(const QString& file, int flags, const QString& visible);
    // Opens without throwing, for callers that answer a failure in words of their own: *rc is
    // the engine's result, and a connection that failed to open is already closed.
    static Connection tryOpen(const QString& file, int flags, int* rc);

    sqlite3* get() const noexcept { return m_db; }
    explicit operator bool() const noexcept { return m_db != nullptr; }
    void close() noexcept;

    // Runs sql (one or more statements). Fails with the engine's error naming visible.
    void exec(const QString& sql, const QString& visible);
    // Runs sql and answers the engine's result, for steps whose failure is not an error here.
    int tryExec(const QString& sql);
    int tryExec(const char* sql) noexcept;

    // The engine's text for the last failure on this connection.
    QString errorMessage() const;

private:
    sqlite3* m_db = nullptr;
};

// Runs sql (one or more statements) on db, a connection held elsewhere. Fails with the engine's
// error naming visible.
void exec(sqlite3* db, const QString& sql, const QString& visible);

} // namespace Engine
