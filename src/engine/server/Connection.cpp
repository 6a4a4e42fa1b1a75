/*
 * Keeps one session with a PostgreSQL server for its owner and makes it again when it is lost.
 * Statements go through exec(), which first calls ensure(): a worker thread connects there and
 * waits, while the GUI thread hands the work to a pool thread, fails for now and adopts the
 * finished session on a later call. Each new session passes through prepareSession(), which sets
 * its time limits and learns whether it can write, and the remembered channels are then listened
 * to again. Passwords are shared by all connections of the run through one locked table, keyed by
 * the connection string without its password. Failures end in raise(), which turns the server's
 * SQLSTATE into the program's own error numbers.
 */
#include "engine/server/Connection.h"

#include "base/Error.h"
#include "base/WorkerPool.h"
#include "engine/files/Engine.h"
#include "engine/server/ConnectionString.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace Engine::Server {

using VelError::Error;
namespace Number = VelError::Number;

namespace {

// Returned by reference so that setPasswordPrompt() can assign to it. While it is empty nobody is
// asked, and a missing password becomes an error.
PasswordPrompt& prompt()
{
    static PasswordPrompt current;
    return current;
}

// Passwords the user gave in this run, by the connection string shown. Never written anywhere.
// Connections of worker threads read them too.
class RunPasswords
{
public:
    // Hands back a copy made under the lock, so the caller can go on using it while another thread
    // replaces or removes the entry. No entry gives nullopt, which differs from a stored empty
    // password.
    std::optional<QString> value(const QString& shown) const
    {
        const QMutexLocker lock(&m_mutex);
        const auto found = m_passwords.constFind(shown);
        return found == m_passwords.cend() ? std::nullopt : std::optional<QString>(*found);
    }
    void insert(const QString& shown, const QString& password)
    {
        const QMutexLocker lock(&m_mutex);
        m_passwords.insert(shown, password);
    }
    void remove(const QString& shown)
    {
        const QMutexLocker lock(&m_mutex);
        m_passwords.remove(shown);
    }

private:
    // Mutable because value() is const and still has to lock.
    mutable QMutex m_mutex;
    QHash<QString, QString> m_passwords;
};

// One table for the whole run: a password typed for one connection serves the next one with the
// same key, on whichever thread it is made.
RunPasswords& runPasswords()
{
    static RunPasswords passwords;
    return passwords;
}

// libpq's message as it wrote it, line by line (a reason, then hints such as "Is the server
// running...?"), each line without its indent.
QString libpqLines(const char* message)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(message).split(QLatin1Char('\n'))) {
        if (const QString trimmed = line.simplified(); !trimmed.isEmpty()) {
            lines.append(trimmed);
        }
    }
    // For example "refused\n\tIs the server running?\n" becomes "refused\nIs the server running?";
    // the empty piece after the last newline is dropped.
    return lines.join(QLatin1Char('\n'));
}

// The program's GUI thread, where nothing may wait on the network.
bool onGuiThread()
{
    // Without an application object the answer is false, so such a program connects directly and
    // is not prompted.
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A field the server did not send comes back as a null string, so comparing it with an SQLSTATE is
// simply false and needs no check by the caller.
QString field(const PGresult* result, int code)
{
    const char* value = PQresultErrorField(result, code);
    return value != nullptr ? QString::fromUtf8(value) : QString();
}

} // namespace

// Set it before worker threads connect: connect() looks at the prompt there too, and no lock
// guards it.
void setPasswordPrompt(PasswordPrompt newPrompt)
{
    prompt() = std::move(newPrompt);
}

