// File, Server Tables against a real PostgreSQL server that the suite starts itself: links made
// and removed through the dialog, the Test button, moving the local Customers table to the server
// with a failure at each step, the live-view trigger, and Compact and Repair keeping the links.
#include "ListSearchSupport.h"
#include "PgServer.h"
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "base/Error.h"
#include "core/Globals.h"
#include "dbfiles/VelDbase.h"
#include "dbfiles/fServerTables.h"
#include "engine/files/Engine.h"
#include "engine/server/Links.h"
#include "engine/server/MoveToServer.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"
#include "mainwin/ServerPassword.h"
#include "platform/Forms.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QTreeWidget>

namespace Links = Engine::Links;
using Engine::Server::MoveStep;

// Runs the dialog's buttons by simulated clicks and then compares three places: the widgets, the
// SQLite file at m_path and the server's catalog. One server process serves the whole run, while
// init gives every test and every data row a fresh file, scripted answers, an emptied schema app
// and a new dialog. Message box answers, passwords and file names are queued before the click that
// needs them, and the recorded messages are checked afterwards. Test, Move and Install Trigger
// work on a job, so a test waits with QTRY_VERIFY until moving() is false before it looks at
// results. Failures are injected through the move checkpoint, by stopping the server, or by a
// child process that dies halfway.
Q_DECLARE_METATYPE(MoveStep)

class TestServerTables : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addTestAndRemove();
    void moveCustomers_data();
    void moveCustomers();
    void moveServerGoesDown_data();
    void moveServerGoesDown();
    void moveStopped_data();
    void moveStopped();
    void moveRefused_data();
    void moveRefused();
    void silentServerKeepsTheDialogLive_data();
    void silentServerKeepsTheDialogLive();
    void passwordAskedHereUsedOnTheJob_data();
    void passwordAskedHereUsedOnTheJob();
    void brokenOffMove_data();
    void brokenOffMove();
    void trigger();
    void linkButtonsNeedALink();
    void addOverALinkAsksFirst_data();
    void addOverALinkAsksFirst();
    void emptyConnectionStringUsesTheEnvironment();
    void serverMessagesKeepTheirLines();
    void compactAndRepairKeepLinks();

private:
    // The default user can create tables and owns what it makes; tests that need an account with
    // fewer rights pass "clerk".
    void fillFields(const QString& user = QStringLiteral("postgres"));
    void click(const char* name);
    // Reads the dialog's list, not the file, so tests pair it with Links::links or Links::find
    // when both must agree.
    QStringList linkNames() const;
    // Opens the file by its path, apart from the dialog, so it sees what is really stored there.
    QStringList local(const QString& sql) const { return TestSupport::querySql(m_path, sql); }
    QStringList server(const QString& sql) const { return m_server->query(sql); }

    // Declared first, so it is destroyed last, after the dialog and the other objects that may
    // still use the server.
    std::unique_ptr<PgServer> m_server;
    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<Platform::ScriptedServices> m_services;
    std::unique_ptr<fServerTables> m_dialog;
    QString m_path;
    // Counts calls of the callback given to the dialog in init. A dialog that a test builds for
    // itself has another callback and leaves this count alone.
    int m_closes = 0;
};

void TestServerTables::initTestCase()
{
    // Done once, before the first dialog exists; passwordAskedHereUsedOnTheJob relies on password
    // questions reaching the scripted services.
    installServerPasswordPrompt();
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->running(), qPrintable(m_server->error()));
    // Roles belong to the whole server and outlive the schema drop in init, so this one is created
    // only once.
    m_server->exec("CREATE ROLE clerk LOGIN");
}

void TestServerTables::init()
{
    m_sandbox = std::make_unique<TestSupport::Sandbox>();
    m_services = std::make_unique<Platform::ScriptedServices>();
    m_path = m_sandbox->path("FRONT.MDB");
    Globals::gsDbase = m_path;
    TestSupport::makeCustomersDb(m_path, TestSupport::awkwardCustomers());
    // Dropping the schema with CASCADE clears whatever the test before left in it, which is why
    // tests can expect exactly 0 or 1 tables in app. Default privileges cover tables created later
    // by the same role, so clerk can read and write them without a grant for each. They give no
    // ownership and no right to create tables in the schema.
    m_server->exec("DROP SCHEMA IF EXISTS app CASCADE; CREATE SCHEMA app; GRANT USAGE ON SCHEMA "
                   "app TO clerk; ALTER DEFAULT PRIVILEGES IN SCHEMA app GRANT ALL ON TABLES TO "
                   "clerk");
    m_closes = 0;
    // Returning true tells the dialog that it may go on; the count lets tests check whether it
    // asked at all.
    m_dialog = std::make_unique<fServerTables>(m_path, [this] {
        ++m_closes;
        return true;
    });
    m_dialog->show();
}

