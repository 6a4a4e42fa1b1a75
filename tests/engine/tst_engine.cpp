// The data engine on real files: every way an open can fail, and "in use" between windows of this
// program and another program.
#include "EngineSupport.h"
#include "base/Error.h"
#include "engine/OpenTable.h"
#include "engine/files/Engine.h"
#include "engine/sqlite/Statement.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <sqlite3.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using Engine::OpenDatabase;

namespace {

// A folder seen through a mount that takes no writes, for as long as it lives; not mounted
// (mounted() false) where this process may not mount.
class ReadOnlyMount
{
public:
    // The source folder stays writable through its own path; only the view at the second path
    // refuses writes. A test can therefore prepare its files first and then open them through the
    // mount.
    ReadOnlyMount(const QString& folder, const QString& at) : m_at(at)
    {
        // The bind and the read-only switch are two calls because a plain bind takes over the
        // writability of what it shows. The conditions short-circuit: if the path cannot be made
        // or the bind is refused, nothing further is tried and mounted() is false.
        m_mounted = QDir().mkpath(at) && run({"--bind", folder, at}) &&
                    (run({"-o", "remount,ro,bind", at}) || (unmount(), false));
    }
    ~ReadOnlyMount() { unmount(); }
    // Two copies would both unmount the same place.
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
    bool mounted() const { return m_mounted; }

private:
    // True only for a program that started, ended by itself within ten seconds and returned 0. A
    // program that cannot be started fails in waitForFinished(), so a system without it counts as
    // one that may not mount.
    static bool run(const QStringList& arguments, const QString& program = "mount")
    {
        QProcess mount;
        mount.start(program, arguments);
        return mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
               mount.exitCode() == 0;
    }
    void unmount()
    {
        if (m_mounted) {
            run({m_at}, "umount");
            // Clearing the flag makes a further call do nothing.
            m_mounted = false;
        }
    }
    QString m_at;
    bool m_mounted = false;
};

// The number and text of the error an open raises; number 0 when it succeeds.
std::pair<qint32, QString> openError(const QString& path, bool exclusive = false)
{
    try {
        // The database lives only for this call and is let go on return. That lets tests probe the
        // same path again and again, as inUseInThisProcess does with an exclusive open followed by
        // a shared one.
        const auto db = OpenDatabase(path, exclusive);
        // An open that raises nothing but hands back a closed database gives -1, which no test
        // expects, so it cannot pass for success.
        return {db->isOpen() ? 0 : -1, QString()};
    } catch (const VelError::Error& e) {
        return {e.number(), e.description()};
    }
}

// Only the difference between two calls means anything: a descriptor that the listing itself needs
// adds the same to both counts.
int openDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                .size());
}

} // namespace

// Qt Test calls init() before and cleanup() after each test and each data row, so every run has
// its own folder and database. A test may damage, lock or lock out m_db without disturbing the
// next one.
class TestEngine : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_sandbox = std::make_unique<TestSupport::TempFolder>();
        m_db = m_sandbox->path(QStringLiteral("Customers.mdb"));
        // The number of rows matters: opens() counts 2, and the cut-off database in openErrors
        // multiplies them to reach its size.
        TestSupport::makeCustomersDb(m_db, {{QStringLiteral("O'Brien")}, {QStringLiteral("Ann")}});
    }
    void cleanup() { m_sandbox.reset(); }

    void opens();
    void openErrors_data();
    void openErrors();
    void permissionDenied();
    void readOnlyFile();
    void readOnlyFolder();
    void walOnReadOnlyDisk_data();
    void walOnReadOnlyDisk();
    void failedOpenLeavesNoLock();
    void inUseInThisProcess_data();
    void inUseInThisProcess();
    void inUseByAnotherProcess_data();
    void inUseByAnotherProcess();
    void lockReleasedWhenOtherProcessDies();
    void closingOneKeepsTheOthersLocks();
    void noDescriptorLeft();
    void quoteIdentifier_data();
    void quoteIdentifier();

private:
    std::unique_ptr<TestSupport::TempFolder> m_sandbox;
    QString m_db;
};

