// The engine's two handle types on real files: one owner at a time, every statement finalised
// exactly once, and failures that carry the engine's own words. Run under the sanitizers, a
// double finalise or close shows as a use after free and a handle never let go as a leak.
#include "TestSupport.h"
#include "base/Error.h"
#include "engine/files/Engine.h"
#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Statement.h"

#include <QTest>

#include <sqlite3.h>

#include <utility>

using Engine::Connection;
using Engine::Statement;

namespace {

// The statements still alive on a connection.
int liveStatements(const Connection& db)
{
    int count = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.get(), nullptr); s != nullptr;
         s = sqlite3_next_stmt(db.get(), s)) {
        ++count;
    }
    return count;
}

} // namespace

class TestHandles : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_sandbox = std::make_unique<TestSupport::Sandbox>();
        m_path = m_sandbox->path(QStringLiteral("t.db"));
        TestSupport::execSql(m_path, QStringLiteral("CREATE TABLE t (a UNIQUE, b)"));
    }
    void cleanup() { m_sandbox.reset(); }

    void movesLeaveOneOwner();
    void statementOutlivesItsConnection();
    void failuresCarryTheEngineText_data();
    void failuresCarryTheEngineText();
    void restIsNeverRun();
    void bindsWhatItIsGiven();

private:
    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    QString m_path;
};

void TestHandles::movesLeaveOneOwner()
{
    Connection db = Connection::open(m_path, SQLITE_OPEN_READWRITE, m_path);
    {
        Statement first(db.get(), QStringLiteral("SELECT 1"));
        Statement moved(std::move(first));
        QVERIFY(first.get() == nullptr);
        QCOMPARE(liveStatements(db), 1);
        // Assigning over a live statement finalises it; the moved-from one owns nothing.
        Statement other(db.get(), QStringLiteral("SELECT 2"));
        QCOMPARE(liveStatements(db), 2);
        other = std::move(moved);
        QCOMPARE(liveStatements(db), 1);
        QCOMPARE(other.step(), SQLITE_ROW);
        QCOMPARE(other.columnInt64(0), 1);
    }
    QCOMPARE(liveStatements(db), 0);

    Connection taken(std::move(db));
    QVERIFY(!db);
    QVERIFY(taken);
    Connection replaced = Connection::open(m_path, SQLITE_OPEN_READONLY, m_path);
    replaced = std::move(taken); // closes the read-only one, once
    QVERIFY(!taken);
    QCOMPARE(replaced.tryExec("INSERT INTO t VALUES (1, 2)"), SQLITE_OK);
}

void TestHandles::statementOutlivesItsConnection()
{
    Statement rows;
    {
        Connection db = Connection::open(m_path, SQLITE_OPEN_READWRITE, m_path);
        db.exec(QStringLiteral("INSERT INTO t VALUES (1, 'one')"), m_path);
        rows = Statement(db.get(), QStringLiteral("SELECT b FROM t"));
        QCOMPARE(rows.step(), SQLITE_ROW);
    }
    // The connection waits for its last statement; finalising it lets the connection go.
    QCOMPARE(rows.columnText(0), QStringLiteral("one"));
    rows.finalize();
    rows.finalize(); // a second finalise does nothing
    QVERIFY(rows.get() == nullptr);
}

void TestHandles::failuresCarryTheEngineText_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text"); // %1: the quoted path

    QTest::newRow("open a missing file")
        << "open-missing" << int(VelError::Number::CouldNotOpenFile)
        << "%1 cannot be opened: unable to open database file.";
    QTest::newRow("prepare on a missing table")
        << "prepare" << int(VelError::Number::CouldNotOpenFile) << "%1: no such table: Nope.";
    QTest::newRow("a change that breaks a rule")
        << "exec-unique" << int(VelError::Number::ConstraintViolation)
        << "UNIQUE constraint failed: t.a";
    QTest::newRow("a file that is no database")
        << "exec-notadb" << int(VelError::Number::UnrecognizedFormat) << "%1 is not a database.";
}