void TestServerTables::cleanup()
{
    // The dialog goes first, while the services and the file it was built on still exist.
    m_dialog.reset();
    m_services.reset();
    m_sandbox.reset();
}

void TestServerTables::fillFields(const QString& user)
{
    // The host is a directory, which libpq takes as the place of a Unix socket rather than a
    // network name.
    m_dialog->findChild<QLineEdit*>("txtHost")->setText(m_server->socketDir());
    m_dialog->findChild<QLineEdit*>("txtDatabase")->setText("postgres");
    m_dialog->findChild<QLineEdit*>("txtUser")->setText(user);
}

void TestServerTables::click(const char* name)
{
    auto* button = m_dialog->findChild<QPushButton*>(QString::fromLatin1(name));
    // QVERIFY returns from this helper only. A wrong name marks the test as failed, but the
    // calling test goes on to its next line.
    QVERIFY(button != nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

QStringList TestServerTables::linkNames() const
{
    QStringList names;
    auto* list = m_dialog->findChild<QTreeWidget*>("lstLinks");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        names << list->topLevelItem(i)->text(0) + " -> " + list->topLevelItem(i)->text(1);
    }
    return names;
}

void TestServerTables::addTestAndRemove()
{
    // The second table lacks the customer fields, so it is the one that Test has to leave out of
    // its list.
    m_server->makeCustomers("app.customers", {{"On the server"}});
    m_server->exec("CREATE TABLE app.other (id int PRIMARY KEY, name text)");
    fillFields("clerk");

    // Test lists only the tables that hold the nine fields.
    click("cmdTest");
    // Waiting with QTRY runs the event loop, which lets the job's result reach the dialog; a plain
    // QVERIFY here would look too early.
    QTRY_VERIFY(!m_dialog->moving());
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("app.customers") &&
                 !m_services->messages().at(0).contains("app.other"),
             qPrintable(m_services->messages().at(0)));
    auto* table = m_dialog->findChild<QComboBox*>("cboRemoteTable");
    // Test also fills in the table it found, and the Add below depends on that, since this test
    // never types a table name.
    QCOMPARE(table->currentText(), QStringLiteral("app.customers"));

    click("cmdAdd");
    QCOMPARE(linkNames(), QStringList{"Customers -> app.customers"});
    QCOMPARE(m_closes, 1);
    const std::optional<Links::Link> link = Links::find(m_path, "Customers");
    QVERIFY(link);
    // The value is checked with its quotes, because the stored connection string is built from the
    // separate fields and quotes what they hold.
    QVERIFY(link->connection.contains("user='clerk'"));

    // The window now shows the server's rows.
    TestFrame frame;
    auto* form = TestSupport::showListSearch(*frame.area);
    QVERIFY2(form, qPrintable(m_services->messages().join("\n")));
    // The file still has its own Customers table from init, so reading this name in the first row
    // proves that the link is used before the local table of the same name.
    QCOMPARE(form->DBGList()->model()->data(form->DBGList()->model()->index(0, 1)).toString(),
             QStringLiteral("On the server"));
    Platform::Forms::unload(form);
    // Deferred deletes wait for the event loop. Sending them now destroys what the unload left
    // pending before the link is removed below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Removing asks first; the server table stays.
    auto* list = m_dialog->findChild<QTreeWidget*>("lstLinks");
    list->setCurrentItem(list->topLevelItem(0));
    // Answers are used up in order: Cancel has to leave the one link in place, and the Ok queued
    // later has to remove it.
    m_services->queueAnswer(Platform::Answer::Cancel);
    click("cmdRemove");
    QCOMPARE(linkNames().size(), 1);
    m_services->queueAnswer(Platform::Answer::Ok);
    click("cmdRemove");
    QVERIFY(linkNames().isEmpty());
    QVERIFY(Links::links(m_path).isEmpty());
    QCOMPARE(server("SELECT count(*) FROM app.customers"), QStringList{"1"});

    // A server that is not there: one clear message, no link.
    m_services->clear();
    m_dialog->findChild<QLineEdit*>("txtHost")->setText(m_server->socketDir() + "/nowhere");
    click("cmdTest");
    QTRY_VERIFY(!m_dialog->moving());
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("cannot be reached"),
             qPrintable(m_services->messages().at(0)));
}