void TestEngine::opens()
{
    auto db = OpenDatabase(m_db);
    QVERIFY(db->isOpen());
    QCOMPARE(db->path(), m_db);
    QVERIFY(!db->exclusive());
    QVERIFY(!db->readOnly());
    {
        // The inner braces finalise the statement before Close(), since a connection in SQLite
        // cannot fully go while one of its statements is alive.
        Engine::Statement count(db->handle(), QStringLiteral("SELECT count(*) FROM Customers"));
        QVERIFY(count.ok());
        QCOMPARE(count.step(), SQLITE_ROW);
        QCOMPARE(count.columnInt64(0), 2);
    }
    db->Close();
    QVERIFY(!db->isOpen());
    db->Close(); // a second close does nothing
}

// The kind picks the branch in openErrors() that builds the file. A new kind needs a branch there
// too; without one nothing is created and the row behaves like "missing".
void TestEngine::openErrors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("words"); // what the text must say besides the file's name

    QTest::newRow("missing file") << "missing" << VelError::Number::CouldNotFindFile
                                  << "Could not find file";
    QTest::newRow("missing folder")
        << "missing folder" << VelError::Number::CouldNotFindFile << "Could not find file";
    QTest::newRow("random bytes") << "random" << VelError::Number::UnrecognizedFormat
                                  << "is not a database";
    QTest::newRow("text file") << "text" << VelError::Number::UnrecognizedFormat
                               << "is not a database";
    QTest::newRow("empty file") << "empty" << VelError::Number::UnrecognizedFormat
                                << "is an empty file, not a database";
    QTest::newRow("damaged database")
        << "damaged" << VelError::Number::DatabaseDamaged << "is damaged";
    QTest::newRow("cut-off database")
        << "truncated" << VelError::Number::DatabaseDamaged << "is damaged";
    QTest::newRow("directory") << "directory" << VelError::Number::UnrecognizedFormat
                               << "is a folder";
    // Nobody ever writes to this pipe, so an ordinary open for reading would wait for ever. The
    // kind of file has to be found out before that, or the test hangs instead of failing.
    QTest::newRow("a pipe") << "fifo" << VelError::Number::UnrecognizedFormat
                            << "is not an ordinary file";
    // The link has to be followed to judge its target. Reading /dev/zero until its end would never
    // finish.
    QTest::newRow("a link to an endless device")
        << "zero" << VelError::Number::UnrecognizedFormat << "is not an ordinary file";
}

