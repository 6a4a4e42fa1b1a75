// Edit, Open Table over a file that links tables of a real PostgreSQL server, which the suite
// starts itself: each server's row counts come in on a job while the list is shown, as an
// estimate where counting could be slow, and a server that cannot answer leaves its count out.
#include "PgServer.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "engine/Tables.h"
#include "engine/server/Links.h"
#include "listsearch/fOpenTable.h"
#include "mainwin/ServerPassword.h"
#include "platform/Job.h"

#include <QLocale>
#include <QTest>
#include <QTreeWidget>

namespace Links = Engine::Links;

// Each test adds links to a fresh file, opens the dialog on it and compares the text of the Rows
// column. The server's tables and roles are made once in initTestCase() and must stay unchanged,
// as all data rows count the same tables. The file itself holds one local customer, whose count
// has to appear whatever the server does.
class TestOpenServerRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void counts_data();
    void counts();
    void noCountWithoutAnswer_data();
    void noCountWithoutAnswer();

private:
    // The Rows column of the listed table.
    static QString rowsShown(const fOpenTable& dialog, const QString& table);

    std::unique_ptr<PgServer> m_server;
    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<Platform::ScriptedServices> m_services;
};

void TestOpenServerRows::initTestCase()
{
    // Installed so that the later checks for no "password" call run with a prompt in place that
    // could be asked.
    installServerPasswordPrompt();
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->running(), qPrintable(m_server->error()));
    // clerk may enter the schema but is granted no table in it. Autovacuum is off for the two
    // large tables because a run in the background would analyse them and change what the
    // estimates start from: shop.grown must keep its statistics of 20,000 rows, and shop.fresh
    // must have none.
    m_server->exec(
        "CREATE ROLE clerk LOGIN; CREATE ROLE keeper LOGIN PASSWORD 'Secret-42' IN ROLE " +
        PgServer::passwordGroup() +
        "; CREATE SCHEMA shop; GRANT USAGE ON SCHEMA shop TO clerk, keeper; "
        "CREATE TABLE shop.few (id integer); INSERT INTO shop.few VALUES (1), (2), (3); "
        "CREATE TABLE shop.\"Order Lines\" (n integer); INSERT INTO shop.\"Order Lines\" "
        "VALUES (1), (2); "
        // Statistics taken at 20,000 rows; the table has doubled since.
        "CREATE TABLE shop.grown WITH (autovacuum_enabled = off) AS SELECT g AS id, md5(g::text) "
        "AS note FROM generate_series(1, 20000) g; ANALYZE shop.grown; INSERT INTO shop.grown "
        "SELECT g, md5(g::text) FROM generate_series(20001, 40000) g; "
        "CREATE TABLE shop.fresh WITH (autovacuum_enabled = off) AS SELECT g AS id, "
        "md5(g::text) AS note FROM generate_series(1, 30000) g; "
        "CREATE VIEW shop.recent AS SELECT * FROM shop.grown; "
        "CREATE TABLE shop.secret (id integer); INSERT INTO shop.secret VALUES (1)");
}

void TestOpenServerRows::init()
{
    m_sandbox = std::make_unique<TestSupport::Sandbox>();
    m_services = std::make_unique<Platform::ScriptedServices>();
    Globals::gsDbase = m_sandbox->path("FRONT.MDB");
    TestSupport::makeCustomersDb(Globals::gsDbase, {{"Local only"}});
}

// The order matters. A job may outlive the dialog that began it, so running jobs are awaited
// first, then objects left to deleteLater() are destroyed, and only then do the scripted services
// and the sandbox with its file go.
void TestOpenServerRows::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(Platform::Job::runningJobs().empty(), 20000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_services.reset();
    m_sandbox.reset();
}

// Column 0 is the table's name and column 2 its Rows text. An empty result means listed without a
// count, so a name that is missing or found twice gets a text of its own and cannot pass for that.
QString TestOpenServerRows::rowsShown(const fOpenTable& dialog, const QString& table)
{
    const QList<QTreeWidgetItem*> items = dialog.lstTables()->findItems(table, Qt::MatchExactly, 0);
    return items.size() == 1 ? items.at(0)->text(2) : QStringLiteral("(not listed)");
}

// least and most bound the number shown and are equal where an exact count is due, as 3 and 3 for
// shop.few. estimated says whether the number must carry "about ".
void TestOpenServerRows::counts_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("role");
    QTest::addColumn<qint64>("least"); // -1: no count shown
    QTest::addColumn<qint64>("most");
    QTest::addColumn<bool>("estimated");

    QTest::newRow("a small table, counted") << "shop.few"
                                            << "postgres" << 3LL << 3LL << false;
    QTest::newRow("a quoted name") << "shop.\"Order Lines\""
                                   << "postgres" << 2LL << 2LL << false;
    // The statistics' density over the pages the table has now, not the 20,000 they saw.
    QTest::newRow("grown since its statistics") << "shop.grown"
                                                << "postgres" << 38000LL << 42000LL << true;
    // With no statistics to start from the limits are wide: half and double the 30,000 rows.
    QTest::newRow("never analysed") << "shop.fresh"
                                    << "postgres" << 15000LL << 60000LL << true;
    // The view reads shop.grown, so its limits admit the 20,000 rows of the old statistics as well
    // as the 40,000 there now.
    QTest::newRow("a view") << "shop.recent"
                            << "postgres" << 19000LL << 42000LL << true;
    QTest::newRow("no such table") << "shop.nothing"
                                   << "postgres" << -1LL << -1LL << false;
    // Being let into the schema is not enough to read the table; the refusal shows as a blank
    // count.
    QTest::newRow("not the user's to read") << "shop.secret"
                                            << "clerk" << -1LL << -1LL << false;
    // Taken as one name this matches no table. counts() checks near its end that shop.few still
    // has its three rows.
    QTest::newRow("a name that is SQL") << "shop.few; DROP TABLE shop.few"
                                        << "postgres" << -1LL << -1LL << false;
}

