// A CSV file dropped on the list-search window of a server table: every row added in one server
// transaction or none, values as the file has them, and a cancel that leaves the table as it was.
#include "ListSearchSupport.h"
#include "PgServer.h"
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "engine/server/Links.h"
#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"
#include "mainwin/ServerPassword.h"
#include "platform/Forms.h"
#include "platform/Job.h"

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>

// Drives CSV imports through the window's own drag-and-drop handling and checks the outcome with
// direct queries on the server. The server is started once, while init() rebuilds the sandbox,
// services, frame, linked table and window for each run, so keys 1 and 2 are taken at the start
// and anything above 2 came from an import. The import runs as a job: drop() returns while it may
// still be working, so a test waits for Platform::Job::runningJobs() to empty before it reads the
// table or the messages.
class TestServerImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void importsAllOrNothing_data();
    void importsAllOrNothing();
    void cancelledImportAddsNothing();

private:
    fDbEdit* form() const { return TestSupport::openForm(m_form); }
    QStringList server(const QString& sql) const { return m_server->query(sql); }
    void drop(const QByteArray& file);

    std::unique_ptr<PgServer> m_server;
    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<Platform::ScriptedServices> m_services;
    std::unique_ptr<TestFrame> m_frame;
    // Becomes null by itself when the window is destroyed, which cleanup() relies on to tell
    // whether there is still a window to unload.
    QPointer<fDbEdit> m_form;
};

void TestServerImport::initTestCase()
{
    installServerPasswordPrompt();
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->running(), qPrintable(m_server->error()));
}

void TestServerImport::init()
{
    m_sandbox = std::make_unique<TestSupport::Sandbox>();
    m_services = std::make_unique<Platform::ScriptedServices>();
    m_frame = std::make_unique<TestFrame>();
    Globals::gsDbase = m_sandbox->path("FRONT.MDB");
    TestSupport::makeCustomersDb(Globals::gsDbase, {{"Local only"}});
    m_server->exec("DROP SCHEMA IF EXISTS app CASCADE; CREATE SCHEMA app");
    m_server->makeCustomers("app.customers", {{"Alpha"}, {"Bravo"}});
    m_server->exec("ALTER TABLE app.customers ALTER COLUMN \"Fax\" TYPE bigint USING NULL");
    Engine::Links::add(Globals::gsDbase,
                       {QStringLiteral("Customers"), m_server->conninfo(), "app.customers"});
    m_frame->window.show();
    QVERIFY(QTest::qWaitForWindowActive(&m_frame->window));
    m_form = TestSupport::showListSearch(*m_frame->area);
    QVERIFY2(m_form, qPrintable(m_services->messages().join("\n")));
    QTRY_VERIFY(form()->txtSearch()->hasFocus());
}

void TestServerImport::cleanup()
{
    if (m_form) {
        Platform::Forms::unload(m_form);
        // A deferred delete normally waits for the event loop. Sending it here gets the window
        // destroyed before the frame, services and sandbox are reset below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    m_frame.reset();
    m_services.reset();
    m_sandbox.reset();
}

void TestServerImport::drop(const QByteArray& file)
{
    const QString path = m_sandbox->path(QStringLiteral("rows.csv"));
    TestSupport::writeFile(path, file);
    // sendEvent() runs the window's handler before it returns, so whatever the handler asks of the
    // services has to be queued by now.
    m_services->queueImport();
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = form()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form(), &enter);
    // Qt gives a drop only to a widget that accepted the drag. Events sent by hand skip that step,
    // so it is checked here.
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form(), &dropped);
}

void TestServerImport::importsAllOrNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("added"); // name|contact|fax of the new rows, in key order
    QTest::addColumn<QString>("message");
    // The expected strings show a null as '-'. In the Echo row the quoted "" stays an empty text
    // while the bare Fax becomes null, giving "||-"; \N is kept as two ordinary characters.
    QTest::newRow("quotes, line ends, tabs, backslashes; no value and an empty text")
        << QByteArray("Customer Name,Contact details,Fax\r\n\"Delta, \"\"D\"\"\",a\tb\\c,4\r\n"
                      "\"Echo\nline\",\"\",\r\nZoë,\\N,-5\r\n")
        << QStringList{"Delta, \"D\"|a\tb\\c|4", "Echo\nline||-", "Zoë|\\N|-5"} << "3 row(s)";
    QTest::newRow("a wrong kind on line 7: nothing is added")
        << QByteArray("Customer Name,Fax\n1,1\n2,2\n3,3\n4,4\n5,5\n6,x\n") << QStringList()
        << "Line 7, field \"Fax\": The field \"Fax\" takes whole numbers only";
    // Key 10 is free and comes first, but key 1 belongs to Alpha, so the row with key 10 has to go
    // as well.
    QTest::newRow("a key the table holds already: the server refuses, nothing is added")
        << QByteArray("Customer Id,Customer Name\n10,New\n1,Twice\n") << QStringList()
        << "must be unique";
}

void TestServerImport::importsAllOrNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, added);
    QFETCH(QString, message);
    drop(file);
    QTRY_VERIFY_WITH_TIMEOUT(Platform::Job::runningJobs().empty(), 20000);
    QCoreApplication::processEvents();
    QVERIFY(!m_services->messages().isEmpty());
    QVERIFY2(m_services->messages().last().contains(message),
             qPrintable(m_services->messages().last()));
    QCOMPARE(server("SELECT coalesce(\"Customer Name\", '-') || '|' || coalesce(\"Contact "
                    "details\", '-') || '|' || coalesce(\"Fax\"::text, '-') FROM app.customers "
                    "WHERE \"Customer Id\" > 2 ORDER BY \"Customer Id\""),
             added);
    // Counts the whole table, so a lost original row shows up too: three added rows make 5, a
    // refused file leaves 2.
    QCOMPARE(server("SELECT count(*) FROM app.customers"),
             QStringList{QString::number(2 + added.size())});
    // The window shows the rows added, at its next look at the table (without the live-view
    // trigger, every few seconds).
    QTRY_COMPARE_WITH_TIMEOUT(form()->DBGList()->model()->rowCount(),
                              2 + static_cast<int>(added.size()) + 1, 15000);
}

void TestServerImport::cancelledImportAddsNothing()
{
    QByteArray file = "Customer Name,Fax\n";
    // Enough rows that the job is still running when it is cancelled right after the drop.
    for (int i = 0; i < 300000; ++i) {
        file += "Name " + QByteArray::number(i) + ',' + QByteArray::number(i) + '\n';
    }
    drop(file);
    const std::vector<Platform::Job*> jobs = Platform::Job::runningJobs();
    QCOMPARE(jobs.size(), std::size_t(1));
    QVERIFY(jobs.front()->cancel());
    QTRY_VERIFY_WITH_TIMEOUT(Platform::Job::runningJobs().empty(), 20000);
    QCOMPARE(server("SELECT count(*) FROM app.customers"), QStringList{"2"});
    // The connection is left fit for the next import.
    drop("Customer Name\nAfter\n");
    QTRY_VERIFY_WITH_TIMEOUT(Platform::Job::runningJobs().empty(), 20000);
    // Reads every key above 2, so a leftover from the cancelled file would appear beside "After".
    QCOMPARE(server("SELECT \"Customer Name\" FROM app.customers WHERE \"Customer Id\" > 2"),
             QStringList{"After"});
}

QTEST_MAIN(TestServerImport)
#include "tst_serverimport.moc"
