// Saves in the list-search window that a server holds up: a slow trigger, a row another session
// has locked. The window stays live while they wait, what was typed stays, and the user can stop
// the wait and go back to the row.
#include "ListSearchSupport.h"
#include "PgServer.h"
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "engine/server/Connection.h"
#include "engine/server/Links.h"
#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"
#include "mainwin/ServerPassword.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QTest>
#include <QTimer>

#include <memory>

using TestSupport::editCell;

class TestServerSaves : public TestSupport::WindowSuite
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void heldUpSave_data();
    void heldUpSave();
    void closeWaitsForAHeldUpSave();

private:
    fDbEdit* form() const { return TestSupport::openForm(m_form); }
    QAbstractItemModel* model() const { return form()->DBGList()->model(); }
    QStringList nameOf3() const
    {
        return m_server->query("SELECT \"Customer Name\" FROM app.customers WHERE \"Customer "
                               "Id\" = 3");
    }

    std::unique_ptr<PgServer> m_server;
    QPointer<fDbEdit> m_form;
    // The other session, holding a row locked.
    std::unique_ptr<Engine::Server::Connection> m_other;
};

void TestServerSaves::initTestCase()
{
    installServerPasswordPrompt();
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->running(), qPrintable(m_server->error()));
}

void TestServerSaves::init()
{
    beginWindows("FRONT.MDB");
    TestSupport::makeCustomersDb(Globals::gsDbase, {{"Local only"}});
    m_server->exec("DROP SCHEMA IF EXISTS app CASCADE; CREATE SCHEMA app");
    m_server->makeCustomers("app.customers", TestSupport::awkwardCustomers());
    Engine::Links::add(Globals::gsDbase,
                       {QStringLiteral("Customers"), m_server->conninfo(), "app.customers"});
}

void TestServerSaves::cleanup()
{
    if (m_other) {
        m_other->rollback();
        m_other.reset();
    }
    endWindows(m_form);
}

void TestServerSaves::heldUpSave_data()
{
    QTest::addColumn<QString>("hold");
    QTest::addColumn<bool>("cancel"); // the user stops the wait, else it ends by itself
    QTest::newRow("slow trigger, waited for") << "trigger" << false;
    QTest::newRow("slow trigger, cancelled") << "trigger" << true;
    QTest::newRow("row locked, waited for") << "lock" << false;
    QTest::newRow("row locked, cancelled") << "lock" << true;
}

void TestServerSaves::heldUpSave()
{
    QFETCH(QString, hold);
    QFETCH(bool, cancel);
    const QString before = nameOf3().value(0);
    if (hold == "trigger") {
        m_server->exec("CREATE FUNCTION app.slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                       "PERFORM pg_sleep(1.5); RETURN NEW; END $$; CREATE TRIGGER slow BEFORE "
                       "UPDATE ON app.customers FOR EACH ROW EXECUTE FUNCTION app.slow()");
    }
    m_form = TestSupport::showListSearch(*m_frame->area);
    QVERIFY2(m_form, qPrintable(m_services->messages().join("\n")));
    ListSearch::DBGrid* grid = form()->DBGList();
    editCell(*grid, 2, 1, "Held up");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!grid->editing());
    if (hold == "lock") {
        m_other = std::make_unique<Engine::Server::Connection>(m_server->conninfo());
        m_other->begin();
        m_other->exec("SELECT 1 FROM app.customers WHERE \"Customer Id\" = 3 FOR UPDATE");
        if (!cancel) {
            QTimer::singleShot(1500, this, [this] { m_other->rollback(); });
        }
    }

    // The GUI thread answers while the server holds the save up.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();
    grid->setCurrentIndex(model()->index(5, 1));
    QVERIFY(form()->saving());
    QCOMPARE(model()->headerData(2, Qt::Vertical, Qt::AccessibleTextRole).toString(),
             QStringLiteral("Row 3, being saved"));
    QCOMPARE(model()->data(model()->index(2, 1)).toString(), QStringLiteral("Held up"));
    QTRY_VERIFY(ticks >= 10);
    QVERIFY(form()->saving());
    QCOMPARE(nameOf3(), QStringList{before});

    if (cancel) {
        QVERIFY(m_frame->cancel);
        m_frame->cancel(); // Cancel beside the progress bar
        QTRY_VERIFY(!form()->saving());
        // Back on the row, with what was typed, and nothing written.
        QCOMPARE(grid->currentIndex().row(), 2);
        QCOMPARE(model()->data(model()->index(2, 1)).toString(), QStringLiteral("Held up"));
        QCOMPARE(model()->headerData(2, Qt::Vertical, Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Row 3, changed, not saved"));
        QCOMPARE(nameOf3(), QStringList{before});
        QCOMPARE(m_services->messages(), QStringList());
        // Once the server lets it, the row is saved as typed.
        if (m_other) {
            m_other->rollback();
        }
        m_server->exec("DROP TRIGGER IF EXISTS slow ON app.customers");
        QVERIFY(form()->commitPendingWork());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!form()->saving(), 20000);
        QCOMPARE(grid->currentIndex().row(), 5);
    }
    QCOMPARE(nameOf3(), QStringList{"Held up"});
    QCOMPARE(model()->data(model()->index(2, 1)).toString(), QStringLiteral("Held up"));
    QCOMPARE(m_services->messages(), QStringList());
}

// Closing the window while a slow trigger holds its row's save: the window stays live until the
// server is through, then closes with the row saved.
void TestServerSaves::closeWaitsForAHeldUpSave()
{
    m_server->exec("CREATE FUNCTION app.slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                   "PERFORM pg_sleep(1.5); RETURN NEW; END $$; CREATE TRIGGER slow BEFORE "
                   "UPDATE ON app.customers FOR EACH ROW EXECUTE FUNCTION app.slow()");
    m_form = TestSupport::showListSearch(*m_frame->area);
    QVERIFY2(m_form, qPrintable(m_services->messages().join("\n")));
    editCell(*form()->DBGList(), 2, 1, "Held up");
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();
    QVERIFY(!form()->parentWidget()->close());
    QVERIFY(form()->saving());
    QTRY_VERIFY(ticks >= 10);
    QVERIFY(m_form && form()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(m_form.isNull(), 20000);
    QCOMPARE(nameOf3(), QStringList{"Held up"});
    QCOMPARE(m_services->messages(), QStringList());
}

QTEST_MAIN(TestServerSaves)
#include "tst_serversaves.moc"
