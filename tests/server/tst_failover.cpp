// A window on a server table through a failover, against a primary and a streaming standby the
// test makes itself (initdb, pg_basebackup -R, Unix sockets only): the primary killed, the standby
// promoted at once or after a gap, and the window following, saving and showing others' changes
// on the new primary by itself, with no password asked again or written anywhere.
#include "ListSearchSupport.h"
#include "PgServer.h"
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "base/Error.h"
#include "core/Globals.h"
#include "engine/server/Connection.h"
#include "engine/server/Links.h"
#include "engine/server/ServerSource.h"
#include "engine/server/ServerTable.h"
#include "engine/server/Trigger.h"
#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"
#include "mainwin/ServerPassword.h"
#include "platform/Forms.h"
#include "platform/Job.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace Server = Engine::Server;
using TestSupport::editCell;

namespace {

const QString password = QStringLiteral("Sekrit-Fo-77");

// What the process writes to its standard error while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

class TestFailover : public TestSupport::WindowSuite
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void followsTheNewPrimary_data();
    void followsTheNewPrimary();
    void standbyLinkBecomesEditable_data();
    void standbyLinkBecomesEditable();

private:
    // Links the table with hosts in order, as the user the password mode needs; the run learns
    // the password as the user would give it.
    void link(const QStringList& hosts, const QString& attrs, const QString& mode);
    // Waits until the standby has replayed everything the primary wrote.
    void waitForStandby() const;
    void failOver();
    void open();
    fDbEdit* form() const { return TestSupport::openForm(m_form); }
    QAbstractItemModel* model() const { return form()->DBGList()->model(); }
    QString shown(int row) const { return model()->data(model()->index(row, 1)).toString(); }
    QStringList names() const
    {
        return m_standby->query("SELECT \"Customer Name\" FROM app.customers ORDER BY 1");
    }
    // Everything this run wrote where a user could read it, stderr given.
    QString everythingWritten(const QByteArray& stderrText) const;

    std::unique_ptr<PgServer> m_primary;
    std::unique_ptr<PgServer> m_standby;
    bool m_failedOver = false;
    QPointer<fDbEdit> m_form;
};

void TestFailover::initTestCase()
{
    installServerPasswordPrompt();
    m_primary = std::make_unique<PgServer>();
    QVERIFY2(m_primary->running(), qPrintable(m_primary->error()));
    m_primary->exec(QStringLiteral("CREATE ROLE clerk LOGIN PASSWORD '%1' IN ROLE %2")
                        .arg(password, PgServer::passwordGroup()));
    m_standby = std::make_unique<PgServer>(PgServer::StandbyOf{*m_primary});
    QVERIFY2(m_standby->running(), qPrintable(m_standby->error()));
}

void TestFailover::init()
{
    beginWindows("FRONT.MDB");
    TestSupport::makeCustomersDb(Globals::gsDbase);
    m_primary->exec("DROP SCHEMA IF EXISTS app CASCADE; CREATE SCHEMA app; GRANT USAGE ON SCHEMA "
                    "app TO clerk");
    m_primary->makeCustomers("app.customers", {{"Alpha"}, {"Bravo"}, {"Charlie"}});
    m_primary->exec("GRANT ALL ON app.customers TO clerk; GRANT USAGE ON ALL SEQUENCES IN "
                    "SCHEMA app TO clerk");
}

void TestFailover::cleanup()
{
    endWindows(m_form);
    qunsetenv("PGPASSFILE");
    if (m_failedOver) {
        // The promoted standby is the primary of the next case, with a new standby of its own.
        m_failedOver = false;
        m_primary = std::move(m_standby);
        m_standby = std::make_unique<PgServer>(PgServer::StandbyOf{*m_primary});
        QVERIFY2(m_standby->running(), qPrintable(m_standby->error()));
    }
}

void TestFailover::link(const QStringList& hosts, const QString& attrs, const QString& mode)
{
    const QString user = mode == "none" ? QStringLiteral("postgres") : QStringLiteral("clerk");
    const QString text = QStringLiteral("host=%1 dbname=postgres user=%2 target_session_attrs=%3")
                             .arg(hosts.join(','), user, attrs);
    if (mode == "pgpass") {
        const QString file = m_sandbox->path("pgpass");
        QByteArray lines;
        for (const QString& host : hosts) {
            lines += QStringLiteral("%1:5432:postgres:clerk:%2\n").arg(host, password).toUtf8();
        }
        TestSupport::writeFile(file, lines);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", file.toUtf8());
    }
    if (mode == "link") {
        // Given with the link in File, Server Tables: the file keeps the link without it, the
        // run keeps the password.
        const Server::Connection given(text + " password=" + password);
        Engine::Links::add(Globals::gsDbase,
                           {"Customers", text + " password=" + password, "app.customers"});
    } else {
        Engine::Links::add(Globals::gsDbase, {"Customers", text, "app.customers"});
    }
}