// Only stores the answer and makes no connection; the next connect() with the same key picks it
// up. The prompt is shown the string without its key being changed, and runs on the calling
// thread.
void askPassword(const QString& conninfo)
{
    const QString shown = shownConnection(conninfo);
    const QString key = withoutPassword(conninfo);
    // Forgotten before asking, so that a cancelled prompt does not leave the old password to be
    // tried again.
    runPasswords().remove(key);
    const std::optional<QString> answer = prompt() ? prompt()(shown) : std::optional<QString>();
    if (!answer) {
        throw Error(Number::Cancelled,
                    QCoreApplication::translate("Engine::Server",
                                                "No password was given for the server '%1'.")
                        .arg(shown));
    }
    runPasswords().insert(key, *answer);
}

// Either leaves a usable session behind or throws. The string is checked first, so a malformed one
// is reported with its own reason and not as a server that cannot be reached.
Connection::Connection(const QString& conninfo, const Bounds& bounds)
    : m_conninfo(conninfo), m_shown(shownConnection(conninfo)),
      m_passwordKey(withoutPassword(conninfo)), m_bounds(bounds)
{
    const QString problem = connectionProblem(conninfo);
    if (!problem.isNull()) {
        throw Error(Number::ServerUnavailable,
                    QCoreApplication::translate("Engine::Server",
                                                "The connection string cannot be used: %1")
                        .arg(problem));
    }
    // A password written in the string replaces the one known so far. It has to be stored before
    // connect(), which takes the password from the shared table and sends it after the string's
    // own settings.
    const QString typed = passwordIn(conninfo);
    if (!typed.isNull()) {
        runPasswords().insert(m_passwordKey, typed);
    }
    connect();
}

Connection::~Connection() = default;

// Tries to open a session and returns only once prepareSession() has succeeded. Only a password
// problem that can be put to the user leads to another pass of the loop; any other failure ends it
// at once and is thrown as ServerUnavailable.
void Connection::connect()
{
    const QByteArray timeout = QByteArray::number(m_bounds.connectSeconds);
    const QByteArray info = m_conninfo.toUtf8();
    // Bounds come first, so the string may set shorter ones of its own; a connect timeout it
    // leaves unbounded or sets longer than the program's is bounded after it.
    const int asked = connectTimeoutIn(m_conninfo);
    // With a program limit of 10 seconds, a string asking for 3 keeps its 3, while one asking for
    // 0 or 60 gets a second connect_timeout of 10 placed after it. libpq lets the later of two
    // equal keywords win.
    const bool bound = asked == 0 || asked > m_bounds.connectSeconds;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Read afresh in each pass, since the end of the previous one may have stored a new
        // answer.
        const std::optional<QString> known = runPasswords().value(m_passwordKey);
        // Must live until the connect call: the value list below holds only a pointer into it.
        const QByteArray password = known ? known->toUtf8() : QByteArray();
        const bool havePassword = known.has_value();
        // Keys and values are matched by position, so an entry added to one list needs its partner
        // at the same place in the other.
        std::vector<const char*> keys{"connect_timeout",           "keepalives",
                                      "keepalives_idle",           "keepalives_interval",
                                      "keepalives_count",          "tcp_user_timeout",
                                      "fallback_application_name", "dbname"};
        std::vector<const char*> values{
            timeout.constData(), "1", "30", "10", "3", "60000", "Halvoren", info.constData()};
        if (bound) {
            keys.push_back("connect_timeout");
            values.push_back(timeout.constData());
        }
        if (havePassword) {
            keys.push_back("password");
            values.push_back(password.constData());
        }
        // libpq finds the end of the lists by this null entry.
        keys.push_back(nullptr);
        values.push_back(nullptr);
        // The final 1 lets libpq expand dbname as a whole connection string; with 0 the string
        // would be taken for the name of a database.
        m_conn.reset(PQconnectdbParams(keys.data(), values.data(), 1));
        if (m_conn && PQstatus(m_conn.get()) == CONNECTION_OK) {
            // The server's notices are not for the user; failures arrive as errors.
            PQsetNoticeProcessor(
                m_conn.get(), [](void*, const char*) {}, nullptr);
            prepareSession();
            return;
        }
        // A password that was sent is wrong only when the server said so: a server that went
        // away or a standby not yet promoted fails the same connection after the password.
        const bool refused =
            m_conn && havePassword && PQconnectionUsedPassword(m_conn.get()) != 0 &&
            QByteArray(PQerrorMessage(m_conn.get())).contains("authentication failed");
        // Two cases count: the server wanted a password and none was at hand, or the one sent was
        // refused. A stopped server meets neither, so the user is not asked in vain.
        const bool wantsPassword =
            m_conn && (PQconnectionNeedsPassword(m_conn.get()) != 0 || refused);
        // Only the GUI thread asks: work on a worker thread connects with what is known, and
        // the GUI thread connects first to learn it.
        const bool canAsk = prompt() && onGuiThread();
        // This error has its own number because reconnectApart() looks for it: the attempt on the
        // pool thread fails here, and the GUI thread then asks.
        if (wantsPassword && !canAsk) {
            m_conn.reset();
            throw Error(Number::ServerPasswordNeeded,
                        QCoreApplication::translate("Engine::Server",
                                                    "The server '%1' asks for a password.")
                            .arg(m_shown));
        }
        if (!wantsPassword || !canAsk) {
            break;
        }
        // A refused password is dropped for every connection sharing the key, even when the user
        // then cancels the prompt.
        runPasswords().remove(m_passwordKey);
        const std::optional<QString> answer = prompt()(m_shown);
        if (!answer) {
            throw Error(Number::Cancelled,
                        QCoreApplication::translate("Engine::Server",
                                                    "No password was given for the server '%1'.")
                            .arg(m_shown));
        }
        runPasswords().insert(m_passwordKey, *answer);
    }
    // Copied out before the reset below, since the message text belongs to the connection.
    const QString reason = m_conn ? libpqLines(PQerrorMessage(m_conn.get()))
                                  : QCoreApplication::translate("Engine::Server", "out of memory");
    m_conn.reset();
    throw Error(Number::ServerUnavailable,
                QCoreApplication::translate(
                    "Engine::Server",
                    "The server '%1' cannot be reached: %2\nCheck that the server is "
                    "running and that the link in File, Server Tables is right.")
                    .arg(m_shown, reason));
}

