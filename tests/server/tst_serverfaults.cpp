// The ways a server fails a window, against a real PostgreSQL server the suite starts itself (and
// a listener that accepts and never answers): what a link that cannot be read shows of itself,
// how long a connection may take, and following others again after the server was killed.
#include "ListSearchSupport.h"
#include "PgServer.h"
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "base/Error.h"
#include "core/Globals.h"
#include "engine/server/Connection.h"
#include "engine/server/ConnectionString.h"
#include "engine/server/Links.h"
#include "engine/server/MoveToServer.h"
#include "engine/server/ServerSource.h"
#include "engine/server/ServerTable.h"
#include "engine/server/Trigger.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"
#include "platform/Forms.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace Server = Engine::Server;
using VelError::Error;

// The tests work at two levels: some use Connection, ServerSource or moveTable() directly, others
// go through the window and watch m_frame->status and m_services for what the user would see. They
// share one server, and several stop it or shut sessions out, so each test has to leave it
// accepting connections. Their tables live in the schema app, which init() makes anew.
class TestServerFaults : public TestSupport::WindowSuite
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unreadableLinkShowsNoSecret_data();
    void unreadableLinkShowsNoSecret();
    void connectIsBoundedBySelf_data();
    void connectIsBoundedBySelf();
    void openOnSilentServerKeepsTheProgramLive_data();
    void openOnSilentServerKeepsTheProgramLive();
    void followsAndSavesAfterTheServerIsBack_data();
    void followsAndSavesAfterTheServerIsBack();
    void windowReconnectsByItself();
    void reconnectToSilentHostKeepsTheWindowLive();
    void changeLostMidStatementRunsOnceMore_data();
    void changeLostMidStatementRunsOnceMore();
    void largeTableIsSearchedApart();
    void largeTableReadAgainAfterReconnect();
    void moveKilledAtEachStep_data();
    void moveKilledAtEachStep();

private:
    // Everything this run wrote where a user could read it.
    QString everythingWritten() const;

    std::unique_ptr<PgServer> m_server;
    QPointer<fDbEdit> m_form;
};

void TestServerFaults::initTestCase()
{
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->running(), qPrintable(m_server->error()));
}

void TestServerFaults::init()
{
    beginWindows("FRONT.MDB");
    TestSupport::makeCustomersDb(Globals::gsDbase);
    m_server->exec("DROP SCHEMA IF EXISTS app CASCADE; CREATE SCHEMA app");
}

void TestServerFaults::cleanup()
{
    endWindows(m_form);
    // A check that fails between stop() and start() leaves the test at once, and the next one
    // needs the same server running.
    if (!m_server->running()) {
        QVERIFY(m_server->start());
    }
}

// Joins the messages, the status lines and the files in the sandbox folder. The .MDB files are
// left out because the links table in them holds the connection string itself, password included.
QString TestServerFaults::everythingWritten() const
{
    QString written = m_services->messages().join('\n') + '\n' + m_frame->status.join('\n');
    for (const QString& name : QDir(m_sandbox->path()).entryList(QDir::Files)) {
        if (!name.endsWith(".MDB")) {
            written += QString::fromUtf8(TestSupport::readFile(m_sandbox->path(name)));
        }
    }
    return written;
}

// Each link carries the same secret in a form that does not parse. In "pasword=Sekrit-77" it
// stands under an unknown name and in "password Sekrit-77" under none, so leaving out the value of
// "password" alone would not hide it. reason is a piece of the explanation that must still be
// given.
void TestServerFaults::unreadableLinkShowsNoSecret_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unterminated quote") << "host=db user=ann password='Sekrit-77"
                                        << "no closing quote";
    QTest::newRow("misspelt keyword") << "host=db user=ann pasword=Sekrit-77"
                                      << "does not exist";
    QTest::newRow("missing =") << "host=db user=ann password Sekrit-77"
                               << "name=value";
    QTest::newRow("value without name") << "host=db Sekrit-77"
                                        << "name=value";
    QTest::newRow("URI") << "postgresql://ann:Sekrit-77@db/shop?sslmod=off"
                         << "does not exist";
    // %zz is no valid percent escape, as z is not a hexadecimal digit.
    QTest::newRow("URI percent") << "postgresql://ann:Sekrit-77%zz@db/shop"
                                 << "URI";
}