void TestFailover::waitForStandby() const
{
    // Commits do not wait for the log here: where it was put, not where it was written.
    const QString written = m_primary->query("SELECT pg_current_wal_insert_lsn()").value(0);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_standby->query("SELECT pg_last_wal_replay_lsn() >= '" + written + "'::pg_lsn"),
        QStringList{"t"}, 10000);
}

void TestFailover::failOver()
{
    QVERIFY(m_primary->kill());
    m_failedOver = true;
}

void TestFailover::open()
{
    m_form = TestSupport::showListSearch(*m_frame->area);
    QVERIFY2(m_form, qPrintable(m_services->messages().join("\n")));
    QTRY_COMPARE(shown(2), QStringLiteral("Charlie"));
}

QString TestFailover::everythingWritten(const QByteArray& stderrText) const
{
    QString written = m_services->messages().join('\n') + '\n' + m_frame->status.join('\n') + '\n' +
                      QString::fromUtf8(stderrText);
    for (const auto& call : m_services->calls()) {
        written += '\n' + call.text;
    }
    for (const QString& name : QDir(m_sandbox->path()).entryList(QDir::Files)) {
        if (name != "pgpass") {
            written += QString::fromUtf8(TestSupport::readFile(m_sandbox->path(name)));
        }
    }
    return written;
}

void TestFailover::followsTheNewPrimary_data()
{
    QTest::addColumn<int>("promoteAfterMs");
    QTest::addColumn<bool>("trigger");
    QTest::addColumn<QString>("mode"); // where the password comes from: none, pgpass, link
    // gap: while no primary takes writes (the window's own save waits for the new one, and
    // another user's too); stopped: the same, the user stopping the wait; after: once back
    QTest::addColumn<QString>("save");
    QTest::newRow("at once, no trigger, save after") << 0 << false << "none"
                                                     << "after";
    QTest::newRow("at once, trigger, password in the link, save in the gap") << 0 << true << "link"
                                                                             << "gap";
    QTest::newRow("after 8 s, no trigger, .pgpass, save in the gap") << 8000 << false << "pgpass"
                                                                     << "gap";
    QTest::newRow("after 8 s, trigger, password in the link, save in the gap")
        << 8000 << true << "link"
        << "gap";
    QTest::newRow("after 8 s, trigger, .pgpass, save after") << 8000 << true << "pgpass"
                                                             << "after";
    QTest::newRow("after 8 s, no trigger, password in the link, save after")
        << 8000 << false << "link"
        << "after";
    QTest::newRow("after 8 s, no trigger, save in the gap stopped") << 8000 << false << "none"
                                                                    << "stopped";
}