// Runs on each new session, because the settings and the LISTENs of the old one ended with it.
// PQexec returns the result of the last statement, here the SELECT; if one of the SETs fails, its
// error comes back instead and the check below catches it.
void Connection::prepareSession()
{
    // The bounds of every statement of this connection (lock waits end long before the
    // statement timeout), and what the server's state makes of the session, in one round trip.
    const QString sql = QStringLiteral("SET statement_timeout = %1; SET lock_timeout = %2; "
                                       "SET idle_in_transaction_session_timeout = %3; "
                                       "SELECT pg_is_in_recovery(), "
                                       "current_setting('transaction_read_only')")
                            .arg(m_bounds.statementMs)
                            .arg(m_bounds.lockMs)
                            .arg(m_bounds.statementMs * 2);
    const Result result(PQexec(m_conn.get(), sql.toUtf8().constData()));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        raise(result.get(), QCoreApplication::translate("Engine::Server", "starting the session"));
    }
    // Results arrive as text, where a boolean is "t" or "f".
    m_recovering = QByteArray(PQgetvalue(result.get(), 0, 0)) == "t";
    // A server in recovery cannot write, whatever its setting says.
    m_readOnly = m_recovering || QByteArray(PQgetvalue(result.get(), 0, 1)) == "on";
    // A fresh session listens to nothing yet, so this is true only when there is no channel to
    // listen to.
    m_listening = m_channels.isEmpty();
}