void TestServerTables::moveCustomers_data()
{
    QTest::addColumn<int>("failAt"); // -1: no failure
    QTest::newRow("all steps") << -1;
    // The position in this list is used as the number of the MoveStep, so the names must stay in
    // the order of that enum. For example "copy rows" is at position 2 and makes the checkpoint
    // throw when the step's number is 2. With the row for -1 this gives nine runs.
    const QStringList names{"connect",      "create table", "copy rows",     "check count",
                            "rename local", "add link",     "commit server", "commit local"};
    for (int step = 0; step < names.size(); ++step) {
        QTest::newRow(qPrintable("failure at " + names.at(step))) << step;
    }
}

void TestServerTables::moveCustomers()
{
    QFETCH(int, failAt);
    // Joining a null with || gives null for the whole row, so coalesce is needed to keep the key
    // visible. The marker '<null>' also keeps a missing name apart from an empty one, which the
    // comparison with the server depends on.
    const QStringList before = local("SELECT \"Customer Id\" || '|' || coalesce(\"Customer "
                                     "Name\", '<null>') FROM Customers ORDER BY \"Customer Id\"");
    fillFields();
    m_dialog->findChild<QComboBox*>("cboRemoteTable")->setEditText("app.moved");
    // The checkpoint is called with the step the move has reached, and an error thrown from it
    // takes the same way out as a real failure of that step. With -1 no step matches and the move
    // runs to its end.
    m_dialog->setMoveCheckpoint([failAt](MoveStep step) {
        if (static_cast<int>(step) == failAt) {
            throw VelError::Error(VelError::Number::DiskFull, "Injected failure.");
        }
    });
    m_services->queueAnswer(Platform::Answer::Ok); // the confirmation
    click("cmdMove");
    QTRY_VERIFY(!m_dialog->moving());
    const QStringList messages = m_services->messages();
    // The confirmation is recorded as a message too, so a move leaves two: the question at 0 and
    // the result at 1.
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages.at(0).contains("Move the table \"Customers\""), qPrintable(messages.at(0)));

    // SQLite's own tables are left out by their name prefix, so only the program's tables are
    // compared.
    const QStringList tables = local("SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                                     "name NOT LIKE 'sqlite%' ORDER BY 1");
    const QStringList onServer = server("SELECT count(*) FROM pg_tables WHERE schemaname = 'app'");
    if (failAt >= 0) {
        QVERIFY2(messages.at(1).contains("Injected failure."), qPrintable(messages.at(1)));
        // The file and the server are as they were.
        QCOMPARE(tables, QStringList{"Customers"});
        QCOMPARE(local("SELECT \"Customer Id\" || '|' || coalesce(\"Customer Name\", '<null>') "
                       "FROM Customers ORDER BY \"Customer Id\""),
                 before);
        QCOMPARE(onServer, QStringList{"0"});
        QVERIFY(linkNames().isEmpty());
        return;
    }
    QVERIFY2(messages.at(1).contains("16 rows"), qPrintable(messages.at(1)));
    // The local table is kept under a new name, and HalvorenLinks appears with the first link.
    QCOMPARE(tables, (QStringList{"Customers backup", "HalvorenLinks"}));
    QCOMPARE(linkNames(), QStringList{"Customers -> app.moved"});
    QCOMPARE(server("SELECT \"Customer Id\" || '|' || coalesce(\"Customer Name\", '<null>') FROM "
                    "app.moved ORDER BY \"Customer Id\""),
             before);
    // An empty name stays empty, a missing one missing.
    QCOMPARE(server("SELECT count(*) FROM app.moved WHERE \"Customer Name\" = ''"),
             QStringList{"1"});
    // New rows get keys after the copied ones.
    m_server->exec("INSERT INTO app.moved (\"Customer Name\") VALUES ('New')");
    // The 16 copied rows bring their own keys, which does not move a server key counter by itself.
    // The expected 17 shows that the move set the counter past them.
    QCOMPARE(server("SELECT \"Customer Id\" FROM app.moved WHERE \"Customer Name\" = 'New'"),
             QStringList{"17"});
}