void TestFailover::followsTheNewPrimary()
{
    QFETCH(int, promoteAfterMs);
    QFETCH(bool, trigger);
    QFETCH(QString, mode);
    QFETCH(QString, save);
    if (trigger) {
        Server::Connection owner(m_primary->conninfo());
        Server::installTrigger(owner, *Server::describeTable(owner, "app.customers"));
    }
    link({m_primary->socketDir(), m_standby->socketDir()}, "read-write", mode);
    waitForStandby();
    QCOMPARE(names(), (QStringList{"Alpha", "Bravo", "Charlie"}));
    StderrCapture stderrCapture;
    open();
    QVERIFY(!form()->readOnly());
    // A second user's window, whose save comes while no server takes writes: it runs apart, as
    // a save does, and is made once more on the new primary through the same check.
    Server::ServerSource other(*Engine::Links::find(Globals::gsDbase, "Customers"),
                               {"Customer Name"});
    QCOMPARE(other.fetch(0, 3).at(0).at(0).toString(), QStringLiteral("Alpha"));
    // What is typed meanwhile stays in the cell.
    ListSearch::DBGrid* grid = form()->DBGList();
    editCell(*grid, 2, 1, save == "after" ? "Charlie saved" : "Charlie in the gap");
    if (save != "after") {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!grid->editing());
    }

    failOver();
    std::unique_ptr<Platform::Job> gapSave;
    auto saved = std::make_shared<Engine::RowSource::Saved>();
    if (save == "gap") {
        gapSave = std::make_unique<Platform::Job>([&other, saved](Platform::JobControl&) {
            *saved = other.update(0, {{0, "Gap"}}, {{0, "Alpha"}});
        });
        gapSave->start();
    }
    if (promoteAfterMs > 0 || save != "after") {
        QTRY_VERIFY_WITH_TIMEOUT(m_frame->status.last().contains("reconnecting"), 5000);
    }
    if (save != "after") {
        // The window's own save, on leaving the row, waits for a server that takes writes.
        grid->setCurrentIndex(model()->index(0, 1));
        QVERIFY(form()->saving());
    }
    if (save == "stopped") {
        QTest::qWait(1000);
        QVERIFY(form()->saving());
        QVERIFY(m_frame->cancel);
        m_frame->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!form()->saving(), 2000);
        QCOMPARE(grid->currentIndex().row(), 2);
        QCOMPARE(shown(2), QStringLiteral("Charlie in the gap"));
    }
    if (promoteAfterMs > 0) {
        QTest::qWait(promoteAfterMs);
        QVERIFY(!form()->readOnly());
    }
    QVERIFY(m_standby->promote());
    const QString connected = "Connected to " + m_standby->socketDir() + "/postgres again.";
    (void)QTest::qWaitFor([&] { return m_frame->status.contains(connected); }, 15000);
    const QString said = m_frame->status.join('\n') + '\n' + m_services->messages().join('\n');
    QVERIFY2(m_frame->status.contains(connected), qPrintable(said));
    QVERIFY(!form()->readOnly());
    QVERIFY(!form()->windowTitle().contains("read-only"));

    if (save == "gap") {
        QTRY_VERIFY_WITH_TIMEOUT(!gapSave->running(), 25000);
        const std::optional<VelError::Error> failure = gapSave->failure();
        QVERIFY2(!failure, qPrintable(failure ? failure->description() : QString()));
        QCOMPARE(saved->outcome, Engine::RowSource::Saved::Outcome::Saved);
        QTRY_VERIFY_WITH_TIMEOUT(!form()->saving(), 25000);
        QCOMPARE(grid->currentIndex().row(), 0);
        QCOMPARE(names(), (QStringList{"Bravo", "Charlie in the gap", "Gap"}));
        // Followed as another user's change, without the trigger within a check's time.
        QTRY_COMPARE_WITH_TIMEOUT(shown(0), QStringLiteral("Gap"), 10000);
    } else if (save == "stopped") {
        // Nothing was written; saved as typed once the user saves again.
        QCOMPARE(names(), (QStringList{"Alpha", "Bravo", "Charlie"}));
        QVERIFY(form()->commitPendingWork());
        QCOMPARE(names(), (QStringList{"Alpha", "Bravo", "Charlie in the gap"}));
    } else {
        QCOMPARE(shown(2), QStringLiteral("Charlie saved"));
        QVERIFY(form()->commitPendingWork());
        QCOMPARE(names(), (QStringList{"Alpha", "Bravo", "Charlie saved"}));
    }
    m_standby->exec("UPDATE app.customers SET \"Customer Name\" = 'Bravissimo' WHERE \"Customer "
                    "Id\" = 2");
    QTRY_COMPARE_WITH_TIMEOUT(shown(1), QStringLiteral("Bravissimo"), 10000);
    QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join("\n")));
    QVERIFY(m_services->calls("password").isEmpty());
    const QString written = everythingWritten(stderrCapture.text());
    QVERIFY2(!written.contains(password), qPrintable(written));
}

void TestFailover::standbyLinkBecomesEditable_data()
{
    QTest::addColumn<bool>("trigger");
    QTest::addColumn<QString>("mode");
    QTest::newRow("trigger") << true << "none";
    QTest::newRow("no trigger, password in the link") << false << "link";
}

void TestFailover::standbyLinkBecomesEditable()
{
    QFETCH(bool, trigger);
    QFETCH(QString, mode);
    if (trigger) {
        Server::Connection owner(m_primary->conninfo());
        Server::installTrigger(owner, *Server::describeTable(owner, "app.customers"));
    }
    link({m_standby->socketDir(), m_primary->socketDir()}, "prefer-standby", mode);
    waitForStandby();
    StderrCapture stderrCapture;
    open();
    // Searched, never changed; the reason is where the user looks for news.
    QVERIFY(form()->readOnly());
    QVERIFY2(m_frame->status.join('\n').contains("is a standby, or keeps this session read-only"),
             qPrintable(m_frame->status.join('\n')));
    form()->DBGList()->setFocus();
    form()->DBGList()->setCurrentIndex(model()->index(1, 1));
    TestSupport::typeInto(form()->DBGList(), "x");
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY(m_services->messages().at(0).contains("keeps this session read-only"));

    failOver();
    QVERIFY(m_standby->promote());
    QTRY_VERIFY_WITH_TIMEOUT(!form()->readOnly(), 12000);
    QVERIFY(!form()->windowTitle().contains("read-only"));
    QTRY_VERIFY(m_frame->status.last().contains("now lets the rows be changed"));
    editCell(*form()->DBGList(), 0, 1, "Promoted");
    QVERIFY(form()->commitPendingWork());
    QCOMPARE(names(), (QStringList{"Bravo", "Charlie", "Promoted"}));
    // A new row can be added now.
    QCOMPARE(model()->rowCount(), 4);
    m_standby->exec("UPDATE app.customers SET \"Customer Name\" = 'Bravissimo' WHERE \"Customer "
                    "Id\" = 2");
    QTRY_COMPARE_WITH_TIMEOUT(shown(1), QStringLiteral("Bravissimo"), 10000);
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY(m_services->calls("password").isEmpty());
    const QString written = everythingWritten(stderrCapture.text());
    QVERIFY2(!written.contains(password), qPrintable(written));
}

QTEST_MAIN(TestFailover)
#include "tst_failover.moc"