// Returns whether the server's role or its read-only state differs from what was known. If read()
// had to make a new session, that session's state is already stored, and the comparison is with
// it.
bool Connection::checkSession()
{
    const Result result = read(
        QStringLiteral("SELECT pg_is_in_recovery(), current_setting('transaction_read_only')"));
    const bool recovering = QByteArray(PQgetvalue(result.get(), 0, 0)) == "t";
    const bool readOnly = recovering || QByteArray(PQgetvalue(result.get(), 0, 1)) == "on";
    const bool changed = recovering != m_recovering || readOnly != m_readOnly;
    m_recovering = recovering;
    m_readOnly = readOnly;
    if (!m_listening) {
        listenAll(); // a standby promoted meanwhile can listen now
    }
    return changed;
}

// The channel is remembered before anything is sent, so it survives a failure or a standby and is
// taken up by a later listenAll(). Adding one repeats LISTEN for the older channels as well, which
// PostgreSQL accepts without effect.
void Connection::listen(const QString& channel)
{
    if (!m_channels.contains(channel)) {
        m_channels.append(channel);
        m_listening = false;
    }
    listenAll();
}

void Connection::listenAll()
{
    // A standby cannot LISTEN; its session listens once it is promoted.
    if (m_listening || m_recovering) {
        return;
    }
    for (const QString& channel : std::as_const(m_channels)) {
        // A channel is an identifier and cannot be passed as a parameter, hence the quoting, which
        // also keeps its upper and lower case.
        exec(QStringLiteral("LISTEN %1").arg(quote(channel)));
    }
    // Set only after the whole list went through; if one LISTEN throws, the next call starts again
    // from the first channel.
    m_listening = true;
}

// True also when no connection was ever made or it was given up. It does not wait for the server,
// so the GUI thread may call it.
bool Connection::dropped()
{
    if (m_conn && PQstatus(m_conn.get()) == CONNECTION_OK) {
        // Reads what the server sent meanwhile: a connection it closed shows as bad only then.
        PQconsumeInput(m_conn.get());
        if (PQstatus(m_conn.get()) == CONNECTION_OK) {
            return false;
        }
    }
    return true;
}

// A connection made apart: its result waits for the owner to take it over.
struct Connection::Attempt
{
    // Guards the three members below while the pool thread may still write them. The owner looks
    // at made and failure only after it has seen done.
    QMutex mutex;
    bool done = false;
    std::unique_ptr<Connection> made;
    std::optional<Error> failure;
};

// Returns with a connection that looked alive just now, or throws.
void Connection::ensure()
{
    if (!dropped()) {
        return;
    }
    // Statements already sent in the transaction are gone with the session, so going on in a new
    // one would save only the rest. The flag stays set, and each further call fails here until
    // rollback() clears it.
    if (m_inTransaction) {
        raiseLost();
    }
    // The GUI thread does not wait for the network: the call that finds the loss starts an attempt
    // and throws, and a later call takes over the result.
    if (onGuiThread()) {
        reconnectApart();
        if (dropped()) {
            raiseLost();
        }
        return;
    }
    m_attempt.reset(); // one made here now overtakes one being made apart
    connect();
    listenAll();
    if (m_onReconnect) {
        m_onReconnect();
    }
}

// Stays true after the attempt has ended, until reconnectApart() collects its result.
bool Connection::reconnecting() const
{
    return m_attempt != nullptr;
}