void TestServerTables::moveServerGoesDown_data()
{
    // A test data column can only hold a type known to Qt's meta-type system, hence the
    // declaration of MoveStep at the top.
    QTest::addColumn<MoveStep>("at");
    QTest::newRow("while the rows are copied") << MoveStep::CopyRows;
    QTest::newRow("before the server commits") << MoveStep::CommitServer;
}

void TestServerTables::moveServerGoesDown()
{
    QFETCH(MoveStep, at);
    fillFields();
    m_dialog->findChild<QComboBox*>("cboRemoteTable")->setEditText("app.moved");
    // The server stops for real in the middle of the move, and starts again afterwards.
    m_dialog->setMoveCheckpoint([&](MoveStep step) {
        if (step == at) {
            m_server->stop();
        }
    });
    // The server is shared by the whole run, so it must come back even when a check below fails
    // and returns early. On the normal path the start further down has already happened and the
    // guard does nothing.
    const auto restart = qScopeGuard([&] {
        if (!m_server->running()) {
            m_server->start();
        }
    });
    m_services->queueAnswer(Platform::Answer::Ok);
    click("cmdMove");
    // The job may need a while to notice a lost server, so the wait is longer than the five
    // seconds that QTRY_VERIFY gives by default.
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->moving(), 30000);
    const QStringList messages = m_services->messages();
    // The wording depends on whether an open connection broke or a new one failed, and either is
    // accepted.
    QVERIFY2(messages.last().contains("was lost") || messages.last().contains("cannot be reached"),
             qPrintable(messages.join("\n")));
    QVERIFY(m_server->start());
    QCOMPARE(local("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                   "'sqlite%'"),
             QStringList{"Customers"});
    QCOMPARE(local("SELECT count(*) FROM Customers"), QStringList{"16"});
    // PostgreSQL creates tables inside the transaction, so losing the server before the commit
    // also takes back the new table, not just its rows.
    QCOMPARE(server("SELECT count(*) FROM pg_tables WHERE schemaname = 'app'"), QStringList{"0"});
}

void TestServerTables::moveStopped_data()
{
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("Stop the Move") << false;
    QTest::newRow("closing the dialog") << true;
}

void TestServerTables::moveStopped()
{
    QFETCH(bool, byClosing);
    fillFields();
    m_dialog->findChild<QComboBox*>("cboRemoteTable")->setEditText("app.moved");
    // The move waits after copying the rows until the dialog has been told to stop.
    QSemaphore copied;
    QSemaphore stopAsked;
    m_dialog->setMoveCheckpoint([&](MoveStep step) {
        if (step == MoveStep::CheckCount) {
            copied.release();
            // This blocks the job's thread, not the one that runs the dialog, so the test can go
            // on clicking.
            stopAsked.acquire();
        }
    });
    m_services->queueAnswer(Platform::Answer::Ok);
    click("cmdMove");
    QVERIFY(m_dialog->moving());
    // Released on every way out, so a failing check never leaves the move waiting.
    const auto release = qScopeGuard([&] { stopAsked.release(); });
    QTRY_VERIFY(copied.available() > 0);
    // The dialog stays alive while the rows are copied.
    QVERIFY(!m_dialog->findChild<QPushButton*>("cmdMove")->isEnabled());
    if (byClosing) {
        m_dialog->reject();
        // Closing during a move only asks it to stop; the dialog stays up until the job has ended
        // and is hidden after that, as the check on isVisible below expects.
        QVERIFY(m_dialog->isVisible());
    } else {
        click("cmdCancel");
    }
    stopAsked.release();
    QTRY_VERIFY(!m_dialog->moving());
    QCOMPARE(m_dialog->isVisible(), !byClosing);
    QVERIFY2(m_services->messages().last().contains("The move was stopped"),
             qPrintable(m_services->messages().join("\n")));
    QCOMPARE(local("SELECT count(*) FROM Customers"), QStringList{"16"});
    QVERIFY(Links::links(m_path).isEmpty());
    QCOMPARE(server("SELECT count(*) FROM pg_tables WHERE schemaname = 'app'"), QStringList{"0"});
}

void TestServerTables::moveRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("words");
    QTest::newRow("the server table exists") << "CREATE TABLE app.moved (id int)"
                                             << "app.moved"
                                             << "already has a table";
    QTest::newRow("no table name") << ""
                                   << ""
                                   << "Give the name of the new table";
    // clerk was given only USAGE on the schema in init, so the server refuses the CREATE TABLE.
    QTest::newRow("no right to create") << "REVOKE CREATE ON SCHEMA app FROM PUBLIC"
                                        << "app.moved"
                                        << "refused";
}