void TestHandles::failuresCarryTheEngineText()
{
    QFETCH(QString, step);
    QFETCH(int, number);
    QFETCH(QString, text);
    QString path = m_path;
    try {
        if (step == QLatin1String("open-missing")) {
            path = m_sandbox->path(QStringLiteral("missing.db"));
            Connection::open(path, SQLITE_OPEN_READWRITE, path);
        } else if (step == QLatin1String("prepare")) {
            const Connection db = Connection::open(path, SQLITE_OPEN_READWRITE, path);
            Statement::prepare(db.get(), QStringLiteral("SELECT * FROM Nope"), path);
        } else if (step == QLatin1String("exec-unique")) {
            Connection db = Connection::open(path, SQLITE_OPEN_READWRITE, path);
            db.exec(QStringLiteral("INSERT INTO t VALUES (1, 1); INSERT INTO t VALUES (1, 2)"),
                    path);
        } else {
            path = m_sandbox->path(QStringLiteral("text.db"));
            TestSupport::writeFile(path, QByteArray(4096, 'x'));
            Connection db = Connection::open(path, SQLITE_OPEN_READWRITE, path);
            db.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"), path);
        }
        QFAIL("no error");
    } catch (const VelError::Error& e) {
        QCOMPARE(e.number(), number);
        const QString expected =
            text.contains(QLatin1String("%1")) ? text.arg(Engine::quotedPath(path)) : text;
        QCOMPARE(e.description(), expected);
    }
}

// Only the first statement of a text is prepared; what follows is handed back, never run.
void TestHandles::restIsNeverRun()
{
    Connection db = Connection::open(m_path, SQLITE_OPEN_READWRITE, m_path);
    Statement first(db.get(), QStringLiteral("INSERT INTO t VALUES (1, 1); DROP TABLE t"));
    QVERIFY(first.ok());
    QCOMPARE(first.rest(), QByteArray(" DROP TABLE t"));
    QCOMPARE(first.step(), SQLITE_DONE);
    first.finalize();
    QCOMPARE(TestSupport::querySql(m_path, QStringLiteral("SELECT count(*) FROM t")),
             QStringList{QStringLiteral("1")});
    QVERIFY(Statement(db.get(), QStringLiteral("SELECT 1")).rest().isEmpty());
}

void TestHandles::bindsWhatItIsGiven()
{
    Connection db = Connection::open(m_path, SQLITE_OPEN_READWRITE, m_path);
    Statement insert =
        Statement::prepare(db.get(), QStringLiteral("INSERT INTO t VALUES (?1, ?2)"), m_path);
    const QByteArray withNul("a\0b", 3);
    QCOMPARE(insert.bindInt64(1, 1), SQLITE_OK);
    QCOMPARE(insert.bindBlob(2, QByteArray()), SQLITE_OK); // a blob of no bytes, not a null
    QCOMPARE(insert.step(), SQLITE_DONE);
    insert.reset();
    QCOMPARE(insert.bindInt64(1, 2), SQLITE_OK);
    QCOMPARE(insert.bindText(2, withNul, Statement::Bytes::Borrow), SQLITE_OK);
    QCOMPARE(insert.step(), SQLITE_DONE);

    Statement rows = Statement::prepare(
        db.get(), QStringLiteral("SELECT typeof(b), length(CAST(b AS BLOB)), b FROM t ORDER BY a"),
        m_path);
    QCOMPARE(rows.step(), SQLITE_ROW);
    QCOMPARE(rows.columnText(0), QStringLiteral("blob"));
    QCOMPARE(rows.columnInt64(1), 0);
    QCOMPARE(rows.step(), SQLITE_ROW);
    QCOMPARE(rows.columnText(0), QStringLiteral("text"));
    QCOMPARE(rows.columnInt64(1), 3);
    QCOMPARE(rows.columnText(2), QString::fromUtf8(withNul));
    QCOMPARE(rows.step(), SQLITE_DONE);
}

QTEST_GUILESS_MAIN(TestHandles)
#include "tst_handles.moc"