void TestOpenServerRows::counts()
{
    QFETCH(QString, remote);
    QFETCH(QString, role);
    QFETCH(qint64, least);
    QFETCH(qint64, most);
    QFETCH(bool, estimated);
    Links::add(Globals::gsDbase, {QStringLiteral("Linked"), m_server->conninfo(role), remote});
    // A second link to the same server, counted over the same connection.
    Links::add(Globals::gsDbase,
               {QStringLiteral("Other"), m_server->conninfo(role), QStringLiteral("shop.few")});

    fOpenTable dialog(Globals::gsDbase, Engine::listTables(Globals::gsDbase));
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.countingRows(), 20000);
    const QString shown = rowsShown(dialog, QStringLiteral("Linked"));
    if (least < 0) {
        QCOMPARE(shown, QString());
    } else if (!estimated) {
        QCOMPARE(shown, QLocale().toString(least));
    } else {
        QVERIFY2(shown.startsWith(QLatin1String("about ")), qPrintable(shown));
        bool number = false;
        // The six characters of "about " are cut off and the rest is read by locale: "about
        // 40,000" gives 40000 where the comma groups digits.
        const qint64 rows = QLocale().toLongLong(shown.mid(6), &number);
        QVERIFY2(number && rows >= least && rows <= most, qPrintable(shown));
    }
    // clerk has no right to shop.few either, so this count is blank too. For postgres it must be
    // there even when the first link's table failed, as with shop.nothing.
    QCOMPARE(rowsShown(dialog, QStringLiteral("Other")),
             role == QLatin1String("clerk") ? QString() : QStringLiteral("3"));
    QCOMPARE(rowsShown(dialog, QStringLiteral("Customers")), QStringLiteral("1"));
    QCOMPARE(m_server->query("SELECT count(*) FROM shop.few"), QStringList{"3"});
    // A count that fails shows only by its absence: neither a message nor a password prompt may
    // come up.
    QCOMPARE(m_services->messages(), QStringList());
    QVERIFY(m_services->calls(QStringLiteral("password")).isEmpty());
}

void TestOpenServerRows::noCountWithoutAnswer_data()
{
    // QtTest runs a data function after initTestCase() but before init(), so m_server can be used
    // here and m_services cannot.
    QTest::addColumn<QString>("connection");
    QTest::addColumn<bool>("silent");

    // To libpq a host that begins with a slash is a socket directory, so this fails without any
    // network.
    QTest::newRow("no server there")
        << QStringLiteral("host=/nonexistent-halvoren dbname=shop") << false;
    // The job asks nobody for a password.
    QTest::newRow("a password not given yet") << m_server->conninfo("keeper") << false;
    QTest::newRow("a server that never answers") << QString() << true;
}

void TestOpenServerRows::noCountWithoutAnswer()
{
    QFETCH(QString, connection);
    QFETCH(bool, silent);
    // Made for every data row but used by the silent one only. It is declared before the dialog
    // and so outlives it.
    const SilentServer quiet;
    if (silent) {
        // Limits the job's wait to about two seconds, well within the 20 allowed for it to end.
        connection = quiet.link() + QStringLiteral(" connect_timeout=2");
    }
    Links::add(Globals::gsDbase,
               {QStringLiteral("Linked"), connection, QStringLiteral("shop.few")});
    // Held by pointer so that the silent case can destroy the dialog while its job still waits.
    auto dialog =
        std::make_unique<fOpenTable>(Globals::gsDbase, Engine::listTables(Globals::gsDbase));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    if (silent) {
        // The list is the user's while the server keeps quiet.
        QVERIFY(dialog->countingRows());
        dialog->lstTables()->setFocus();
        // End goes to the last table, and Linked comes after Customers; that it is then the chosen
        // one shows that the list takes keys during the count.
        QTest::keyClick(dialog->lstTables(), Qt::Key_End);
        QCOMPARE(dialog->chosenTable(), QStringLiteral("Linked"));
        // Closed before the server answered: the dialog goes at once, its job after it.
        dialog.reset();
        // Destroying the dialog must not wait for the job, which is still running here and ends by
        // itself when the timeout runs out.
        QVERIFY(!Platform::Job::runningJobs().empty());
        QTRY_VERIFY_WITH_TIMEOUT(Platform::Job::runningJobs().empty(), 20000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->countingRows(), 20000);
        QCOMPARE(rowsShown(*dialog, QStringLiteral("Linked")), QString());
        QCOMPARE(rowsShown(*dialog, QStringLiteral("Customers")), QStringLiteral("1"));
    }
    QCOMPARE(m_services->messages(), QStringList());
    QVERIFY(m_services->calls(QStringLiteral("password")).isEmpty());
}

QTEST_MAIN(TestOpenServerRows)
#include "tst_openserverrows.moc"
