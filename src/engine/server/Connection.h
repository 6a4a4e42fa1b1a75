#pragma once

#include "engine/server/PgHandles.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// One connection to a database server, through libpq. Every network step is bounded: the
// connection attempt by a timeout, statements by a statement timeout and a lock timeout, a
// silent network by keepalives. A connection the server dropped is made again on the next use.
// Failures are VelError::Error with a text that names the server and says what is wrong.
namespace Engine::Server {

// A statement's parameters, sent as text; nullopt is null.
using Params = std::vector<std::optional<QByteArray>>;

// Asks the user for the password of a connection (shown without one); nullopt: cancelled.
using PasswordPrompt = std::function<std::optional<QString>(const QString& connection)>;

// The prompt asked when a server wants a password and none is known for this run; only
// connections made on the GUI thread ask it. The answer lives in memory for the rest of the run
// only.
void setPasswordPrompt(PasswordPrompt prompt);

// Bounds, in milliseconds, for what the connection waits on.
struct Bounds
{
    int connectSeconds = 10;
    int statementMs = 30000;
    int lockMs = 5000;
};

class Connection
{
public:
    // Connects; conninfo is a libpq string or URI, used unchanged (its password, if any, is used
    // for this run but never shown).
    explicit Connection(const QString& conninfo, const Bounds& bounds = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The connection string as messages show it: its host, port, database and user only.
    const QString& shown() const { return m_shown; }
    // The server and database in short, for a status bar.
    QString serverName() const;
    PGconn* handle() const { return m_conn.get(); }

    // Runs one statement with text parameters; answers the result of a successful run.
    Result exec(const QString& sql, const Params& params = {});
    // Runs a read, made again once on a fresh connection when the old one was found dropped.
    Result read(const QString& sql, const Params& params = {});
    // Streams the lines of "COPY (...) TO STDOUT" to visit (without the line end).
    void copyOut(const QString& sql, const std::function<void(const char*, int)>& visit);

    // An identifier quoted for SQL text (a name holding a nul cannot be on the server).
    QString quote(const QString& identifier) const;

    // Makes the connection again when the server dropped it; throws when it cannot, and inside
    // a transaction, whose work went with the old connection.
    void ensure();
    // Whether the connection is gone (reads what the server sent meanwhile to tell).
    bool dropped();

    // A transaction around several statements; rollback() never throws.
    void begin();
    void commit();
    void rollback() noexcept;
    // Called after every new connection (to listen again, for instance).
    void setOnReconnect(std::function<void()> onReconnect)
    {
        m_onReconnect = std::move(onReconnect);
    }

    // Notifications other sessions sent that have arrived, without waiting: (channel, payload)
    // pairs.
    std::vector<std::pair<QString, QString>> notifications();
    int socket() const;

    // Throws the engine's error for a failed result (or a dropped connection when result is
    // null). what says what was being done, for the text.
    [[noreturn]] void raise(const PGresult* result, const QString& what) const;

private:
    void connect();
    void prepareSession();

    QString m_conninfo;
    QString m_shown;
    QString m_passwordKey; // the string without its password: whose password the run knows
    Bounds m_bounds;
    ConnHandle m_conn;
    bool m_inTransaction = false;
    std::function<void()> m_onReconnect;
};

} // namespace Engine::Server
