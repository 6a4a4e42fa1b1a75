#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A private PostgreSQL server for the tests that need one: a cluster made in a temporary folder
// of its own, reached only through a Unix socket in that folder (no TCP port), so test processes
// running side by side never meet. As root the server runs as the "postgres" system user. It is
// stopped when the object goes, and by a watcher process should the test process die first.
class PgServer
{
public:
    PgServer();
    // A streaming standby of primary (pg_basebackup -R), read-only until promoted; a cluster of
    // its own, on a socket of its own.
    struct StandbyOf
    {
        const PgServer& primary;
    };
    explicit PgServer(StandbyOf standby);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // False, with the reason in error(), when the server could not be made or started.
    bool running() const { return m_running; }
    const QString& error() const { return m_error; }

    // The socket folder, which is also libpq's "host".
    QString socketDir() const { return m_dir.path(); }
    // A libpq connection string for the role and database (the superuser by default).
    QString conninfo(const QString& user = QStringLiteral("postgres"),
                     const QString& database = QStringLiteral("postgres")) const;

    // Runs SQL as the superuser (several statements allowed); throws with the server's message
    // when it fails.
    void exec(const QString& sql, const QString& database = QStringLiteral("postgres")) const;
    // The first column of every row, as text (null as a null QString).
    QStringList query(const QString& sql,
                      const QString& database = QStringLiteral("postgres")) const;

    // A table with the nine fields of "Customers" and the rows of makeCustomersDb, keyed by
    // "Customer Id" (an identity column); table is SQL text, "public.customers" for instance.
    void makeCustomers(const QString& table, const QList<QStringList>& rows = {}) const;

    // Stops and starts the same cluster again, for tests of a server that goes away.
    bool stop();
    bool start();
    // Stops the server at once, as a crash would (no shutdown checkpoint).
    bool kill();
    // Makes a standby the primary, waiting until it takes writes.
    bool promote();

    // Roles in this group must give a password (scram-sha-256); every other role is trusted.
    static QString passwordGroup() { return QStringLiteral("needs_password"); }

private:
    bool prepareFolder();
    void configure(const QString& extra);
    void watch();
    bool run(const QString& program, const QStringList& arguments, int timeoutMs);

    QTemporaryDir m_dir;
    bool m_running = false;
    QString m_error;
    qint64 m_watcher = 0;
};

// A server that listens on a loopback port and never answers: the kernel accepts connections into
// the backlog, and nothing more happens on them. For the tests of a silent server.
class SilentServer
{
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // A libpq connection string to it.
    QString link() const;

private:
    int m_socket = -1;
    int m_port = 0;
};