void TestServerFaults::unreadableLinkShowsNoSecret()
{
    QFETCH(QString, link);
    QFETCH(QString, reason);
    // Both give back nothing at all for a link that does not parse, since there is no telling
    // which part of it is the password.
    QVERIFY(Server::shownConnection(link).isEmpty());
    QVERIFY(Server::withoutPassword(link).isEmpty());
    QVERIFY2(Server::connectionProblem(link).contains(reason),
             qPrintable(Server::connectionProblem(link)));
    // Another tool wrote the link; the window that opens on it says why it cannot.
    Engine::Links::add(Globals::gsDbase, {"Customers", m_server->conninfo(), "app.customers"});
    // The link is added in working form and its text then overwritten in the table. replace()
    // changes the string it is called on, so it gets a copy; it doubles the quotes for the SQL
    // literal, turning password='Sekrit-77 into password=''Sekrit-77.
    TestSupport::execSql(Globals::gsDbase, "UPDATE HalvorenLinks SET Connection = '" +
                                               QString(link).replace("'", "''") + "'");
    QVERIFY(!TestSupport::showListSearch(*m_frame->area));
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains(reason),
             qPrintable(m_services->messages().at(0)));
    const QString written = everythingWritten();
    // Shows that the failure was written down at all; without this the search for the secret could
    // pass on an empty text.
    QVERIFY2(written.contains("cannot be used"), qPrintable(written));
    // Searched for without its ending, so that a secret cut short is found too.
    QVERIFY2(!written.contains("Sekrit"), qPrintable(written));
}

void TestServerFaults::connectIsBoundedBySelf_data()
{
    QTest::addColumn<QString>("asked");
    // libpq sets no limit when connect_timeout is missing or 0, and 600 seconds is far more than
    // the caller allows. In all three rows the caller's two seconds must win.
    QTest::newRow("no timeout in the link") << "";
    QTest::newRow("connect_timeout=0") << " connect_timeout=0";
    QTest::newRow("a longer one") << " connect_timeout=600";
}

void TestServerFaults::connectIsBoundedBySelf()
{
    QFETCH(QString, asked);
    const SilentServer silent;
    const QString link = silent.link() + asked;
    QElapsedTimer clock;
    clock.start();
    try {
        // The constructor itself connects: it either throws or has taken the silent listener for a
        // server.
        Server::Connection connection(link, {.connectSeconds = 2});
        QFAIL("a silent server was taken as connected");
    } catch (const Error& error) {
        QCOMPARE(error.number(), VelError::Number::ServerUnavailable);
        QVERIFY2(error.description().contains("cannot be reached"),
                 qPrintable(error.description()));
    }
    // Two seconds are the limit asked for; the rest up to eight is room for a slow machine.
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
}

void TestServerFaults::openOnSilentServerKeepsTheProgramLive_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("waited for") << false;
    QTest::newRow("cancelled") << true;
}

// showListSearchWindow() only starts the opening and returns; the error arrives later, while the
// event loop runs. In the row that waits, the link's own timeout of two seconds ends the attempt,
// well within the ten seconds allowed.
void TestServerFaults::openOnSilentServerKeepsTheProgramLive()
{
    QFETCH(bool, cancel);
    const SilentServer silent;
    Engine::Links::add(Globals::gsDbase,
                       {"Customers", silent.link() + " connect_timeout=2", "app.customers"});
    // Counts how often the event loop gets round to a 20 ms timer. The 500 ms wait below has room
    // for 25 ticks, and fewer than 10 would mean that something held the loop up.
    int ticks = 0;
    QTimer ticking;
    connect(&ticking, &QTimer::timeout, [&ticks] { ++ticks; });
    ticking.start(20);
    QElapsedTimer clock;
    clock.start();
    ListSearch::showListSearchWindow(*m_frame->area);
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(ListSearch::listSearchWindowOpening());
    // The program runs on meanwhile; the file commands wait, and Cancel is offered.
    QTest::qWait(500);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QCOMPARE(m_frame->status.last(), QStringLiteral("Retrieving ..."));
    QCOMPARE(m_frame->busy.value("mnuFileOpen"), 1);
    QVERIFY(m_frame->cancel);
    ListSearch::showListSearchWindow(*m_frame->area); // a second Edit command waits too
    if (cancel) {
        m_frame->cancel();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!ListSearch::listSearchWindowOpening(), 10000);
    QVERIFY(!m_frame->area->findChild<fDbEdit*>());
    // The busy count must be back at 0 even though Edit was chosen twice; a mark left over would
    // keep the command waiting.
    QCOMPARE(m_frame->busy.value("mnuFileOpen"), 0);
    QCOMPARE(m_frame->status.last(), QStringLiteral("Ready"));
    if (cancel) {
        // A user who cancelled is not told that the server could not be reached.
        QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join('\n')));
        return;
    }
    // One message for two Edit commands: the second started no attempt of its own that could fail.
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("cannot be reached"),
             qPrintable(m_services->messages().at(0)));
}