void TestServerTables::moveRefused()
{
    QFETCH(QString, setup);
    QFETCH(QString, table);
    QFETCH(QString, words);
    if (!setup.isEmpty()) {
        m_server->exec(setup);
    }
    fillFields("clerk");
    m_dialog->findChild<QComboBox*>("cboRemoteTable")->setEditText(table);
    // A refusal that comes before the confirmation leaves this answer unused. That does not
    // disturb the next row, because init makes new scripted services.
    m_services->queueAnswer(Platform::Answer::Ok);
    click("cmdMove");
    QTRY_VERIFY(!m_dialog->moving());
    const QStringList messages = m_services->messages();
    // Only the last message is checked, not their number, since the rows need not all be refused
    // at the same point.
    QVERIFY2(messages.last().contains(words), qPrintable(messages.join("\n")));
    QCOMPARE(local("SELECT count(*) FROM Customers"), QStringList{"16"});
    QVERIFY(Links::links(m_path).isEmpty());
}

void TestServerTables::silentServerKeepsTheDialogLive_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("cancel");
    for (const char* command : {"cmdTest", "cmdMove", "cmdTrigger"}) {
        QTest::addRow("%s, waited for", command) << command << false;
        QTest::addRow("%s, cancelled", command) << command << true;
    }
}

void TestServerTables::silentServerKeepsTheDialogLive()
{
    QFETCH(QString, command);
    QFETCH(bool, cancel);
    const SilentServer silent;
    // connect_timeout is counted in seconds by libpq. Two seconds let the "waited for" rows end by
    // themselves, well inside the ten seconds allowed below.
    const QString link = silent.link() + " connect_timeout=2";
    m_dialog->findChild<QLineEdit*>("txtConnection")->setText(link);
    m_dialog->findChild<QComboBox*>("cboRemoteTable")->setEditText("app.moved");
    if (command == "cmdTrigger") {
        Links::add(m_path, {"Customers", link, "app.customers"});
        // The link was written straight to the file, so a new dialog is built to list it. The
        // texts typed above go with the old dialog; here the connection comes from the link.
        m_dialog = std::make_unique<fServerTables>(m_path, [] { return true; });
        auto* list = m_dialog->findChild<QTreeWidget*>("lstLinks");
        list->setCurrentItem(list->topLevelItem(0));
    }
    // The move asks first whether to move at all.
    const int asked = command == "cmdMove" ? 1 : 0;
    if (asked > 0) {
        m_services->queueAnswer(Platform::Answer::Ok);
    }
    QElapsedTimer clock;
    clock.start();
    click(qPrintable(command));
    // The click has to return long before the two second timeout. Connecting on the dialog's own
    // thread would hold it for those two seconds and fail here.
    QVERIFY(clock.elapsed() < 500);
    QVERIFY(m_dialog->moving());
    QTest::qWait(200); // the dialog answers meanwhile
    QVERIFY(!m_dialog->findChild<QPushButton*>("cmdTest")->isEnabled());
    if (cancel) {
        click("cmdCancel");
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->moving(), 10000);
    QVERIFY(m_dialog->findChild<QPushButton*>("cmdTest")->isEnabled());
    const QStringList messages = m_services->messages().mid(asked);
    if (cancel) {
        // A cancelled command ends without a word, so the timeout must not be reported after the
        // user gave up.
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
        return;
    }
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.at(0).contains("cannot be reached"), qPrintable(messages.at(0)));
    QCOMPARE(server("SELECT count(*) FROM pg_tables WHERE schemaname = 'app'"), QStringList{"0"});
}

void TestServerTables::passwordAskedHereUsedOnTheJob_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("test") << "cmdTest";
    QTest::newRow("install trigger") << "cmdTrigger";
}