// Takes one step per call: leave a running attempt alone, collect an ended one, or start a new one
// when its time has come. Something must therefore call it again, by way of ensure(), for a
// finished connection to be adopted.
void Connection::reconnectApart()
{
    if (m_attempt) {
        const QMutexLocker lock(&m_attempt->mutex);
        if (!m_attempt->done) {
            return;
        }
    }
    // The member is emptied before the result is used, so if askPassword() throws because the user
    // cancelled, the ended attempt is not collected a second time.
    if (const std::shared_ptr<Attempt> ended = std::exchange(m_attempt, {})) {
        if (ended->made) {
            adopt(*ended->made);
            return;
        }
        if (ended->failure && ended->failure->number() == Number::ServerPasswordNeeded &&
            prompt()) {
            // The server refused the password this run knew, or wants one now: asked here,
            // and tried again at once with the answer.
            askPassword(m_conninfo);
            // An invalid timer skips the wait below, so the new password is tried in this same
            // call.
            m_sinceAttempt.invalidate();
        }
    }
    if (m_sinceAttempt.isValid() && m_sinceAttempt.elapsed() < m_waitMs) {
        return;
    }
    m_sinceAttempt.restart();
    // Starting from 0 the clamp gives reconnectFirstMs; each further start doubles the wait, up to
    // reconnectMaxMs. The value set here holds back the next attempt, not this one.
    m_waitMs = std::clamp(m_waitMs * 2, reconnectFirstMs, reconnectMaxMs);
    auto attempt = std::make_shared<Attempt>();
    m_attempt = attempt;
    // The job works on copies and on the shared Attempt, not on this object, so the owner may be
    // destroyed or drop the attempt while it runs.
    WorkerPool::pool().start(
        [attempt, conninfo = m_conninfo, bounds = m_bounds, channels = m_channels] {
            std::unique_ptr<Connection> made;
            std::optional<Error> failure;
            try {
                made = std::make_unique<Connection>(conninfo, bounds);
                for (const QString& channel : channels) {
                    made->listen(channel);
                }
            } catch (const Error& error) {
                // Errors are kept as data here, since none may leave a pool thread. The reset
                // matters when listen() fails after the connection itself was made.
                failure = error;
                made.reset();
            } catch (const std::exception& error) {
                failure = Error(Number::Internal, QString::fromUtf8(error.what()));
                made.reset();
            }
            const QMutexLocker lock(&attempt->mutex);
            attempt->made = std::move(made);
            attempt->failure = std::move(failure);
            attempt->done = true;
        });
}

// Takes over the session and what was learnt about it; the made object is left without a
// connection and can be destroyed.
void Connection::adopt(Connection& made)
{
    m_conn = std::move(made.m_conn);
    m_recovering = made.m_recovering;
    m_readOnly = made.m_readOnly;
    m_listening = made.m_listening;
    // The next loss starts over without a wait.
    m_waitMs = 0;
    m_sinceAttempt.invalidate();
    if (m_onReconnect) {
        // Called last, so that the callback already finds the new session in place.
        m_onReconnect();
    }
}

// Waits on the calling thread, trying again with growing pauses. With a first pause of 500 ms and
// waitMs 1200, tries start at about 0 and 500 ms; the next pause of 1000 would end past the limit,
// so it returns false. With waitMs 0 there is a single try, which ignores a stop.
bool Connection::reconnect(int waitMs)
{
    if (!dropped()) {
        return true;
    }
    m_attempt.reset();
    QElapsedTimer clock;
    clock.start();
    for (int pause = reconnectFirstMs;; pause = std::min(pause * 2, reconnectMaxMs)) {
        if (waitMs > 0 && *m_stop) {
            return false;
        }
        try {
            connect();
            listenAll();
            m_waitMs = 0;
            m_sinceAttempt.invalidate();
            if (m_onReconnect) {
                m_onReconnect();
            }
            return true;
        } catch (const Error& error) {
            // Only an unreachable server is worth another try; a missing password or a cancelled
            // prompt goes to the caller at once.
            if (error.number() != Number::ServerUnavailable) {
                throw;
            }
        }
        // The limit is checked before a pause and not during connect(), so a try under way can run
        // past waitMs by as much as its own timeout.
        if (clock.elapsed() + pause > waitMs) {
            return false;
        }
        // Short naps, so that a stop asked meanwhile is heard at once.
        for (QElapsedTimer napped; !napped.isValid() || napped.elapsed() < pause;) {
            if (!napped.isValid()) {
                napped.start();
            }
            if (*m_stop) {
                return false;
            }
            QThread::msleep(20);
        }
    }
}

