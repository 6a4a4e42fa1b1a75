// The engine's handle types on real files: one owner at a time, every statement finalised
// exactly once, transactions that end on every way out, and failures that carry the engine's own
// words. Run under the sanitizers, a double finalise or close shows as a use after free and a
// handle never let go as a leak. The last test holds the sources to it: no handle or transaction
// is made anywhere else.
#include "EngineSupport.h"
#include "base/Error.h"
#include "engine/files/Engine.h"
#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Statement.h"
#include "engine/sqlite/Transaction.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

#include <utility>

using Engine::Connection;
using Engine::Statement;
using Engine::Transaction;
using Kind = Engine::Transaction::Kind;

namespace {

// The statements still alive on a connection.
int liveStatements(const Connection& db)
{
    // SQLite keeps a list of the statements prepared on a connection and not yet finalised.
    // Passing a null statement gives the first one, and a null result ends the list.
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
        m_sandbox = std::make_unique<TestSupport::TempFolder>();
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
    void transactionsEndOnEveryWayOut_data();
    void transactionsEndOnEveryWayOut();
    void immediateTransactionMeetsAnotherWriter();
    void handlesAndTransactionsStayInTheCore();

private:
    std::unique_ptr<TestSupport::TempFolder> m_sandbox;
    QString m_path;
};

void TestHandles::movesLeaveOneOwner()
{
    Connection db = Connection::open(m_path, SQLITE_OPEN_READWRITE, m_path);
    {
        Statement first(db.get(), QStringLiteral("SELECT 1"));
        Statement moved(std::move(first));
        // The moved-from object is read on purpose: an empty handle is what keeps its destructor
        // from finalising the statement a second time.
        QVERIFY(first.get() == nullptr);
        QCOMPARE(liveStatements(db), 1);
        // Assigning over a live statement finalises it; the moved-from one owns nothing.
        Statement other(db.get(), QStringLiteral("SELECT 2"));
        QCOMPARE(liveStatements(db), 2);
        // The count falls from 2 to 1 because "SELECT 2" is finalised. The step below returns 1,
        // not 2, which shows that other now runs the statement taken from moved.
        other = std::move(moved);
        QCOMPARE(liveStatements(db), 1);
        QCOMPARE(other.step(), SQLITE_ROW);
        QCOMPARE(other.columnInt64(0), 1);
    }
    // Three Statement objects have ended with the block, but only other still owned a statement. A
    // count of 0 means it was finalised and nothing was forgotten.
    QCOMPARE(liveStatements(db), 0);

    Connection taken(std::move(db));
    QVERIFY(!db);
    QVERIFY(taken);
    // Opened read-only so that the insert at the end can tell the two apart: it succeeds only if
    // replaced really holds the read-write connection taken over from taken.
    Connection replaced = Connection::open(m_path, SQLITE_OPEN_READONLY, m_path);
    replaced = std::move(taken); // closes the read-only one, once
    QVERIFY(!taken);
    QCOMPARE(replaced.tryExec("INSERT INTO t VALUES (1, 2)"), SQLITE_OK);
}

void TestHandles::statementOutlivesItsConnection()
{
    // Declared outside the block and empty at first, so that it lives longer than the connection
    // it is given below.
    Statement rows;
    {
        Connection db = Connection::open(m_path, SQLITE_OPEN_READWRITE, m_path);
        db.exec(QStringLiteral("INSERT INTO t VALUES (1, 'one')"), m_path);
        rows = Statement(db.get(), QStringLiteral("SELECT b FROM t"));
        QCOMPARE(rows.step(), SQLITE_ROW);
    }
    // The connection waits for its last statement; finalising it lets the connection go.
    QCOMPARE(rows.columnText(0), QStringLiteral("one"));
    // This is the last use of the connection's resources. Until here the row could still be read,
    // although the Connection object had ended with its block.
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
    // The only text without %1: a broken rule concerns the data, not the file, so the message
    // comes through without the path.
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
            // The flags do not include SQLITE_OPEN_CREATE, so a missing file is an error instead
            // of becoming a new, empty database.
            Connection::open(path, SQLITE_OPEN_READWRITE, path);
        } else if (step == QLatin1String("prepare")) {
            const Connection db = Connection::open(path, SQLITE_OPEN_READWRITE, path);
            Statement::prepare(db.get(), QStringLiteral("SELECT * FROM Nope"), path);
        } else if (step == QLatin1String("exec-unique")) {
            Connection db = Connection::open(path, SQLITE_OPEN_READWRITE, path);
            // The first insert succeeds and the second repeats the value 1 in column a, so the
            // error comes from the middle of a text with several statements.
            db.exec(QStringLiteral("INSERT INTO t VALUES (1, 1); INSERT INTO t VALUES (1, 2)"),
                    path);
        } else {
            path = m_sandbox->path(QStringLiteral("text.db"));
            // SQLite does not read the file when it opens it, so the open below succeeds on these
            // 4096 letters. The error comes with the first statement that needs the schema, which
            // is why a query follows.
            TestSupport::writeFile(path, QByteArray(4096, 'x'));
            Connection db = Connection::open(path, SQLITE_OPEN_READWRITE, path);
            db.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"), path);
        }
        // Reached only when the step raised nothing, so a missing error fails the row instead of
        // passing unnoticed.
        QFAIL("no error");
    } catch (const VelError::Error& e) {
        QCOMPARE(e.number(), number);
        // The path is filled in only where the text has a place for it, because arg() on a text
        // without a placeholder prints a warning. As path was changed by the branch that ran, the
        // file named is the one that failed.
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
    // The rest starts right after the semicolon, so the blank before DROP is part of it.
    QCOMPARE(first.rest(), QByteArray(" DROP TABLE t"));
    QCOMPARE(first.step(), SQLITE_DONE);
    first.finalize();
    // Asked by path, apart from db, after the statement is done. A count of 1 proves two things:
    // the insert was saved, and the table is still there to be counted.
    QCOMPARE(TestSupport::querySql(m_path, QStringLiteral("SELECT count(*) FROM t")),
             QStringList{QStringLiteral("1")});
    QVERIFY(Statement(db.get(), QStringLiteral("SELECT 1")).rest().isEmpty());
}

