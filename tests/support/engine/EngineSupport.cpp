/*
 * Builds test databases and looks at them from inside and outside the test process.
 * makeCustomersDb and makeLongWorkDb assemble SQL and pass it to execSql, which runs it on a
 * connection from openRaw. The sqlite3 shell and the holder program act as other processes on the
 * same file, which is what lock tests need.
 */
#include "EngineSupport.h"

#include "engine/sqlite/Statement.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <sqlite3.h>

namespace TestSupport {

Engine::Connection openRaw(const QString& path)
{
    int rc = SQLITE_OK;
    // The create flag lets fixture code start from a path with no file. The result code is
    // dropped, so callers test the connection itself.
    return Engine::Connection::tryOpen(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
}

void execSql(const QString& path, const QString& sql)
{
    Engine::Connection db = openRaw(path);
    // A failed open is treated like failed SQL, but with an empty message, as there is no
    // connection to ask.
    const int rc = db ? db.tryExec(sql) : SQLITE_CANTOPEN;
    const QString message = rc != SQLITE_OK && db ? db.errorMessage() : QString();
    if (rc != SQLITE_OK) {
        QTest::qFail(qPrintable(QStringLiteral("SQL failed: ") + message), __FILE__, __LINE__);
    }
}

void shellSql(const QString& path, const QString& sql)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), path});
    // Waits for the lock as the program does, not failing at once.
    shell.write(".timeout 5000\n" + sql.toUtf8() + "\n");
    // The end of input makes the shell exit; without it the wait below would run out.
    shell.closeWriteChannel();
    const bool ended = shell.waitForFinished(30000);
    const QByteArray errors = shell.readAllStandardError();
    // Text on the error channel fails the test even when the exit code is 0.
    if (!ended || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0 ||
        !errors.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(errors)),
                     __FILE__, __LINE__);
    }
}

QString shellQuery(const QString& path, const QString& sql)
{
    QProcess shell;
    // No .timeout is set here, unlike in shellSql.
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), path, sql});
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0) {
        return QStringLiteral("(sqlite3 failed: %1)")
            .arg(QString::fromUtf8(shell.readAllStandardError()));
    }
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

QStringList querySql(const QString& path, const QString& sql)
{
    QStringList result;
    const Engine::Connection db = openRaw(path);
    // A failed open gives an empty list, just as a query without rows does.
    if (!db) {
        return result;
    }
    Engine::Statement query(db.get(), sql);
    while (query.ok() && query.step() == SQLITE_ROW) {
        const char* text = query.columnUtf8(0);
        result << (text != nullptr ? QString::fromUtf8(text) : QString());
    }
    return result;
}

QList<QStringList> namedRows(int n)
{
    QList<QStringList> rows;
    for (int i = 1; i <= n; ++i) {
        // The contact is left out, so makeCustomersDb fills in "Contact 1", "Contact 2" and so on.
        rows.append({QStringLiteral("Name %1").arg(i)});
    }
    return rows;
}

void makeCustomersDb(const QString& path, const QList<QStringList>& rows)
{
    // An old file must go first, or CREATE TABLE would fail on the existing table.
    QFile::remove(path);
    QString sql = QStringLiteral(
        "CREATE TABLE Customers (\"Customer Id\" INTEGER PRIMARY KEY, \"Customer Name\" TEXT,"
        " \"Contact details\" TEXT, Addr1 TEXT, Addr2 TEXT, Addr3 TEXT, Addr4 TEXT,"
        " Telephone TEXT, Fax TEXT);");
    // Doubles quotes, so O'Brien becomes 'O''Brien', and keeps a null string apart from an empty
    // one by writing NULL.
    auto literal = [](const QString& value) {
        if (value.isNull()) {
            return QStringLiteral("NULL");
        }
        QString text = value;
        text.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    };
    int id = 0;
    for (const QStringList& row : rows) {
        ++id;
        const QString name = row.value(0);
        const QString contact = row.size() > 1 ? row.at(1) : QStringLiteral("Contact %1").arg(id);
        // Each arg call fills the lowest markers left, so the calls must keep this order. The
        // third row gets '3 High Street' and '01632 960003'.
        sql += QStringLiteral("INSERT INTO Customers VALUES (%1, %2, %3, '%4 High Street', "
                              "'Town', '', '', '01632 %5', NULL);")
                   .arg(id)
                   .arg(literal(name), literal(contact))
                   .arg(id)
                   .arg(960000 + id);
    }
    execSql(path, sql);
}

bool writeLockFree(const QString& path)
{
    QProcess probe;
    probe.start(holderProgram(), {path, QStringLiteral("probe-write")});
    probe.waitForFinished(10000);
    // A probe that does not start or finish in time prints no "free" and so counts as locked.
    return probe.readAllStandardOutput().trimmed() == "free";
}

Holder::Holder(const QString& path, bool exclusive)
{
    m_process.setProgram(holderProgram());
    m_process.setArguments(
        {path, exclusive ? QStringLiteral("exclusive") : QStringLiteral("shared")});
    m_process.start();
    // The holder's "open" line is awaited, so a test that sees started() true knows the holder has
    // reported the database open.
    m_started = m_process.waitForStarted(10000) && m_process.waitForReadyRead(10000) &&
                m_process.readLine().trimmed() == "open";
}

Holder::~Holder()
{
    kill();
}

void Holder::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waiting for the end makes sure the process's file locks are gone before the test goes
        // on. A second call finds it not running and does nothing.
        m_process.waitForFinished(10000);
    }
}

void makeLongWorkDb(const QString& path, bool damaged)
{
    // The page size must be set before the first table fixes it. 30000 rows of 300 bytes make 9 MB
    // of data; the delete removes 7500 of them.
    execSql(path, QStringLiteral(
                      "PRAGMA page_size=1024; CREATE TABLE Filler (x INTEGER PRIMARY KEY, b BLOB);"
                      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                      "30000) INSERT INTO Filler SELECT x, randomblob(300) FROM c;"
                      "DELETE FROM Filler WHERE x % 4 = 0;"));
    if (damaged) {
        QFile file(path);
        // Integer division rounds the middle down to a page start. In a file of 9999 pages the
        // write begins after 4999 pages and covers four whole ones.
        if (file.open(QIODevice::ReadWrite) && file.seek(file.size() / 2 / 1024 * 1024)) {
            file.write(QByteArray(4096, '\xA5'));
        }
    }
}

} // namespace TestSupport