// The returned function holds the flag and not the Connection, so calling it does not touch this
// object.
std::function<void()> Connection::stopper() const
{
    return [stop = m_stop] { *stop = true; };
}

void Connection::begin()
{
    exec(QStringLiteral("BEGIN"));
    // Set only after BEGIN succeeded: until then exec() may still reconnect, from here on ensure()
    // refuses to.
    m_inTransaction = true;
}

// If COMMIT fails the transaction still counts as open, and the caller must call rollback() before
// using the connection again.
void Connection::commit()
{
    exec(QStringLiteral("COMMIT"));
    m_inTransaction = false;
}

// Meant for clean-up after errors, so it goes round exec(), which could throw or reconnect. The
// outcome of ROLLBACK is not looked at: a server that lost the session undoes the transaction by
// itself.
void Connection::rollback() noexcept
{
    if (m_inTransaction && m_conn) {
        PQclear(PQexec(m_conn.get(), "ROLLBACK"));
    }
    m_inTransaction = false;
}

// Runs one statement with its values sent apart from the text as $1, $2 and so on. The values
// point into params, which must stay unchanged during the call.
Result Connection::exec(const QString& sql, const Params& params)
{
    ensure();
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::optional<QByteArray>& param : params) {
        // A parameter without a value is sent as SQL NULL; an empty byte array is sent as an empty
        // string.
        values.push_back(param ? param->constData() : nullptr);
    }
    // No parameter types are given, so the server infers them from the statement; the last 0 asks
    // for results as text, which the comparisons with "t" and "on" rely on.
    Result result(PQexecParams(m_conn.get(), sql.toUtf8().constData(),
                               static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                               nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        fail(result.get());
    }
    return result;
}

// Only for statements that may run twice, since the first run may have reached the server before
// the link broke. An error on a connection that still works is passed on; otherwise the second
// exec() reconnects first. Within a transaction ensure() refuses that, and the loss is reported.
Result Connection::read(const QString& sql, const Params& params)
{
    try {
        return exec(sql, params);
    } catch (const Error&) {
        if (m_conn && PQstatus(m_conn.get()) == CONNECTION_OK) {
            throw;
        }
    }
    return exec(sql, params);
}

// The statement must be a COPY to STDOUT; anything else fails the check below. Rows are handed
// over one by one as they come, so a large table need not fit in memory.
void Connection::copyOut(const QString& sql, const std::function<void(const char*, int)>& visit)
{
    ensure();
    Result started(PQexec(m_conn.get(), sql.toUtf8().constData()));
    if (PQresultStatus(started.get()) != PGRES_COPY_OUT) {
        fail(started.get());
    }
    for (;;) {
        char* buffer = nullptr;
        const int length = PQgetCopyData(m_conn.get(), &buffer, 0);
        // Both the normal end (-1) and an error (-2) leave the loop; the result fetched after it
        // tells them apart.
        if (length < 0) {
            break;
        }
        // Owns the row for this pass, also when visit throws, so visit must copy what it wants to
        // keep.
        const Memory<char> line(buffer);
        // The row's own newline is left out: "1\tAnn\n" has 6 bytes and visit gets 5.
        visit(buffer, length > 0 && buffer[length - 1] == '\n' ? length - 1 : length);
    }
    const Result finished(PQgetResult(m_conn.get()));
    if (PQresultStatus(finished.get()) != PGRES_COMMAND_OK) {
        raise(finished.get(), QString());
    }
    // libpq takes the next command only after its results have been read to the null one.
    while (const Result rest{PQgetResult(m_conn.get())}) {
    }
}