void TestHandles::bindsWhatItIsGiven()
{
    Connection db = Connection::open(m_path, SQLITE_OPEN_READWRITE, m_path);
    Statement insert =
        Statement::prepare(db.get(), QStringLiteral("INSERT INTO t VALUES (?1, ?2)"), m_path);
    // The length is given because a literal with a NUL inside would otherwise end at it, leaving
    // one byte instead of three.
    const QByteArray withNul("a\0b", 3);
    QCOMPARE(insert.bindInt64(1, 1), SQLITE_OK);
    QCOMPARE(insert.bindBlob(2, QByteArray()), SQLITE_OK); // a blob of no bytes, not a null
    QCOMPARE(insert.step(), SQLITE_DONE);
    // SQLite refuses new values for a statement that has been stepped and not reset, so the reset
    // has to come before the next binds.
    insert.reset();
    QCOMPARE(insert.bindInt64(1, 2), SQLITE_OK);
    // The bytes are lent, so withNul has to stay unchanged until the step is done; as a local of
    // this function it does.
    QCOMPARE(insert.bindText(2, withNul, Statement::Bytes::Borrow), SQLITE_OK);
    QCOMPARE(insert.step(), SQLITE_DONE);

    // length() of a text stops at the first NUL and would give 1 for the second row, so the cast
    // to a blob makes it count all 3 bytes. typeof() tells an empty blob from a null, and the
    // order by a returns the rows as they were inserted.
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

void TestHandles::transactionsEndOnEveryWayOut_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("commits");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<bool>("nested"); // a savepoint inside a transaction that commits
    QTest::addColumn<QStringList>("rows");
    const QStringList both{QStringLiteral("0"), QStringLiteral("1")};
    const QStringList outer{QStringLiteral("0")};
    QTest::newRow("deferred, committed")
        << int(Kind::Deferred) << true << false << false << QStringList{QStringLiteral("1")};
    QTest::newRow("deferred, dropped")
        << int(Kind::Deferred) << false << false << false << QStringList();
    QTest::newRow("immediate, left by an error")
        << int(Kind::Immediate) << false << true << false << QStringList();
    QTest::newRow("savepoint, released inside")
        << int(Kind::Savepoint) << true << false << true << both;
    QTest::newRow("savepoint, rolled back inside")
        << int(Kind::Savepoint) << false << true << true << outer;
    QTest::newRow("savepoint on its own, dropped")
        << int(Kind::Savepoint) << false << false << false << QStringList();
}