void TestServerFaults::followsAndSavesAfterTheServerIsBack_data()
{
    QTest::addColumn<QString>("keyType");
    QTest::addColumn<bool>("trigger");
    QTest::addColumn<bool>("killed");
    // Three key widths, with and without the trigger, make six rows in which the server keeps
    // running; the three rows after the loop stop it in between.
    for (const char* type : {"int2", "int4", "int8"}) {
        for (const bool trigger : {false, true}) {
            QTest::addRow("%s key, %s", type, trigger ? "trigger" : "no trigger")
                << type << trigger << false;
        }
    }
    QTest::newRow("killed and started again, no trigger") << "int4" << false << true;
    QTest::newRow("killed and started again, trigger") << "int4" << true << true;
    QTest::newRow("killed and started again, int8 key, trigger") << "int8" << true << true;
}

// Works on ServerSource without a window, so the test itself does the repeated asking: the loop
// calls othersCommitted() and refresh() until the other client's update and insert are both in, or
// 15 seconds have passed.
void TestServerFaults::followsAndSavesAfterTheServerIsBack()
{
    QFETCH(QString, keyType);
    QFETCH(bool, trigger);
    QFETCH(bool, killed);
    m_server->exec(QStringLiteral("CREATE TABLE app.t (\"Customer Id\" %1 PRIMARY KEY, \"Customer "
                                  "Name\" text); INSERT INTO app.t VALUES (1, 'Alpha'), "
                                  "(2, 'Bravo'), (3, 'Charlie')")
                       .arg(keyType));
    if (trigger) {
        Server::Connection owner(m_server->conninfo());
        Server::installTrigger(owner, *Server::describeTable(owner, "app.t"));
    }
    // Customer Name is the one column asked for, so it is column 0 in the updates and fetches
    // below.
    Server::ServerSource source({"Customers", m_server->conninfo(), "app.t"}, {"Customer Name"});
    QCOMPARE(source.fetch(0, source.count()).size(), std::size_t{3}); // every row in view
    if (killed) {
        QVERIFY(m_server->stop());
        // Tried while the server is away: said, and nothing is lost.
        QVERIFY_THROWS_EXCEPTION(Error, source.update(0, {{0, "Tried"}}, {{0, "Alpha"}}));
        QVERIFY(m_server->start());
    }
    // After a kill these changes can be committed before the source has connected again, and then
    // no notification reaches it. othersCommitted() must turn true all the same, or the rows with
    // a trigger would wait until the deadline.
    m_server->exec("UPDATE app.t SET \"Customer Name\" = 'Bravissimo' WHERE \"Customer Id\" = 2; "
                   "INSERT INTO app.t VALUES (4, 'Delta')");
    const QDeadlineTimer deadline(15000);
    auto name = [&](qsizetype position) {
        return source.fetch(position, 1).at(0).at(0).toString();
    };
    // count() is looked at first, so name(1) fetches only once the fourth row has come in; that
    // fetch stands outside the try below.
    while (!deadline.hasExpired() && (source.count() != 4 || name(1) != "Bravissimo")) {
        try {
            // Without the trigger the rows in view are checked on each refresh.
            if (!trigger || source.othersCommitted()) {
                source.refresh();
            }
        } catch (const Error& error) {
            // Attempts may fail while the server is coming back, but with this error number only.
            QCOMPARE(error.number(), VelError::Number::ServerUnavailable);
        }
        QTest::qWait(100);
    }
    QCOMPARE(source.count(), 4);
    QCOMPARE(name(1), QStringLiteral("Bravissimo"));
    QCOMPARE(name(3), QStringLiteral("Delta"));
    // Alpha is passed as the value before the edit and still has to match, so the attempt made
    // while the server was away must not have changed the row.
    const Engine::RowSource::Saved saved = source.update(0, {{0, "Saved"}}, {{0, "Alpha"}});
    QCOMPARE(saved.outcome, Engine::RowSource::Saved::Outcome::Saved);
    QCOMPARE(m_server->query("SELECT \"Customer Name\" FROM app.t WHERE \"Customer Id\" = 1"),
             QStringList{"Saved"});
}

