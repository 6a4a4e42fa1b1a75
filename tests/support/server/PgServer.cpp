/*
 * Builds a throwaway PostgreSQL cluster by running the server's own command-line programs, then
 * talks to it through libpq. Construction goes in a fixed order: folder, cluster files,
 * configuration, watcher process, server start; a step that fails leaves its reason in m_error and
 * ends the sequence. The start and stop methods share m_running, which decides whether there is
 * still a server to stop. SQL helpers open a fresh connection for each call and report failures by
 * throwing. At the end stands a plain loopback socket that listens but is never accepted from.
 */
#include "PgServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Programs are named by full path, so PATH plays no part; the trailing slash matters because
// program names are appended directly.
const QString binFolder = QStringLiteral("/usr/lib/postgresql/15/bin/");

// Hands the folder and what lies in it to the server's system user.
void giveTo(const QString& path, uid_t uid, gid_t gid)
{
    if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0) {
        return;
    }
    const QDir dir(path);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        giveTo(dir.filePath(name), uid, gid);
    }
}

// Owns one libpq connection. The destructor does not run when the constructor throws, so the
// failure branch must free the connection itself.
struct Connection
{
    explicit Connection(const QString& conninfo) : conn(PQconnectdb(conninfo.toUtf8().constData()))
    {
        if (PQstatus(conn) != CONNECTION_OK) {
            // Copied before PQfinish, because the message's memory belongs to the connection.
            const QString message = QString::fromUtf8(PQerrorMessage(conn));
            PQfinish(conn);
            throw std::runtime_error(message.toStdString());
        }
        // Drops server notices, such as the one DROP TABLE IF EXISTS sends for a missing table,
        // which libpq would otherwise print to stderr.
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
    }
    ~Connection() { PQfinish(conn); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    PGconn* conn;
};

// Frees a query result on every way out, including a throw. A null result is fine: PQclear ignores
// it and PQresultStatus reports it as a fatal error.
struct Result
{
    explicit Result(PGresult* r) : result(r) {}
    ~Result() { PQclear(result); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* result;
};

} // namespace

PgServer::PgServer() : m_dir(QStringLiteral("/tmp/hpg-XXXXXX"))
{
    if (!prepareFolder()) {
        return;
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    if (!run(binFolder + QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
              QStringLiteral("--no-sync")},
             120000)) {
        return;
    }
    // Trades durability for speed, as the cluster is thrown away. With synchronous_commit off, a
    // commit made just before kill() may be missing after the next start().
    configure(QStringLiteral("fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                             "max_connections = 80\nshared_buffers = 32MB\n"));
    if (!m_error.isEmpty()) {
        return;
    }
    // Started before the server, so there is no moment when a server runs unwatched.
    watch();
    if (!start()) {
        return;
    }
    try {
        // The password line in pg_hba.conf refers to this role. A standby receives it with the
        // copy and, being read-only, could not create it.
        exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(passwordGroup()));
    } catch (const std::exception& e) {
        m_error = QString::fromUtf8(e.what());
        m_running = false;
    }
}

// The primary must be running, since pg_basebackup connects to its socket. "-R" records that
// connection for streaming, and "-c fast" asks for an immediate checkpoint instead of a spread-out
// one.
PgServer::PgServer(StandbyOf standby) : m_dir(QStringLiteral("/tmp/hpg-XXXXXX"))
{
    if (!prepareFolder()) {
        return;
    }
    // The primary's settings come with the copy; the socket is this cluster's own.
    if (!run(binFolder + QStringLiteral("pg_basebackup"),
             {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-h"),
              standby.primary.socketDir(), QStringLiteral("-U"), QStringLiteral("postgres"),
              QStringLiteral("-R"), QStringLiteral("-X"), QStringLiteral("stream"),
              QStringLiteral("--no-sync"), QStringLiteral("-c"), QStringLiteral("fast")},
             120000)) {
        return;
    }
    configure(QString());
    if (!m_error.isEmpty()) {
        return;
    }
    watch();
    start();
}

bool PgServer::prepareFolder()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // PostgreSQL refuses to run as root, and the temporary folder is open to its owner alone, so
    // the postgres user must own it before initdb or pg_basebackup writes there.
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("postgres");
        if (user == nullptr) {
            m_error = QStringLiteral("no system user postgres");
            return false;
        }
        giveTo(m_dir.path(), user->pw_uid, user->pw_gid);
    }
    return true;
}