void TestHandles::transactionsEndOnEveryWayOut()
{
    QFETCH(int, kind);
    QFETCH(bool, commits);
    QFETCH(bool, throws);
    QFETCH(bool, nested);
    QFETCH(QStringList, rows);
    Connection db = Connection::open(m_path, SQLITE_OPEN_READWRITE, m_path);
    std::optional<Transaction> around;
    if (nested) {
        around.emplace(db, Kind::Deferred, m_path);
        db.exec(QStringLiteral("INSERT INTO t VALUES (0, 0)"), m_path);
    }
    try {
        Transaction work(db, static_cast<Kind>(kind), m_path);
        db.exec(QStringLiteral("INSERT INTO t VALUES (1, 1)"), m_path);
        if (throws) {
            throw VelError::Error(VelError::Number::Internal, QStringLiteral("stopped"));
        }
        if (commits) {
            work.commit();
        }
    } catch (const VelError::Error&) {
    }
    if (around) {
        around->commit();
    }
    // Nothing is left open: another writer gets in at once.
    QVERIFY(sqlite3_get_autocommit(db.get()) != 0);
    QCOMPARE(TestSupport::querySql(m_path, QStringLiteral("SELECT a FROM t ORDER BY a")), rows);
}

// Another connection writing: an immediate transaction fails at its start, with the engine's
// text, and leaves nothing open.
void TestHandles::immediateTransactionMeetsAnotherWriter()
{
    Connection other = Connection::open(m_path, SQLITE_OPEN_READWRITE, m_path);
    Transaction writing(other, Kind::Immediate, m_path);
    Connection db = Connection::open(m_path, SQLITE_OPEN_READWRITE, m_path);
    try {
        Transaction mine(db, Kind::Immediate, m_path);
        QFAIL("began beside another writer");
    } catch (const VelError::Error& e) {
        QCOMPARE(e.number(), VelError::Number::FileInUse);
        QVERIFY(e.description().contains(QStringLiteral("in use")));
    }
    QVERIFY(sqlite3_get_autocommit(db.get()) != 0);
}

// Engine handles are opened and closed, statements prepared and finalised, and transactions
// begun and ended by the core's types alone: a raw call anywhere else is a handle or a
// transaction that no destructor looks after.
void TestHandles::handlesAndTransactionsStayInTheCore()
{
    const QString source = qEnvironmentVariable("HALVOREN_SOURCE_DIR");
    QVERIFY2(!source.isEmpty(), "HALVOREN_SOURCE_DIR is not set");
    const QRegularExpression raw(
        QStringLiteral(R"(\bsqlite3_(prepare\w*|finalize|open\w*|close\w*)\s*\()"));
    // A statement text that begins, ends or marks a transaction of the engine's files; the
    // server's own transactions go through its connection, in its folder.
    const QRegularExpression transaction(
        QStringLiteral(R"("\s*(BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE|END)\b)"));
    const QString core = source + QStringLiteral("/src/engine/sqlite/");
    const QString server = source + QStringLiteral("/src/engine/server/");
    QStringList found;
    QDirIterator files(source + QStringLiteral("/src"),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.startsWith(core)) {
            continue;
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        if (text.contains(raw)) {
            found << path + QStringLiteral(": a raw handle call");
        }
        if (!path.startsWith(server) && text.contains(transaction)) {
            found << path + QStringLiteral(": a transaction written by hand");
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestHandles)
#include "tst_handles.moc"