void TestServerFaults::changeLostMidStatementRunsOnceMore_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("save") << "UPDATE";
    QTest::newRow("delete") << "DELETE";
}

// The trigger runs after the row is changed but inside the statement's transaction, so ending the
// session rolls the change back. nextval() is not rolled back: the first attempt draws 1 and is
// cut off, the second draws 2 and goes through. The source has to repeat the change on a new
// connection without an error reaching its caller.
void TestServerFaults::changeLostMidStatementRunsOnceMore()
{
    QFETCH(QString, change);
    // The first change ends the server session under the statement, as a failover does; a
    // sequence counts across the rolled-back attempt.
    m_server->exec("CREATE TABLE app.t (\"Customer Id\" int PRIMARY KEY, \"Customer Name\" "
                   "text); INSERT INTO app.t VALUES (1, 'Alpha'), (2, 'Bravo'); CREATE SEQUENCE "
                   "app.once; CREATE FUNCTION app.drop_once() RETURNS trigger LANGUAGE plpgsql "
                   "AS $$ BEGIN IF nextval('app.once') = 1 THEN PERFORM "
                   "pg_terminate_backend(pg_backend_pid()); END IF; RETURN NULL; END $$; CREATE "
                   "TRIGGER drop_once AFTER " +
                   change + " ON app.t FOR EACH ROW EXECUTE FUNCTION app.drop_once()");
    Server::ServerSource source({"Customers", m_server->conninfo(), "app.t"}, {"Customer Name"});
    const QString names = "SELECT \"Customer Name\" FROM app.t ORDER BY 1";
    if (change == "UPDATE") {
        const Engine::RowSource::Saved saved = source.update(0, {{0, "Saved"}}, {{0, "Alpha"}});
        QCOMPARE(saved.outcome, Engine::RowSource::Saved::Outcome::Saved);
        QCOMPARE(m_server->query(names), (QStringList{"Bravo", "Saved"}));
    } else {
        source.remove({0}, {});
        QCOMPARE(m_server->query(names), QStringList{"Bravo"});
        QCOMPARE(source.count(), 1);
    }
    // Two draws mean one lost attempt and one repeat; a change run three times would leave 3.
    QCOMPARE(m_server->query("SELECT last_value FROM app.once"), QStringList{"2"});
}

void TestServerFaults::windowReconnectsByItself()
{
    m_server->makeCustomers("app.customers", {{"Alpha"}, {"Bravo"}, {"Charlie"}});
    {
        // In a block of its own, so that this connection is closed before the server is stopped.
        Server::Connection owner(m_server->conninfo());
        Server::installTrigger(owner, *Server::describeTable(owner, "app.customers"));
    }
    Engine::Links::add(Globals::gsDbase, {"Customers", m_server->conninfo(), "app.customers"});
    m_form = TestSupport::showListSearch(*m_frame->area);
    QVERIFY2(m_form, qPrintable(m_services->messages().join("\n")));
    QAbstractItemModel* model = TestSupport::openForm(m_form)->DBGList()->model();
    QTRY_COMPARE(model->data(model->index(2, 1)).toString(), QStringLiteral("Charlie"));
    QVERIFY(m_server->stop());
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->status.last().contains("reconnecting"), 5000);
    QVERIFY(m_server->start());
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->status.last() ==
                                 "Connected to " + m_server->socketDir() + "/postgres again.",
                             10000);
    // Changed only after the window has said that it is connected, so it has to be following
    // others again, not merely to have read the rows once more.
    m_server->exec("UPDATE app.customers SET \"Customer Name\" = 'Bravissimo' WHERE \"Customer "
                   "Id\" = 2");
    QTRY_COMPARE_WITH_TIMEOUT(model->data(model->index(1, 1)).toString(),
                              QStringLiteral("Bravissimo"), 5000);
    QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join("\n")));
}