// Needs the data folder to exist already. Appending works because the last value of a setting in
// postgresql.conf wins, so a standby's own socket folder overrides the one copied from its
// primary.
void PgServer::configure(const QString& extra)
{
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QFile conf(data + QStringLiteral("/postgresql.conf"));
    if (!conf.open(QIODevice::Append)) {
        m_error = QStringLiteral("cannot write postgresql.conf");
        return;
    }
    conf.write(QStringLiteral("listen_addresses = ''\nunix_socket_directories = '%1'\n%2")
                   .arg(m_dir.path(), extra)
                   .toUtf8());
    conf.close();
    QFile hba(data + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QStringLiteral("cannot write pg_hba.conf");
        return;
    }
    // The first matching line decides, so the group's line must precede the general one.
    // Replication needs its own line because "all" does not cover it.
    hba.write(QStringLiteral("local all +%1 scram-sha-256\nlocal all all trust\n"
                             "local replication all trust\n")
                  .arg(passwordGroup())
                  .toUtf8());
    hba.close();
}

void PgServer::watch()
{
    // Should this process die before its destructor runs, the watcher stops the server.
    const QString data = m_dir.filePath(QStringLiteral("data"));
    // pg_ctl also refuses to run as root, hence the runuser prefix.
    const QString stopCommand =
        (::geteuid() == 0 ? QStringLiteral("runuser -u postgres -- ") : QString()) + binFolder +
        QStringLiteral("pg_ctl -D '%1' stop -m immediate").arg(data);
    // The shell polls this process once a second with signal 0, which only tests whether it
    // exists; once it is gone, the shell stops the server and deletes the folder.
    QProcess::startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; %2 >/dev/null 2>&1; "
                        "rm -rf '%3'")
             .arg(QString::number(::getpid()), stopCommand, m_dir.path())},
        QString(), &m_watcher);
}

PgServer::~PgServer()
{
    // The watcher is killed only after the stop, so it still covers a death during the shutdown.
    stop();
    // Zero means no watcher was started; signalling process 0 would hit this process's whole
    // group.
    if (m_watcher > 0) {
        ::kill(static_cast<pid_t>(m_watcher), SIGKILL);
    }
}

// Runs a program to its end, as the postgres user when root. A failed start, a timeout, a crash or
// a non-zero exit code all count as failure, and m_error then holds the program's name with its
// output from both channels. Success leaves an earlier m_error in place.
bool PgServer::run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (::geteuid() == 0) {
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), program} +
                          arguments);
    } else {
        process.start(program, arguments);
    }
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error =
            QStringLiteral("%1 failed: %2")
                .arg(QFileInfo(program).fileName(), QString::fromLocal8Bit(process.readAll()));
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return true;
}

bool PgServer::start()
{
    const QString data = m_dir.filePath(QStringLiteral("data"));
    // pg_ctl waits at most 60 seconds and run() 90, so pg_ctl gets to report its own timeout
    // first. The "-l" file takes the server's output.
    m_running = run(binFolder + QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), data, QStringLiteral("-l"),
                     m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                     QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
                    90000);
    return m_running;
}

bool PgServer::stop()
{
    if (!m_running) {
        return true;
    }
    // A failed stop leaves m_running true, so the destructor tries again.
    m_running = !run(binFolder + QStringLiteral("pg_ctl"),
                     {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")),
                      QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                      QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("stop")},
                     90000);
    return !m_running;
}

bool PgServer::kill()
{
    if (!m_running) {
        return true;
    }
    m_running =
        !run(binFolder + QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-w"),
              QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")},
             90000);
    return !m_running;
}

bool PgServer::promote()
{
    return run(binFolder + QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-w"),
                QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("promote")},
               90000);
}