void TestServerTables::passwordAskedHereUsedOnTheJob()
{
    QFETCH(QString, command);
    // A role of the case's own: what the run learnt of another's password does not count.
    const QString role = "keeper_" + command.mid(3).toLower();
    m_server->exec(QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN PASSWORD "
                                  "'Secret-9' IN ROLE %2; GRANT ALL ON SCHEMA app TO %1")
                       .arg(role, PgServer::passwordGroup()));
    m_server->makeCustomers("app.customers", {{"One"}});
    // The trigger can only be installed by the table's owner, so the new role has to own the table
    // for that case to succeed.
    m_server->exec("ALTER TABLE app.customers OWNER TO " + role);
    if (command == "cmdTrigger") {
        Links::add(m_path, {"Customers", m_server->conninfo(role), "app.customers"});
        m_dialog = std::make_unique<fServerTables>(m_path, [] { return true; });
        auto* list = m_dialog->findChild<QTreeWidget*>("lstLinks");
        list->setCurrentItem(list->topLevelItem(0));
    } else {
        m_dialog->findChild<QLineEdit*>("txtConnection")->setText(m_server->conninfo(role));
    }
    // Asked again after a wrong one, and the job connects with what was given.
    m_services->queuePassword("wrong");
    m_services->queuePassword("Secret-9");
    click(qPrintable(command));
    QTRY_VERIFY(!m_dialog->moving());
    QCOMPARE(m_services->calls("password").size(), 2);
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains(command == "cmdTest" ? "Connected to"
                                                                        : "now see the changes"),
             qPrintable(m_services->messages().at(0)));
    // The message describes the connection, and the password must not show up in it.
    QVERIFY(!m_services->messages().at(0).contains("Secret"));
    // Once given, a second run of the command asks no more.
    click(qPrintable(command));
    QTRY_VERIFY(!m_dialog->moving());
    // The count is still 2 although the command ran again, so the password was remembered. The
    // message count does rise to 2, which shows that the second run really finished.
    QCOMPARE(m_services->calls("password").size(), 2);
    QCOMPARE(m_services->messages().size(), 2);
}

void TestServerTables::brokenOffMove_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("said");
    QTest::newRow("finish") << "Finish the move"
                            << "16 rows";
    QTest::newRow("remove") << "Remove the server copy"
                            << "was removed";
    // An empty text stands for no closing message, which lowers the expected number of messages
    // from three to two.
    QTest::newRow("cancel") << "Cancel" << QString();
}

void TestServerTables::brokenOffMove()
{
    QFETCH(QString, choice);
    QFETCH(QString, said);
    // The program was killed between the server's commit and the file's.
    QProcess child;
    // A separate process is needed because the move has to die without any cleanup, and that would
    // take the test program with it. It gets the file, the connection, the new table and the
    // number of the step at which to stop.
    child.start(TestSupport::binDir() + "/../tools/halvoren_mover",
                {m_path, m_server->conninfo(), "app.moved",
                 QString::number(static_cast<int>(MoveStep::CommitLocal))});
    QVERIFY(child.waitForFinished(60000));
    // A normal exit would mean that the move had finished or failed in an orderly way, and the
    // state needed for the rest would not exist.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QString rows = "SELECT \"Customer Id\" || '|' || coalesce(\"Customer Name\", '') FROM "
                         "%1 ORDER BY 1";
    // Read after the crash, so it also shows that the local table still has its old name although
    // the server has already committed.
    const QStringList before = local(rows.arg("Customers"));

    fillFields();
    m_dialog->findChild<QComboBox*>("cboRemoteTable")->setEditText("app.moved");
    m_services->queueAnswer(Platform::Answer::Ok);
    // The choice is queued by the text of the button, so it has to match the dialog's wording
    // exactly.
    m_services->queueChoice(choice);
    click("cmdMove");
    QTRY_VERIFY(!m_dialog->moving());
    const QList<Platform::ScriptedServices::Call> asked = m_services->calls("choose");
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.at(0).text.contains("broken off"), qPrintable(asked.at(0).text));
    const QStringList messages = m_services->messages();
    // The confirmation, the question, and what came of it.
    QCOMPARE(messages.size(), said.isEmpty() ? 2 : 3);
    if (!said.isEmpty()) {
        QVERIFY2(messages.last().contains(said), qPrintable(messages.last()));
    }
    const bool finished = choice == "Finish the move";
    const bool removed = choice == "Remove the server copy";
    QCOMPARE(linkNames(), finished ? QStringList{"Customers -> app.moved"} : QStringList{});
    // Only removing the copy empties the schema. Finishing uses the committed table, and
    // cancelling leaves it there for a later attempt.
    QCOMPARE(server("SELECT count(*) FROM pg_tables WHERE schemaname = 'app'"),
             QStringList{removed ? "0" : "1"});
    // The rows are compared wherever they should now be: finishing renames the local table to the
    // backup, the other choices leave it alone.
    QCOMPARE(local(rows.arg(finished ? "\"Customers backup\"" : "Customers")), before);
    if (finished) {
        QCOMPARE(server(rows.arg("app.moved")), before);
    }
}