// libpq tries the hosts of a link in turn. While the real server is up the first one answers; once
// it is stopped that one fails quickly, and the silent one holds each attempt for the two seconds
// of connect_timeout.
void TestServerFaults::reconnectToSilentHostKeepsTheWindowLive()
{
    // The link's second host accepts and never answers: every attempt to connect again while the
    // server is away waits out the connect timeout there.
    const SilentServer silent;
    // Takes the listener's port out of its link: the text after "port=" up to the next blank.
    const QString silentPort = silent.link().section("port=", 1).section(' ', 0, 0);
    m_server->makeCustomers("app.customers", {{"Alpha"}, {"Bravo"}, {"Charlie"}});
    Engine::Links::add(Globals::gsDbase,
                       {"Customers",
                        QStringLiteral("host=%1,127.0.0.1 port=5432,%2 dbname=postgres "
                                       "user=postgres connect_timeout=2")
                            .arg(m_server->socketDir(), silentPort),
                        "app.customers"});
    m_form = TestSupport::showListSearch(*m_frame->area);
    QVERIFY2(m_form, qPrintable(m_services->messages().join("\n")));
    fDbEdit* form = TestSupport::openForm(m_form);
    QAbstractItemModel* model = form->DBGList()->model();
    QTRY_COMPARE(model->data(model->index(2, 1)).toString(), QStringLiteral("Charlie"));
    // Bravo's cell is left open with unsaved text while the server goes away.
    TestSupport::editCell(*form->DBGList(), 1, 1, "Typed meanwhile");
    QVERIFY(m_server->stop());

    // The event loop runs on while the attempts wait; what is typed stays in the cell.
    qint64 longest = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticking;
    connect(&ticking, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    ticking.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->status.last().contains("reconnecting"), 5000);
    QTest::qWait(5000); // two attempts or more, each held by the silent host
    ticking.stop();
    QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));
    QVERIFY(form->DBGList()->editing());
    QVERIFY(m_server->start());
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->status.last().startsWith("Connected to "), 15000);
    // Saves the text typed before the stop over the new connection; in the sorted names below it
    // has taken Bravo's place.
    QVERIFY(form->commitPendingWork());
    QCOMPARE(m_server->query("SELECT \"Customer Name\" FROM app.customers ORDER BY 1"),
             (QStringList{"Alpha", "Charlie", "Typed meanwhile"}));
    QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join("\n")));
}

void TestServerFaults::largeTableIsSearchedApart()
{
    m_server->makeCustomers("app.customers");
    // The table starts empty, so the row inserted last is the 30,001st and stands at index 30000.
    m_server->exec("INSERT INTO app.customers (\"Customer Name\") SELECT 'Customer ' || i FROM "
                   "generate_series(1, 30000) AS i; INSERT INTO app.customers (\"Customer "
                   "Name\") VALUES ('Zzyzx Last')");
    Engine::Links::add(Globals::gsDbase, {"Customers", m_server->conninfo(), "app.customers"});
    m_form = TestSupport::showListSearch(*m_frame->area);
    QVERIFY2(m_form, qPrintable(m_services->messages().join("\n")));
    fDbEdit* form = TestSupport::openForm(m_form);
    // The hit lies in the very last row, so the search waits until the window has all rows.
    QTRY_VERIFY(form->rowsComplete());
    // The column is read on a job: the keystroke returns before the answer is there.
    TestSupport::typeInto(form->txtSearch(), "zzyz");
    QVERIFY(form->searchPending());
    QTRY_VERIFY_WITH_TIMEOUT(!form->searchPending(), 20000);
    QCOMPARE(form->DBGList()->currentIndex().row(), 30000);
    // The next keystroke in the column answers from the copy.
    TestSupport::typeInto(form->txtSearch(), "x");
    // The x continues the text to "zzyzx", which the same row still matches, and no new reading
    // may be pending for it.
    QVERIFY(!form->searchPending());
    QCOMPARE(form->DBGList()->currentIndex().row(), 30000);
    QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join("\n")));
}