// A host that begins with a slash makes libpq use the Unix socket in that folder. The values go in
// unquoted, so names with spaces or quotes do not fit here.
QString PgServer::conninfo(const QString& user, const QString& database) const
{
    return QStringLiteral("host=%1 dbname=%2 user=%3").arg(m_dir.path(), database, user);
}

void PgServer::exec(const QString& sql, const QString& database) const
{
    Connection connection(conninfo(QStringLiteral("postgres"), database));
    // Statements sent together run as one transaction unless they contain their own transaction
    // commands, and the result is that of the last one, or of the one that failed.
    Result result(PQexec(connection.conn, sql.toUtf8().constData()));
    const ExecStatusType status = PQresultStatus(result.result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw std::runtime_error(PQresultErrorMessage(result.result));
    }
}

void PgServer::makeCustomers(const QString& table, const QList<QStringList>& rows) const
{
    QString sql =
        QStringLiteral(
            "DROP TABLE IF EXISTS %1; CREATE TABLE %1 (\"Customer Id\" bigint GENERATED BY "
            "DEFAULT AS IDENTITY PRIMARY KEY, \"Customer Name\" text, \"Contact "
            "details\" text, \"Addr1\" text, \"Addr2\" text, \"Addr3\" text, "
            "\"Addr4\" text, \"Telephone\" text, \"Fax\" text);")
            .arg(table);
    // Turns a value into an SQL literal: null becomes NULL, while quotes and backslashes are
    // doubled as the E'' form requires, so O'Brien becomes E'O''Brien'.
    auto literal = [](const QString& value) {
        if (value.isNull()) {
            return QStringLiteral("NULL");
        }
        QString text = value;
        text.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QStringLiteral("E'") + text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")) +
               QLatin1Char('\'');
    };
    int id = 0;
    for (const QStringList& row : rows) {
        ++id;
        // A row may hold only a name, or nothing, which stores a NULL name. The third row then
        // gets "Contact 3", "3 High Street" and "01632 960003".
        const QString contact = row.size() > 1 ? row.at(1) : QStringLiteral("Contact %1").arg(id);
        sql += QStringLiteral("INSERT INTO %1 VALUES (%2, %3, %4, '%2 High Street', 'Town', '', "
                              "'', '01632 %5', NULL);")
                   .arg(table)
                   .arg(id)
                   .arg(literal(row.value(0)), literal(contact))
                   .arg(960000 + id);
    }
    // Explicit keys do not advance the identity sequence. After 3 rows it is set to 3 as used, so
    // the next key is 4; with no rows it is set to 1 as unused, so the next key is 1.
    sql += QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'Customer Id'), %2, %3);")
               .arg(table)
               .arg(std::max(id, 1))
               .arg(id > 0 ? QStringLiteral("true") : QStringLiteral("false"));
    exec(sql);
}

QStringList PgServer::query(const QString& sql, const QString& database) const
{
    Connection connection(conninfo(QStringLiteral("postgres"), database));
    Result result(PQexec(connection.conn, sql.toUtf8().constData()));
    // Stricter than exec(): a statement that returns no row set throws here even when it
    // succeeded.
    if (PQresultStatus(result.result) != PGRES_TUPLES_OK) {
        throw std::runtime_error(PQresultErrorMessage(result.result));
    }
    QStringList rows;
    for (int row = 0; row < PQntuples(result.result); ++row) {
        // PQgetvalue gives an empty string for null, so only this check keeps the two apart.
        rows.append(PQgetisnull(result.result, row, 0)
                        ? QString()
                        : QString::fromUtf8(PQgetvalue(result.result, row, 0)));
    }
    return rows;
}

SilentServer::SilentServer() : m_socket(socket(AF_INET, SOCK_STREAM, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero at bind, which lets the kernel pick a free one; getsockname then
    // reads back which it was.
    if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_socket, 4) != 0 ||
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no loopback socket for a silent server");
    }
    m_port = ntohs(address.sin_port);
}

SilentServer::~SilentServer()
{
    if (m_socket >= 0) {
        close(m_socket);
    }
}

QString SilentServer::link() const
{
    return QStringLiteral("host=127.0.0.1 port=%1 user=ann").arg(m_port);
}