void TestServerTables::trigger()
{
    m_server->makeCustomers("app.customers", {{"One"}});
    Links::add(m_path, {"Customers", m_server->conninfo("clerk"), "app.customers"});
    // Both links lead to the same table and differ only in the user, so ownership alone decides
    // between the refusal and the success.
    Links::add(m_path, {"Owned", m_server->conninfo(), "app.customers"});
    m_dialog = std::make_unique<fServerTables>(m_path, [] { return true; });
    auto* list = m_dialog->findChild<QTreeWidget*>("lstLinks");
    QCOMPARE(list->topLevelItemCount(), 2);

    // Only the table's owner may install it.
    list->setCurrentItem(list->topLevelItem(0));
    click("cmdTrigger");
    QTRY_VERIFY(!m_dialog->moving()); // connected on a job
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("Only the owner"),
             qPrintable(m_services->messages().at(0)));
    // The zero is also the starting point for the counts below: the table has no triggers of its
    // own, so the two found later come from the button.
    QCOMPARE(server("SELECT count(*) FROM pg_trigger WHERE tgrelid = 'app.customers'::regclass"),
             QStringList{"0"});

    list->setCurrentItem(list->topLevelItem(1));
    click("cmdTrigger");
    QTRY_VERIFY(!m_dialog->moving());
    QCOMPARE(m_services->messages().size(), 2);
    QCOMPARE(server("SELECT count(*) FROM pg_trigger WHERE tgrelid = 'app.customers'::regclass"),
             QStringList{"2"});
    // Installing again renews it.
    click("cmdTrigger");
    QTRY_VERIFY(!m_dialog->moving());
    // Still 2 and not 4: a repeated install takes the place of the earlier triggers instead of
    // adding to them.
    QCOMPARE(server("SELECT count(*) FROM pg_trigger WHERE tgrelid = 'app.customers'::regclass"),
             QStringList{"2"});
}

void TestServerTables::linkButtonsNeedALink()
{
    Links::add(m_path, {"Customers", m_server->conninfo(), "app.customers"});
    m_dialog = std::make_unique<fServerTables>(m_path, [] { return true; });
    auto* list = m_dialog->findChild<QTreeWidget*>("lstLinks");
    auto* remove = m_dialog->findChild<QPushButton*>("cmdRemove");
    auto* trigger = m_dialog->findChild<QPushButton*>("cmdTrigger");
    // With links in the list but none chosen, both buttons must be off; choosing one is enough to
    // turn them on, without any other click.
    QVERIFY(list->currentItem() == nullptr);
    QVERIFY(!remove->isEnabled());
    QVERIFY(!trigger->isEnabled());
    QVERIFY(!trigger->toolTip().isEmpty()); // says what to choose
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY(remove->isEnabled());
    QVERIFY(trigger->isEnabled());
}

void TestServerTables::addOverALinkAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("kept") << int(Platform::Answer::Cancel);
    QTest::newRow("replaced") << int(Platform::Answer::Ok);
}

void TestServerTables::addOverALinkAsksFirst()
{
    QFETCH(int, answer);
    Links::add(m_path, {"Customers", m_server->conninfo(), "app.old"});
    fillFields();
    m_dialog->findChild<QComboBox*>("cboRemoteTable")->setEditText("app.new");
    m_services->queueAnswer(answer);
    click("cmdAdd");
    const bool replaced = answer == Platform::Answer::Ok;
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("app.old"),
             qPrintable(m_services->messages().at(0)));
    // Windows close only for a link that changes, and the old link stays unless replaced.
    QCOMPARE(m_closes, replaced ? 1 : 0);
    QCOMPARE(Links::find(m_path, "Customers")->remoteTable,
             replaced ? QStringLiteral("app.new") : QStringLiteral("app.old"));
    // A new name is added without a question.
    m_services->clear();
    // The local name decides whether there is a conflict. With "Other" there is none, although the
    // server table is the same as before.
    m_dialog->findChild<QLineEdit*>("txtLocalName")->setText("Other");
    click("cmdAdd");
    QVERIFY(m_services->messages().isEmpty());
    QVERIFY(Links::find(m_path, "Other"));
}