void TestServerFaults::largeTableReadAgainAfterReconnect()
{
    // More rows than the window reads at open: the rest come apart, and after a reconnect every
    // key is read again apart, taking in what others did while the window could not connect.
    m_server->makeCustomers("app.customers");
    m_server->exec("INSERT INTO app.customers (\"Customer Name\") SELECT 'Customer ' || i FROM "
                   "generate_series(1, 30000) AS i");
    Engine::Links::add(Globals::gsDbase, {"Customers", m_server->conninfo(), "app.customers"});
    m_form = TestSupport::showListSearch(*m_frame->area);
    QVERIFY2(m_form, qPrintable(m_services->messages().join("\n")));
    fDbEdit* form = TestSupport::openForm(m_form);
    QAbstractItemModel* model = form->DBGList()->model();
    QTRY_VERIFY(form->rowsComplete());
    // 30,000 customers and the row for new entries.
    QCOMPARE(model->rowCount(), 30001);
    // Another session, there before new ones are refused, changes rows meanwhile.
    Server::Connection other(m_server->conninfo() + " application_name=other");
    // Run from template1, because PostgreSQL does not let a session shut the database it is
    // connected to. Sessions already open survive ALLOW_CONNECTIONS false, so the window's have to
    // be ended as well.
    m_server->exec("ALTER DATABASE postgres ALLOW_CONNECTIONS false; SELECT "
                   "pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = 'postgres' "
                   "AND pid <> pg_backend_pid() AND application_name = 'Halvoren'",
                   "template1");
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->status.last().contains("reconnecting"), 5000);
    // Both changes fall in the time when the window has no connection and cannot get one, so it
    // must find them by reading again.
    other.exec("DELETE FROM app.customers WHERE \"Customer Id\" = 2");
    other.exec("INSERT INTO app.customers (\"Customer Name\") VALUES ('Newest')");
    m_server->exec("ALTER DATABASE postgres ALLOW_CONNECTIONS true", "template1");
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->status.last().startsWith("Connected to "), 15000);
    // One row gone and one added leave 30,000, so the row count alone would not show a change.
    // Newest is the last row, at index 29999, and with id 2 gone Customer 3 stands at index 1.
    QTRY_COMPARE(model->data(model->index(29999, 1)).toString(), QStringLiteral("Newest"));
    QCOMPARE(model->rowCount(), 30001);
    QCOMPARE(model->data(model->index(1, 1)).toString(), QStringLiteral("Customer 3"));
    QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join("\n")));
}

void TestServerFaults::moveKilledAtEachStep_data()
{
    QTest::addColumn<int>("killAt");
    QTest::addColumn<QString>("then");
    // Kept in the order of Server::MoveStep: the index in this list is the step's numeric value,
    // which the child process is given as killAt.
    const QStringList steps{"connect",       "create table", "copy rows",
                            "check count",   "rename local", "add link",
                            "commit server", "commit local", "clear mark"};
    for (int step = 0; step < steps.size(); ++step) {
        // Only at this step has the server committed while the file has not, so only here is there
        // a choice between finishing and removing. The other steps get one row each.
        const bool broken = step == static_cast<int>(Server::MoveStep::CommitLocal);
        for (const char* then :
             broken ? QList<const char*>{"finish", "remove"} : QList<const char*>{"move again"}) {
            QTest::addRow("killed at %s, %s", qPrintable(steps.at(step)), then) << step << then;
        }
    }
}