void TestEngine::openErrors()
{
    QFETCH(QString, kind);
    QFETCH(int, number);
    QFETCH(QString, words);
    QString path = m_sandbox->path(QStringLiteral("file.mdb"));
    if (kind == QLatin1String("missing")) {
        // nothing there
    } else if (kind == QLatin1String("missing folder")) {
        path = m_sandbox->path(QStringLiteral("no/such/file.mdb"));
    } else if (kind == QLatin1String("random")) {
        QByteArray bytes(8192, '\0');
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator random(42);
        for (char& byte : bytes) {
            byte = static_cast<char>(random.bounded(256));
        }
        TestSupport::writeFile(path, bytes);
    } else if (kind == QLatin1String("text")) {
        TestSupport::writeFile(path, "Customer Name,Telephone\r\nO'Brien,01632 960001\r\n");
    } else if (kind == QLatin1String("empty")) {
        TestSupport::writeFile(path, QByteArray());
    } else if (kind == QLatin1String("damaged")) {
        // A real database whose first page (the table of tables) is overwritten behind its header.
        QVERIFY(QFile::copy(m_db, path));
        QByteArray bytes = TestSupport::readFile(path);
        // Bytes 0 to 99 are SQLite's file header and stay whole, so the file still passes for a
        // database. That is what separates DatabaseDamaged from the UnrecognizedFormat of the
        // random bytes.
        for (int i = 100; i < 1024; ++i) {
            bytes[i] = static_cast<char>(0xA5);
        }
        TestSupport::writeFile(path, bytes);
    } else if (kind == QLatin1String("truncated")) {
        // Customers is joined with itself four times over, so its 2 rows give 2 x 2 x 2 x 2 = 16
        // rows of 900 bytes, about 14 KB spread over several pages. The first third kept below
        // still has the header, which counts pages that are no longer there.
        TestSupport::execSql(m_db, QStringLiteral("CREATE TABLE Big (x); INSERT INTO Big "
                                                  "SELECT randomblob(900) FROM Customers, "
                                                  "Customers a, Customers b, Customers c;"));
        QVERIFY(QFile::copy(m_db, path));
        const QByteArray bytes = TestSupport::readFile(path);
        TestSupport::writeFile(path, bytes.left(bytes.size() / 3));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("fifo")) {
        // The owner may read and write the pipe, so a refusal must come from what it is and not
        // from its permissions.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    }

    const auto [actual, text] = openError(path);
    QCOMPARE(actual, number);
    // The message must give the whole path as it was asked for, in single quotes, even where it is
    // the folder that is missing.
    QVERIFY2(text.contains(QLatin1Char('\'') + path + QLatin1Char('\'')), qPrintable(text));
    QVERIFY2(text.contains(words), qPrintable(text));
}

void TestEngine::permissionDenied()
{
    if (geteuid() == 0) {
        QSKIP("the superuser opens every file");
    }
    // An empty set clears every permission bit, the owner's included.
    QVERIFY(QFile::setPermissions(m_db, QFileDevice::Permissions()));
    const auto [number, text] = openError(m_db);
    // Permissions come back before the first check, because a failing QCOMPARE leaves the function
    // at once.
    QFile::setPermissions(m_db, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(number, VelError::Number::CouldNotOpenFile);
    QVERIFY2(text.contains(QStringLiteral("permission denied")), qPrintable(text));
}

void TestEngine::readOnlyFile()
{
    if (geteuid() == 0) {
        QSKIP("the superuser writes every file");
    }
    // Nothing needs restoring afterwards: deleting a file takes write permission on its folder,
    // not on the file.
    QVERIFY(QFile::setPermissions(m_db, QFile::ReadOwner));
    const auto db = OpenDatabase(m_db);
    QVERIFY(db->readOnly());
}

// A folder that takes no journal: the database could not save a change, so it opens read-only.
void TestEngine::readOnlyFolder()
{
    if (geteuid() == 0) {
        QSKIP("the superuser writes every folder");
    }
    const QString folder = QFileInfo(m_db).absolutePath();
    // The execute bit stays, since without it the file inside could not be reached at all. The
    // file itself remains writable, so a read-only result can only come from the folder.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const auto db = OpenDatabase(m_db);
    // Without write permission on the folder, cleanup() could not remove the file in it, so this
    // comes before the check that may return early.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(db->readOnly());
}

// A file in WAL mode on a disk that takes no writes: the engine cannot make the shared memory
// it reads such a file with. It is read as it stands, read-only, and read apart too; unless
// changes are still in its -wal file, which reading it so would leave out: the message says so.
void TestEngine::walOnReadOnlyDisk_data()
{
    QTest::addColumn<bool>("pending"); // changes still in the -wal file
    QTest::newRow("closed cleanly") << false;
    QTest::newRow("changes in the -wal file") << true;
}

void TestEngine::walOnReadOnlyDisk()
{
    QFETCH(bool, pending);
    const QString folder = m_sandbox->path(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/Shop.mdb");
    TestSupport::makeCustomersDb(file, TestSupport::namedRows(3));
    TestSupport::execSql(file, "PRAGMA journal_mode = WAL;");
    Engine::Connection writer = TestSupport::openRaw(file);
    if (pending) {
        // A writer that never finished: its committed change is in the -wal file only.
        QCOMPARE(writer.tryExec("PRAGMA wal_autocheckpoint = 0; UPDATE Customers SET Fax = 'x';"),
                 SQLITE_OK);
        // Closing the last connection to a WAL database normally moves the changes into the main
        // file and deletes the -wal file. A copy is therefore set aside while the writer is open,
        // and gets its proper name back after the close.
        QVERIFY(QFile::copy(file + "-wal", folder + "/kept-wal"));
    }
    writer.close();
    if (pending) {
        QVERIFY(QFile::rename(folder + "/kept-wal", file + "-wal"));
    }
    // Declared before the table opened below, so it is destroyed after it: the files are closed by
    // the time of the unmount, which a busy mount would refuse.
    ReadOnlyMount mount(folder, m_sandbox->path(QStringLiteral("mnt")));
    if (!mount.mounted()) {
        QSKIP("this process may not mount a folder read-only");
    }
    // The path must go through the mount; under its own folder the same file can still be written.
    const QString seen = m_sandbox->path(QStringLiteral("mnt/Shop.mdb"));
    const auto [number, text] = openError(seen);
    if (pending) {
        QCOMPARE(number, VelError::Number::CouldNotOpenFile);
        QVERIFY2(text.contains("WAL mode on a disk that cannot be written") &&
                     text.contains("-wal file"),
                 qPrintable(text));
        return;
    }
    QCOMPARE(number, 0);
    const auto rows =
        Engine::openTable(seen, QStringLiteral("Customers"),
                          {QStringLiteral("Customer Id"), QStringLiteral("Customer Name")});
    QVERIFY(!rows->updatable());
    QCOMPARE(rows->count(), 3);
    // Rows and columns count from 0: one row is fetched from position 2, and its column 1 is the
    // Customer Name, so the third row gives "Name 3".
    QCOMPARE(rows->fetch(2, 1).at(0).at(1).toString(), QStringLiteral("Name 3"));
    QStringList names;
    // The text arrives as a pointer and a byte count and is copied within the callback. The list
    // is compared straight afterwards, so every callback must have run before scanKeys() returns.
    rows->scanKeys(1, 1, 3, [&](qint64, const char* utf8, int bytes) {
        names.append(QString::fromUtf8(utf8, bytes));
    });
    QCOMPARE(names, (QStringList{"Name 1", "Name 2", "Name 3"}));
}

void TestEngine::failedOpenLeavesNoLock()
{
    // A database that fails after its lock was taken must not stay "in use".
    const QString damaged = m_sandbox->path(QStringLiteral("damaged.mdb"));
    QVERIFY(QFile::copy(m_db, damaged));
    QByteArray bytes = TestSupport::readFile(damaged);
    // 500 bytes replace 500 bytes, so the file keeps its size and its 100-byte header, and the
    // open gets far enough to find the damage.
    bytes.replace(100, 500, QByteArray(500, '\xFF'));
    TestSupport::writeFile(damaged, bytes);
    QCOMPARE(openError(damaged).first, VelError::Number::DatabaseDamaged);

    Engine::PresenceLock lock;
    // Asking for exclusive use is the strictest probe: even a shared hold left behind would refuse
    // it.
    QCOMPARE(lock.acquire(damaged, true), Engine::PresenceLock::Result::Acquired);
}

void TestEngine::inUseInThisProcess_data()
{
    QTest::addColumn<bool>("firstExclusive");
    QTest::addColumn<bool>("secondExclusive");
    QTest::addColumn<int>("number"); // 0: the second open succeeds
    // The second open's own mode decides the number. Wanting exclusive use gives FileInUse
    // whatever the first one was; wanting to share gives OpenedExclusively.
    QTest::newRow("shared, then shared") << false << false << 0;
    QTest::newRow("shared, then exclusive") << false << true << VelError::Number::FileInUse;
    QTest::newRow("exclusive, then shared") << true << false << VelError::Number::OpenedExclusively;
    QTest::newRow("exclusive, then exclusive") << true << true << VelError::Number::FileInUse;
}

void TestEngine::inUseInThisProcess()
{
    QFETCH(bool, firstExclusive);
    QFETCH(bool, secondExclusive);
    QFETCH(int, number);
    auto first = OpenDatabase(m_db, firstExclusive);
    const auto [actual, text] = openError(m_db, secondExclusive);
    QCOMPARE(actual, number);
    if (number != 0) {
        QVERIFY2(text.contains(QStringLiteral("another window or program")), qPrintable(text));
    }
    // Released on close: now anything goes.
    first->Close();
    // The exclusive probe must let go by itself, or the shared one after it would fail.
    QCOMPARE(openError(m_db, true).first, 0);
    QCOMPARE(openError(m_db, false).first, 0);
}

void TestEngine::inUseByAnotherProcess_data()
{
    // The same rows serve both tests, so a holder in another process must lead to the same numbers
    // as one in this process.
    inUseInThisProcess_data();
}

void TestEngine::inUseByAnotherProcess()
{
    QFETCH(bool, firstExclusive);
    QFETCH(bool, secondExclusive);
    QFETCH(int, number);
    {
        const TestSupport::Holder other(m_db, firstExclusive);
        // Checked first, because without a holder in place the open below would prove nothing.
        QVERIFY(other.started());
        QCOMPARE(openError(m_db, secondExclusive).first, number);
    }
    // The other program has ended.
    QCOMPARE(openError(m_db, true).first, 0);
}

void TestEngine::lockReleasedWhenOtherProcessDies()
{
    TestSupport::Holder other(m_db, false);
    QVERIFY(other.started());
    QCOMPARE(openError(m_db, true).first, VelError::Number::FileInUse);
    other.kill(); // killed, not closed: the kernel drops its lock
    // There is no retry here, so the lock must already be gone when kill() returns.
    const auto db = OpenDatabase(m_db, true);
    QVERIFY(db->isOpen());
    // And the other program now finds it in use in turn.
    const TestSupport::Holder late(m_db, false);
    // The holder asks only to share, yet db has the file exclusively, so it must fail to start.
    QVERIFY(!late.started());
}

void TestEngine::closingOneKeepsTheOthersLocks()
{
    // Closing a file descriptor drops every lock this process holds on the file, the database
    // engine's own included. Closing one database must not do that to another one still open.
    auto first = OpenDatabase(m_db);
    auto second = OpenDatabase(m_db);
    // The lock is free with both databases open, so the change seen next comes from the
    // transaction alone.
    QVERIFY(TestSupport::writeLockFree(m_db));
    // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first change
    // and leave nothing to observe.
    QCOMPARE(sqlite3_exec(second->handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
             SQLITE_OK);
    QVERIFY(!TestSupport::writeLockFree(m_db));

    first->Close();
    QVERIFY2(!TestSupport::writeLockFree(m_db), "closing one database dropped another's lock");
    // A refused exclusive open must not drop it either.
    QCOMPARE(openError(m_db, true).first, VelError::Number::FileInUse);
    QVERIFY(!TestSupport::writeLockFree(m_db));

    QCOMPARE(sqlite3_exec(second->handle(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    second->Close();
    QVERIFY(TestSupport::writeLockFree(m_db));
}

void TestEngine::noDescriptorLeft()
{
    const int before = openDescriptors();
    {
        // The two leave in different ways, a by Close() and b at the end of the block, and neither
        // may leave a descriptor behind. While b lives, the exclusive open is still refused after
        // a has closed.
        auto a = OpenDatabase(m_db);
        auto b = OpenDatabase(m_db);
        QCOMPARE(openError(m_db, true).first, VelError::Number::FileInUse);
        a->Close();
        QCOMPARE(openError(m_db, true).first, VelError::Number::FileInUse);
    }
    QCOMPARE(openError(m_sandbox->path(QStringLiteral("none.mdb"))).first,
             VelError::Number::CouldNotFindFile);
    QCOMPARE(openDescriptors(), before);
}

void TestEngine::quoteIdentifier_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank") << "Customer Id"
                           << "\"Customer Id\"";
    QTest::newRow("quote") << "a\"b"
                           << "\"a\"\"b\"";
    // The quote after x is doubled like any other, so the name does not end there and the rest
    // stays part of one identifier.
    QTest::newRow("injection") << "x\"; DROP TABLE Customers; --"
                               << "\"x\"\"; DROP TABLE Customers; --\"";
}

void TestEngine::quoteIdentifier()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(Engine::quoteIdentifier(name), expected);
}

// The class is defined in a .cpp file, so its moc output is included below, after the definition
// it depends on.
QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
