#pragma once

#include "engine/server/PgHandles.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One connection to a database server, through libpq. Every network step is bounded: the
// connection attempt by a timeout, statements by a statement timeout and a lock timeout, a
// silent network by keepalives. A connection the server dropped is made again on the next use,
// apart from the GUI thread when it is used there.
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

// Asks the user, through the prompt, for the password of conninfo and keeps the answer for the
// rest of the run, so that a connection made on a worker thread finds it; on the GUI thread.
// Throws the cancel error when the user gives none.
void askPassword(const QString& conninfo);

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
    // The server and database in short, for a status bar: of a link that names several hosts,
    // the one connected to.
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

    // Makes the connection again when it is gone; throws the lost connection's error when it
    // cannot, and inside a transaction, whose work went with the old connection. On the
    // program's GUI thread the new connection is made apart, on the worker pool, at growing
    // intervals (reconnectFirstMs up to reconnectMaxMs) for as long as calls come: until one
    // is made, every call fails at once with that error, and the one after it takes it over.
    // Elsewhere it connects at once.
    void ensure();
    // Connects again now on the calling thread, whatever thread it is, when the connection is
    // gone: tries at growing intervals until connected or waitMs have passed (0: once). False
    // when it could not; a password refused still throws.
    bool reconnect(int waitMs);
    // Stops a wait of reconnect() from any thread: it gives up at once, until clearStop().
    std::function<void()> stopper() const;
    void clearStop() { *m_stop = false; }
    bool stopAsked() const { return *m_stop; }
    // Whether the connection is gone (reads what the server sent meanwhile to tell).
    bool dropped();
    // Whether a new connection is being made apart.
    bool reconnecting() const;

    // What the server's state makes of the session, as read at connect and by checkSession():
    // a standby (in recovery), or a session the server keeps read-only.
    bool recovering() const { return m_recovering; }
    bool readOnly() const { return m_readOnly; }
    // Reads the session's state again (a standby may have been promoted since); listens on the
    // channels asked for once the server lets it. True when the state changed.
    bool checkSession();

    // Listens on channel from now on, on this session and every new one, where the server lets
    // it (a standby cannot).
    void listen(const QString& channel);
    // Notifications arrive on this session: every channel asked for is listened on.
    bool listening() const { return m_listening; }

    // A transaction around several statements; rollback() never throws.
    void begin();
    void commit();
    void rollback() noexcept;
    // Called after every new connection, on the thread that uses this one.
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

    // The first and the longest wait between attempts to connect again.
    static constexpr int reconnectFirstMs = 500;
    static constexpr int reconnectMaxMs = 5000;

private:
    struct Attempt;

    void connect();
    void prepareSession();
    void listenAll();
    // Takes over a connection made apart, or starts making one when it is due.
    void reconnectApart();
    void adopt(Connection& made);
    // Throws for a failed statement; gives up a session that is not what the link asks for.
    [[noreturn]] void fail(const PGresult* result);
    [[noreturn]] void raiseLost() const;

    QString m_conninfo;
    QString m_shown;
    QString m_passwordKey; // the string without its password: whose password the run knows
    Bounds m_bounds;
    ConnHandle m_conn;
    bool m_inTransaction = false;
    bool m_recovering = false;
    bool m_readOnly = false;
    bool m_listening = true; // nothing to listen on yet
    QStringList m_channels;
    std::function<void()> m_onReconnect;
    // A connection being made apart, and when the next may start.
    std::shared_ptr<Attempt> m_attempt;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    QElapsedTimer m_sinceAttempt;
    int m_waitMs = 0;
};

} // namespace Engine::Server