// The move runs in a child process that dies at the given step, and the test then reads both
// sides. As the server commits before the file, a kill leaves one of three states: nothing moved,
// a copy on the server with the file unchanged, or a whole move whose mark was not yet cleared.
void TestServerFaults::moveKilledAtEachStep()
{
    QFETCH(int, killAt);
    QFETCH(QString, then);
    const QString path = Globals::gsDbase;
    // Gives one text per row, such as "1|Alpha", with a statement that runs on the file and on the
    // server, so the two lists can be compared directly. coalesce() is needed because || with a
    // null gives null and would lose the id too.
    const QString rowsSql = "SELECT \"Customer Id\" || '|' || coalesce(\"Customer Name\", '') "
                            "FROM %1 ORDER BY 1";
    const QStringList before = TestSupport::querySql(path, rowsSql.arg("Customers"));
    QProcess child;
    child.start(TestSupport::binDir() + "/../tools/halvoren_mover",
                {path, m_server->conninfo(), "app.moved", QString::number(killAt)});
    QVERIFY(child.waitForFinished(60000));
    // CrashExit shows that the child was cut off; running to its end or giving up with an error
    // code would count as a normal exit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const auto step = static_cast<Server::MoveStep>(killAt);
    // A kill at any step up to the server's commit leaves that transaction open, and the server
    // rolls the new table back. From CommitLocal on the table is there to stay.
    const bool serverCopy = step >= Server::MoveStep::CommitLocal;
    const QString onServer = "SELECT count(*) FROM pg_tables WHERE schemaname = 'app'";
    QTRY_COMPARE(m_server->query(onServer), QStringList{serverCopy ? "1" : "0"});
    Server::MoveRequest request{path, "Customers", m_server->conninfo(), "app.moved"};
    Server::Connection probe(m_server->conninfo());
    if (step == Server::MoveStep::ClearMark) {
        // The file had committed: the move is whole, and its mark is no broken-off move.
        QVERIFY(Engine::Links::find(path, "Customers"));
        QVERIFY(!Server::brokenOffMove(probe, request));
        QCOMPARE(m_server->query(rowsSql.arg("app.moved")), before);
        return;
    }
    // The file is as it was.
    QCOMPARE(TestSupport::querySql(path, rowsSql.arg("Customers")), before);
    QVERIFY(!Engine::Links::find(path, "Customers"));
    // The ClearMark case has returned above, so serverCopy is now true for CommitLocal alone.
    QCOMPARE(Server::brokenOffMove(probe, request), serverCopy);
    if (serverCopy) {
        // Never moved over without asking.
        QVERIFY_THROWS_EXCEPTION(Error, Server::moveTable(request));
        // The request as first built left this choice open and was refused; now it carries an
        // answer.
        request.brokenOff =
            then == "remove" ? Server::BrokenOff::Remove : Server::BrokenOff::Finish;
    }
    // Others may change the file's rows before the next try: what is moved is what it holds.
    TestSupport::execSql(path, "UPDATE Customers SET \"Customer Name\" = 'Later' WHERE "
                               "\"Customer Id\" = 1");
    // Read after the change, so it holds "Later" for id 1. A Finish that merely linked the copy
    // made before the kill would fail the comparison with the server's rows below.
    const QStringList now = TestSupport::querySql(path, rowsSql.arg("Customers"));
    const Server::MoveResult result = Server::moveTable(request);
    if (then == "remove") {
        // With Remove the call only clears up: the server's copy goes, and the file keeps its own
        // table and gets no link.
        QVERIFY(result.removed);
        QCOMPARE(m_server->query(onServer), QStringList{"0"});
        QCOMPARE(TestSupport::querySql(path, rowsSql.arg("Customers")), now);
        QVERIFY(!Engine::Links::find(path, "Customers"));
        return;
    }
    QCOMPARE(result.rows, now.size());
    QCOMPARE(m_server->query(rowsSql.arg("app.moved")), now);
    QVERIFY(Engine::Links::find(path, "Customers"));
    // obj_description() returns the table's comment, and its null arrives here as an empty string:
    // the moved table must end without one.
    QCOMPARE(m_server->query("SELECT obj_description('app.moved'::regclass, 'pg_class')"),
             QStringList{QString()});
}

QTEST_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"