QString Connection::quote(const QString& identifier) const
{
    // The standard quoting, which needs no connection: a window whose server is away still
    // builds its statements, and they run once the connection is back.
    if (identifier.contains(QChar(0))) {
        throw Error(Number::Internal,
                    QCoreApplication::translate("Engine::Server",
                                                "The name '%1' cannot be used on the server.")
                        .arg(identifier));
    }
    QString quoted = identifier;
    // A quote inside the name is doubled: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Collects what has arrived without waiting and without reconnecting; a lost connection gives an
// empty list here and is dealt with by the next ensure().
std::vector<std::pair<QString, QString>> Connection::notifications()
{
    std::vector<std::pair<QString, QString>> arrived;
    if (!m_conn || PQconsumeInput(m_conn.get()) == 0) {
        return arrived;
    }
    const int own = PQbackendPID(m_conn.get());
    while (const Memory<PGnotify> notice{PQnotifies(m_conn.get())}) {
        // Notices caused by this very session are skipped, as its owner knows of its own changes.
        if (notice->be_pid != own) {
            arrived.emplace_back(QString::fromUtf8(notice->relname),
                                 QString::fromUtf8(notice->extra));
        }
    }
    return arrived;
}

// A link may list several hosts. While connected, the one that answered is named: with db1 and db2
// listed, db2 answering and the database sales, the result is "db2/sales". Otherwise the name
// comes from the link alone.
QString Connection::serverName() const
{
    const QString named = Engine::Server::serverName(m_conninfo);
    if (!named.contains(QLatin1Char(',')) || !m_conn || PQstatus(m_conn.get()) != CONNECTION_OK) {
        return named;
    }
    return QString::fromUtf8(PQhost(m_conn.get())) + QLatin1Char('/') +
           QString::fromUtf8(PQdb(m_conn.get()));
}

// The descriptor belongs to libpq and changes with each new session, so whoever watches it must
// ask again after a reconnect.
int Connection::socket() const
{
    return m_conn ? PQsocket(m_conn.get()) : -1;
}

// Does not return. Within a transaction the connection is kept, and the read-only error is
// reported as such by raise().
void Connection::fail(const PGresult* result)
{
    // A link that asks for a session that can write and finds it read-only (the server was
    // made a standby, or keeps sessions read-only now) is on the wrong host: the connection is
    // given up, and made again where the link leads now.
    if (field(result, PG_DIAG_SQLSTATE) == QLatin1String("25006") && !m_inTransaction &&
        wantsWritableSession(m_conninfo)) {
        // With the connection gone, raiseLost() reports ServerUnavailable, and read() takes that
        // as its cue to try once more on a new session.
        m_conn.reset();
        raiseLost();
    }
    raise(result, QString());
}

// A null result is enough to make raise() report the loss, whatever state the connection is in.
void Connection::raiseLost() const
{
    raise(nullptr, QString());
}

// Ends in a throw on every path. Exact codes are compared before the prefix of their class, so
// 23505 gets its own text and the general "23" takes the rest; keep that order when adding one.
void Connection::raise(const PGresult* result, const QString& what) const
{
    // Fills the %2 of the texts, for example " while starting the session", or nothing.
    const QString doing =
        what.isEmpty() ? QString()
                       : QCoreApplication::translate("Engine::Server", " while %1").arg(what);
    // Comes first because a broken link often leaves a result without an SQLSTATE, which would end
    // in the general error at the bottom.
    if (result == nullptr || !m_conn || PQstatus(m_conn.get()) != CONNECTION_OK) {
        throw Error(Number::ServerUnavailable,
                    QCoreApplication::translate(
                        "Engine::Server",
                        "The connection to the server '%1' was lost%2. What was not "
                        "saved is kept; try again when the server is back.")
                        .arg(m_shown, doing));
    }
    const QString state = field(result, PG_DIAG_SQLSTATE);
    const QString message = libpqLines(PQresultErrorMessage(result));
    const QString primary = field(result, PG_DIAG_MESSAGE_PRIMARY);
    if (state == QLatin1String("23502")) {
        throw Error(
            Number::ConstraintViolation,
            QCoreApplication::translate("Engine::Server", "The field \"%1\" must have a value.")
                .arg(field(result, PG_DIAG_COLUMN_NAME)));
    }
    if (state == QLatin1String("23505")) {
        // "Key (name)=(value) already exists."
        const QString detail = field(result, PG_DIAG_MESSAGE_DETAIL);
        const qsizetype open = detail.indexOf(QLatin1Char('('));
        const qsizetype close = detail.indexOf(QStringLiteral(")="));
        // "Key (code, year)=(7, 2024) already exists." has its first "(" at 4 and ")=" at 15,
        // which gives "code, year". Without such a detail the name of the constraint is shown.
        const QString names = open >= 0 && close > open ? detail.mid(open + 1, close - open - 1)
                                                        : field(result, PG_DIAG_CONSTRAINT_NAME);
        throw Error(Number::ConstraintViolation,
                    QCoreApplication::translate(
                        "Engine::Server",
                        "The field \"%1\" must be unique: another row already holds "
                        "this value.")
                        .arg(names));
    }
    if (state == QLatin1String("23514")) {
        throw Error(
            Number::ConstraintViolation,
            QCoreApplication::translate("Engine::Server", "The row breaks the table's rule \"%1\".")
                .arg(field(result, PG_DIAG_CONSTRAINT_NAME)));
    }
    if (state.startsWith(QLatin1String("23"))) {
        throw Error(
            Number::ConstraintViolation,
            QCoreApplication::translate("Engine::Server", "The row breaks a rule of the table: %1.")
                .arg(primary));
    }
    if (state.startsWith(QLatin1String("22"))) {
        throw Error(Number::ConstraintViolation,
                    QCoreApplication::translate("Engine::Server",
                                                "A value does not fit the type of its field: %1.")
                        .arg(primary));
    }
    if (state == QLatin1String("42501")) {
        throw Error(Number::PermissionDenied,
                    QCoreApplication::translate("Engine::Server", "The server '%1' refused%2: %3.")
                        .arg(m_shown, doing, primary));
    }
    if (state == QLatin1String("25006")) {
        throw Error(Number::PermissionDenied,
                    QCoreApplication::translate(
                        "Engine::Server",
                        "The server '%1' keeps this session read-only (a standby, or by its "
                        "settings), so nothing was changed%2.")
                        .arg(m_shown, doing));
    }
    if (state == QLatin1String("42P01")) {
        throw Error(Number::TableNotFound,
                    QCoreApplication::translate("Engine::Server",
                                                "The server '%1' no longer has the table%2: %3.")
                        .arg(m_shown, doing, primary));
    }
    // The server's code for a cancelled statement, which is how the statement_timeout set in
    // prepareSession() shows itself.
    if (state == QLatin1String("57014")) {
        throw Error(
            Number::ServerCallFailed,
            QCoreApplication::translate(
                "Engine::Server", "The server '%1' took too long%2, and the step was stopped.")
                .arg(m_shown, doing));
    }
    // Raised when a lock is not granted within the lock_timeout from prepareSession().
    if (state == QLatin1String("55P03")) {
        throw Error(
            Number::ServerCallFailed,
            QCoreApplication::translate("Engine::Server",
                                        "Another user is changing the same row at this moment; try "
                                        "again in a moment."));
    }
    // The server can announce the end of a session, as 57P01 does on a shutdown, while libpq still
    // holds the link for good. The prefix "57P" does not take in 57014, handled above.
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P"))) {
        throw Error(Number::ServerUnavailable,
                    QCoreApplication::translate(
                        "Engine::Server",
                        "The connection to the server '%1' was lost%2. What was not "
                        "saved is kept; try again when the server is back.")
                        .arg(m_shown, doing));
    }
    throw Error(
        Number::ServerCallFailed,
        QCoreApplication::translate("Engine::Server", "The server '%1' reported an error%2: %3")
            .arg(m_shown, doing, message));
}

} // namespace Engine::Server