void TestServerTables::emptyConnectionStringUsesTheEnvironment()
{
    // As psql does: an empty string connects where PGHOST, PGDATABASE and PGUSER say.
    m_server->makeCustomers("app.customers", {{"From the environment"}});
    const QByteArray host = m_server->socketDir().toLocal8Bit();
    // These change the environment of the whole test process, and libpq reads them at each
    // connect. They have to stay set until the window below has loaded its rows, and be gone
    // before the next test, which the guard does on every way out.
    qputenv("PGHOST", host);
    qputenv("PGDATABASE", "postgres");
    qputenv("PGUSER", "postgres");
    const auto unset = qScopeGuard([] {
        qunsetenv("PGHOST");
        qunsetenv("PGDATABASE");
        qunsetenv("PGUSER");
    });
    QVERIFY(m_dialog->connectionText().isEmpty());
    click("cmdTest");
    QTRY_VERIFY(!m_dialog->moving());
    QCOMPARE(m_services->messages().size(), 1);
    const QString connected = m_services->messages().at(0);
    QVERIFY2(connected.contains("app.customers"), qPrintable(connected));
    // The server named once, in one pair of quotes.
    const QRegularExpression named(
        QStringLiteral("'host=%1 (port=\\d+ )?dbname=postgres user=postgres'")
            .arg(QRegularExpression::escape(m_server->socketDir())));
    QVERIFY2(connected.contains(named), qPrintable(connected));
    click("cmdAdd");
    // The empty string is stored as it is, not replaced by the values found now, so the
    // environment is asked again whenever the link is opened.
    QCOMPARE(Links::find(m_path, "Customers")->connection, QString());

    TestFrame frame;
    auto* form = TestSupport::showListSearch(*frame.area);
    QVERIFY2(form, qPrintable(m_services->messages().join("\n")));
    QCOMPARE(form->DBGList()->model()->data(form->DBGList()->model()->index(0, 1)).toString(),
             QStringLiteral("From the environment"));
    // The status bar says where the rows are.
    const QString where =
        QStringLiteral("Customers on server %1/postgres").arg(m_server->socketDir());
    QVERIFY2(frame.status.last().startsWith(where), qPrintable(frame.status.join("\n")));
    QVERIFY(form->property("activityNote").toString().startsWith(where));
    Platform::Forms::unload(form);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestServerTables::serverMessagesKeepTheirLines()
{
    // libpq says what failed and, on a line of its own, what to check.
    m_dialog->findChild<QLineEdit*>("txtHost")->setText(m_server->socketDir() + "/nowhere");
    click("cmdTest");
    QTRY_VERIFY(!m_dialog->moving());
    QCOMPARE(m_services->messages().size(), 1);
    const QString message = m_services->messages().at(0);
    // libpq starts its hint with a tab on the new line. The expected text has the line break but
    // no tab, so the message is tidied without joining its lines.
    QVERIFY2(message.contains("No such file or directory\nIs the server running"),
             qPrintable(message));
    QVERIFY2(message.contains("\nCheck that the server is running"), qPrintable(message));
}

void TestServerTables::compactAndRepairKeepLinks()
{
    // The schema is empty here and app.customers does not exist, so both commands have to work on
    // the link's entry without needing its table.
    Links::add(m_path, {"Customers", m_server->conninfo(), "app.customers"});
    TestFrame frame;
    m_services->queueFile(m_path);
    m_services->queueAnswer(Platform::Answer::Ok);
    VelDbase::CompactDbase(frame.dialog());
    // Checked right after the call, because the question is put before the work starts; the
    // completion message comes later and is waited for.
    QVERIFY2(m_services->messages().at(0).contains("server tables are not touched"),
             qPrintable(m_services->messages().join("\n")));
    QTRY_COMPARE(m_services->messages().last(), QStringLiteral("Compact completed."));
    QCOMPARE(Links::links(m_path).size(), 1);

    m_services->clear();
    m_services->queueFile(m_path);
    // Repair gets a file name but no queued answer, unlike Compact, so the test waits for its
    // first message and reads the result there.
    VelDbase::RepairDbase(frame.dialog());
    QTRY_VERIFY(!m_services->messages().isEmpty());
    QVERIFY2(m_services->messages().last().contains("server tables are not touched"),
             qPrintable(m_services->messages().join("\n")));
    QCOMPARE(Links::links(m_path).size(), 1);
}

// Runs the private slots in the order they are declared and calls a slot ending in _data before
// the test of that name. The generated moc file is included after it because the Q_OBJECT class is
// declared in this source file and not in a header.
QTEST_MAIN(TestServerTables)
#include "tst_servertables.moc"
