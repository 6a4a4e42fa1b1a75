// The list-search window on a table of a real PostgreSQL server that the suite starts itself:
// links, the window's rows, search and edits, and each way the server can fail it.
#include "ListSearchSupport.h"
#include "PgServer.h"
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "base/Error.h"
#include "core/Globals.h"
#include "engine/Tables.h"
#include "engine/server/Connection.h"
#include "engine/server/ConnectionString.h"
#include "engine/server/Links.h"
#include "engine/server/ServerTable.h"
#include "engine/server/Trigger.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"
#include "mainwin/ServerPassword.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

using TestSupport::editCell;
using TestSupport::typeInto;
namespace Links = Engine::Links;

// Checks what the window shows, which messages it raises and what the server table really holds,
// the last through queries of its own in server(). The server and the roles made in initTestCase()
// last for the whole run, while init() rebuilds the app schema with its 16 customers, so a test
// may alter or drop the table. In the window tests link() comes before show(), because the window
// must find the link when it opens. Grid rows count from 0 and the customers' keys from 1, so row
// 2 is the customer with key 3. Leaving a changed row is what starts its save.
class TestServerTable : public TestSupport::WindowSuite
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void linksAreKeptWithoutPasswords();
    void passwordsAreNeverShown_data();
    void passwordsAreNeverShown();
    void opensOnTheServerTable();
    void search_data();
    void search();
    void editsNewRowsAndDeletes();
    void pastesAndUndoes();
    void cannotBeShown_data();
    void cannotBeShown();
    void readOnlyRole();
    void readOnlySession_data();
    void readOnlySession();
    void passwordRole_data();
    void passwordRole();
    void connectionLostMidEdit_data();
    void connectionLostMidEdit();
    void tableDropped();
    void anyServerTableWithEveryColumn();

private:
    void link(const QString& connection, const QString& table = QStringLiteral("app.customers"));
    void show();
    fDbEdit* form() const { return TestSupport::openForm(m_form); }
    QAbstractItemModel* model() const { return form()->DBGList()->model(); }
    // Counts from 0 as the model does, and is -1 when the grid has no current cell.
    int currentRow() const { return form()->DBGList()->currentIndex().row(); }
    QStringList server(const QString& sql) const { return m_server->query(sql); }

    std::unique_ptr<PgServer> m_server;
    // Turns null when the window is destroyed, so cleanup() can hand it over whether or not a
    // window was opened.
    QPointer<fDbEdit> m_form;
};

void TestServerTable::initTestCase()
{
    installServerPasswordPrompt();
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->running(), qPrintable(m_server->error()));
    // Roles belong to the whole server and not to a schema, so the DROP SCHEMA in init() leaves
    // them alone and they can be created only once.
    m_server->exec("CREATE ROLE reader LOGIN; CREATE ROLE keeper LOGIN PASSWORD 'Secret-42' IN "
                   "ROLE " +
                   PgServer::passwordGroup());
}

void TestServerTable::init()
{
    beginWindows("FRONT.MDB");
    // The file's own Customers table stays: the link takes its place while it exists.
    TestSupport::makeCustomersDb(Globals::gsDbase, {{"Local only"}});
    // Default privileges reach only tables created afterwards. They must be set before
    // makeCustomers() for reader to be able to select from the new table.
    m_server->exec("DROP SCHEMA IF EXISTS app CASCADE; CREATE SCHEMA app; GRANT USAGE ON SCHEMA "
                   "app TO reader; ALTER DEFAULT PRIVILEGES IN SCHEMA app GRANT SELECT ON TABLES "
                   "TO reader");
    m_server->makeCustomers("app.customers", TestSupport::awkwardCustomers());
}

void TestServerTable::cleanup()
{
    endWindows(m_form);
    // A test that ends between stopping the server and starting it again would otherwise leave the
    // following tests without one.
    if (!m_server->running()) {
        m_server->start();
    }
}

void TestServerTable::link(const QString& connection, const QString& table)
{
    Links::add(Globals::gsDbase, {QStringLiteral("Customers"), connection, table});
}

// Opens the window on whatever "Customers" stands for at this moment and waits for the search box
// to have the focus, so that typing can begin at once. If no window comes up, the collected
// messages are given as the reason.
void TestServerTable::show()
{
    m_form = TestSupport::showListSearch(*m_frame->area);
    QVERIFY2(m_form, qPrintable(m_services->messages().join("\n")));
    QTRY_VERIFY(form()->txtSearch()->hasFocus());
}

void TestServerTable::linksAreKeptWithoutPasswords()
{
    const QString path = Globals::gsDbase;
    QVERIFY(Links::links(path).isEmpty());
    QVERIFY(!Links::find(path, "Customers"));
    Links::add(path, {"Customers", m_server->conninfo() + " password=hunter2 sslmode=disable",
                      "app.customers"});
    Links::add(path, {"Orders", "postgresql://clerk@db.example/shop?sslmode=require", "orders"});
    const QList<Links::Link> links = Links::links(path);
    QCOMPARE(links.size(), 2);
    QCOMPARE(links.at(0).localName, QStringLiteral("Customers"));
    QVERIFY(!links.at(0).connection.contains("hunter2"));
    // Taking the password out rewrites the string: sslmode=disable was typed bare and comes back
    // in quotes.
    QVERIFY(links.at(0).connection.contains("sslmode='disable'"));
    // Without a password the string stays as the user wrote it.
    QCOMPARE(links.at(1).connection,
             QStringLiteral("postgresql://clerk@db.example/shop?sslmode=require"));
    // Local names are matched without regard to case, here and in the find() and remove() calls
    // below.
    QCOMPARE(Links::find(path, "CUSTOMERS")->remoteTable, QStringLiteral("app.customers"));
    // The format is public: a row written by another tool is read the same way.
    TestSupport::execSql(path,
                         "INSERT INTO HalvorenLinks VALUES ('Staff', 'dbname=x', 'hr.staff')");
    QCOMPARE(Links::find(path, "staff")->connection, QStringLiteral("dbname=x"));
    Links::remove(path, "customers");
    QVERIFY(!Links::find(path, "Customers"));
    // Customers, Orders and the row inserted by SQL made three links, and one has just been
    // removed.
    QCOMPARE(Links::links(path).size(), 2);
    // The quote after host= is never closed, so the string cannot be parsed and add() throws.
    QVERIFY_THROWS_EXCEPTION(VelError::Error, Links::add(path, {"Bad", "host='open", "t"}));
}

void TestServerTable::passwordsAreNeverShown_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // With a password in it the string is rebuilt, not just cut: the values gain quotes and user
    // moves ahead of host, although host was typed first.
    QTest::newRow("key=value") << "host=db user=ann password='p w'"
                               << "user='ann' host='db'";
    // A URI with a password comes out as key=value pairs, with the database taken from its path
    // and the port from its host part.
    QTest::newRow("URI") << "postgresql://ann:s3cret@db:5433/shop?sslmode=verify-full"
                         << "user='ann' dbname='shop' host='db' port='5433' sslmode='verify-full'";
    // With no password to remove the text is returned untouched, without added quotes.
    QTest::newRow("none") << "service=shop"
                          << "service=shop";
}

void TestServerTable::passwordsAreNeverShown()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QCOMPARE(Engine::Server::withoutPassword(typed), shown);
}

void TestServerTable::opensOnTheServerTable()
{
    link(m_server->conninfo());
    show();
    // Without the live-view trigger the window says how it follows others.
    QCOMPARE(m_frame->status.size(), 3);
    QCOMPARE(m_frame->status.mid(0, 2), (QStringList{"Retrieving ...", "Ready"}));
    QVERIFY2(m_frame->status.at(2).contains("no live-view trigger"),
             qPrintable(m_frame->status.at(2)));
    QVERIFY(!form()->readOnly());
    QCOMPARE(model()->columnCount(), 9);
    // The key column stays in the model, so a test can read a row's key from column 0, but the
    // grid does not show it.
    QVERIFY(form()->DBGList()->isColumnHidden(0));
    QCOMPARE(model()->rowCount(), 17); // 16 rows and the row for new entries
    QCOMPARE(model()->data(model()->index(2, 1)).toString(), QStringLiteral("Alpha"));
    // Row 2 holding key 3 fixes the order of the rows. The other tests count on it when they edit
    // by row and query by key.
    QCOMPARE(model()->data(model()->index(2, 0)).toLongLong(), 3);
    QCOMPARE(currentRow(), 0);
    QVERIFY(m_services->messages().isEmpty());
}

void TestServerTable::search_data()
{
    // The cases come from the shared test support; each gives the search field's index, the text
    // to type and the grid row, counted from 0, that must become current.
    TestSupport::addSearchCases();
}

void TestServerTable::search()
{
    QFETCH(int, item);
    QFETCH(QString, text);
    QFETCH(int, expected);
    link(m_server->conninfo());
    show();
    form()->cboSearch()->setCurrentIndex(item);
    typeInto(form()->txtSearch(), text);
    QCOMPARE(currentRow(), expected);
    QVERIFY(m_services->messages().isEmpty());
}

void TestServerTable::editsNewRowsAndDeletes()
{
    link(m_server->conninfo());
    show();
    ListSearch::DBGrid* grid = form()->DBGList();
    // The apostrophe would end a text literal early if the value were pasted into the SQL
    // unescaped.
    editCell(*grid, 2, 1, "Zulu O'Hara");
    // Moving to another row sends the edit to the server. The save may still be under way when
    // this returns, hence the wait before the query.
    grid->setCurrentIndex(model()->index(5, 1));
    TestSupport::awaitSave(*grid);
    QCOMPARE(server("SELECT \"Customer Name\" FROM app.customers WHERE \"Customer Id\" = 3"),
             QStringList{"Zulu O'Hara"});

    // Rows 0 to 15 hold the customers, so row 16 is the one for new entries. Once saved it gets
    // key 17, and a fresh entry row below it brings the count to 18.
    editCell(*grid, 16, 1, "Quokka Supplies");
    form()->txtSearch()->setFocus();
    typeInto(form()->txtSearch(), "quo");
    TestSupport::awaitSave(*grid); // the search is answered once the row is saved
    QCOMPARE(currentRow(), 16);
    QCOMPARE(model()->rowCount(), 18);
    QCOMPARE(server("SELECT \"Customer Id\" FROM app.customers WHERE \"Customer Name\" = "
                    "'Quokka Supplies'"),
             QStringList{"17"});

    grid->setFocus();
    grid->selectRow(4);
    // The question is asked while the key press is being handled, so the answer must be waiting
    // before the key is sent.
    m_services->queueAnswer(Platform::Answer::Ok);
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(server("SELECT count(*) FROM app.customers WHERE \"Customer Id\" = 5"),
             QStringList{"0"});
    QCOMPARE(model()->rowCount(), 17);
    QCOMPARE(m_services->messages(), QStringList{"Delete the selected row?"});
}

void TestServerTable::pastesAndUndoes()
{
    link(m_server->conninfo());
    show();
    ListSearch::DBGrid* grid = form()->DBGList();
    const QString names = "SELECT coalesce(\"Customer Name\", '-') FROM app.customers WHERE "
                          "\"Customer Id\" IN (15, 16, 17) ORDER BY \"Customer Id\"";
    // Holds two names only, since key 17 does not exist yet. After the undo the same two must come
    // back, which also proves the added row is gone.
    const QStringList before = server(names);
    // Over the last two rows and one past them, in one transaction on the server.
    QApplication::clipboard()->setText("Paste A\r\nPaste B\r\nPaste C\r\n");
    grid->setFocus();
    // Row 14 is key 15, so the three lines go over keys 15 and 16 and then into the entry row,
    // which becomes key 17.
    grid->setCurrentIndex(model()->index(14, 1));
    QTest::keySequence(grid, QKeySequence::Paste);
    QCOMPARE(server(names), (QStringList{"Paste A", "Paste B", "Paste C"}));
    QCOMPARE(model()->rowCount(), 18);
    QTest::keySequence(grid, QKeySequence::Undo);
    QCOMPARE(server(names), before);
    QCOMPARE(model()->rowCount(), 17);

    // Another client changes a row the block covers: nothing of it is written.
    QCOMPARE(model()->data(model()->index(15, 1)).toString(), QStringLiteral("Whatnot"));
    // Changes key 16 behind the window's back. The check above makes sure the grid still holds the
    // old name, since the paste can only detect a conflict against a stale value.
    m_server->exec("UPDATE app.customers SET \"Customer Name\" = 'Theirs' WHERE \"Customer Id\" "
                   "= 16");
    QTest::keySequence(grid, QKeySequence::Paste);
    // Key 15 comes before the conflict in the block, so its old name shows that the earlier part
    // was not kept. The count of 16 shows the same for the new row.
    QCOMPARE(server(names).mid(0, 2), (QStringList{before.at(0), "Theirs"}));
    QCOMPARE(server("SELECT count(*) FROM app.customers"), QStringList{"16"});
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("Another user changed row 16"),
             qPrintable(m_services->messages().at(0)));
}

// The setup column is SQL to run on the server, except for the word "down", which cannotBeShown()
// turns into a connection that fails. The words column is a part of the message the user must get.
void TestServerTable::cannotBeShown_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("words");
    QTest::newRow("a field missing") << "ALTER TABLE app.customers DROP COLUMN \"Fax\""
                                     << "has no field 'Fax'";
    QTest::newRow("no such table") << "DROP TABLE app.customers"
                                   << "has no table 'app.customers'";
    QTest::newRow("no whole-number key")
        << "ALTER TABLE app.customers DROP CONSTRAINT customers_pkey"
        << "no primary key";
    // The view takes the table's name and has all its columns, so only its kind can be the ground
    // for refusing it.
    QTest::newRow("a view") << "ALTER TABLE app.customers RENAME TO c2; CREATE VIEW "
                               "app.customers AS SELECT * FROM app.c2"
                            << "is a view";
    QTest::newRow("server down") << "down"
                                 << "cannot be reached";
    QTest::newRow("no read permission") << "REVOKE SELECT ON app.customers FROM reader"
                                        << "does not let this user read";
}

void TestServerTable::cannotBeShown()
{
    QFETCH(QString, setup);
    QFETCH(QString, words);
    // The letters of the server's field names do not matter.
    m_server->exec("ALTER TABLE app.customers RENAME \"Addr1\" TO \"ADDR1\"");
    // The role is picked from the setup text: the case that revokes a right from reader must also
    // connect as reader, because the others connect as postgres.
    QString connection = m_server->conninfo(setup.contains("reader") ? "reader" : "postgres");
    if (setup == "down") {
        // Points at a socket directory that does not exist, so connecting fails while the suite's
        // own server keeps running for the next case.
        connection = QStringLiteral("host=%1/nowhere dbname=postgres").arg(m_server->socketDir());
    } else {
        m_server->exec(setup);
    }
    link(connection);
    QElapsedTimer clock;
    clock.start();
    TestSupport::showListSearch(*m_frame->area);
    // The load must give up within 15 seconds, also when no server answers.
    QVERIFY(clock.elapsed() < 15000);
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("fDbEdit - Form_Load()") &&
                 m_services->messages().at(0).contains(words),
             qPrintable(m_services->messages().at(0)));
    // A window that failed to load must not be left behind in the MDI area.
    QVERIFY(!m_frame->area->findChild<fDbEdit*>());
    QCOMPARE(m_frame->status.last(), QStringLiteral("Ready"));
}

void TestServerTable::readOnlyRole()
{
    link(m_server->conninfo("reader"));
    show();
    QVERIFY(form()->readOnly());
    QCOMPARE(model()->rowCount(), 16); // no row for new entries
    // Searching has to work as usual in a read-only window; only the typing into the grid below is
    // refused, with a single message.
    typeInto(form()->txtSearch(), "br");
    QCOMPARE(currentRow(), 7);
    form()->DBGList()->setFocus();
    typeInto(form()->DBGList(), "x");
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("lets this user only read the table "
                                                   "'app.customers'"),
             qPrintable(m_services->messages().at(0)));
}

void TestServerTable::readOnlySession_data()
{
    QTest::addColumn<bool>("trigger");
    QTest::newRow("without the trigger") << false;
    QTest::newRow("with the trigger") << true;
}

void TestServerTable::readOnlySession()
{
    QFETCH(bool, trigger);
    // Every right on the table, in a session the server keeps read-only (as on a standby).
    m_server->exec("DROP ROLE IF EXISTS clerk_ro; CREATE ROLE clerk_ro LOGIN; ALTER ROLE clerk_ro "
                   "SET default_transaction_read_only = on; GRANT USAGE ON SCHEMA app TO clerk_ro; "
                   "GRANT ALL ON "
                   "app.customers TO "
                   "clerk_ro");
    if (trigger) {
        // The trigger is installed over a connection of the owner, as clerk_ro's sessions cannot
        // write. The connection closes at the end of this block, before the window opens.
        Engine::Server::Connection owner(m_server->conninfo());
        Engine::Server::installTrigger(owner,
                                       *Engine::Server::describeTable(owner, "app.customers"));
    }
    link(m_server->conninfo("clerk_ro"));
    show();
    QVERIFY(form()->readOnly());
    typeInto(form()->txtSearch(), "br");
    QCOMPARE(currentRow(), 7);
    form()->DBGList()->setFocus();
    typeInto(form()->DBGList(), "x");
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("keeps this session read-only"),
             qPrintable(m_services->messages().at(0)));
    QCOMPARE(server("SELECT count(*) FROM app.customers WHERE \"Customer Name\" LIKE 'x%'"),
             QStringList{"0"});
}

void TestServerTable::passwordRole_data()
{
    QTest::addColumn<QString>("means");
    QTest::newRow("password file") << "file";
    QTest::newRow("asked for this run") << "asked";
    QTest::newRow("asking cancelled") << "cancelled";
}

void TestServerTable::passwordRole()
{
    QFETCH(QString, means);
    // Each case is a fresh run as far as passwords go: a database of its own.
    const QString database = "db_" + means;
    // PostgreSQL runs neither DROP DATABASE nor CREATE DATABASE inside a transaction, and several
    // statements sent as one string count as one, so each has its own call.
    m_server->exec("DROP DATABASE IF EXISTS " + database);
    m_server->exec("CREATE DATABASE " + database + " OWNER keeper");
    m_server->exec("CREATE TABLE c (\"Customer Id\" int PRIMARY KEY, \"Customer Name\" text, "
                   "\"Contact details\" text, addr1 text, addr2 text, addr3 text, addr4 text, "
                   "telephone text, fax text); ALTER TABLE c OWNER TO keeper; INSERT INTO c "
                   "VALUES (1, 'Kept', 'k', '', '', '', '', '', '')",
                   database);
    const QString passFile = m_sandbox->path("pgpass");
    // Clears a password file set outside the test, which could otherwise supply an answer in the
    // cases that must ask.
    qunsetenv("PGPASSFILE");
    if (means == "file") {
        // The fields are host, port, database, user and password. For a Unix socket the host field
        // is the socket directory.
        TestSupport::writeFile(passFile, QStringLiteral("%1:5432:%2:keeper:Secret-42\n")
                                             .arg(m_server->socketDir(), database)
                                             .toUtf8());
        // On Unix libpq ignores a password file that the group or others may read.
        QFile::setPermissions(passFile, QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", passFile.toUtf8());
    } else if (means == "asked") {
        // The first answer is refused by the server, so the question has to come a second time;
        // that is why two calls are expected below.
        m_services->queuePassword("wrong");
        m_services->queuePassword("Secret-42");
    }
    link(m_server->conninfo("keeper", database), "c");
    m_form = TestSupport::showListSearch(*m_frame->area);
    qunsetenv("PGPASSFILE");
    const QList<Platform::ScriptedServices::Call> asked = m_services->calls("password");
    // Nothing was queued for this case, so the question ends without a password. It must not be
    // repeated, and no window may be left.
    if (means == "cancelled") {
        QVERIFY(!m_form);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(m_services->messages().size(), 1);
        QVERIFY(m_services->messages().at(0).contains("No password was given"));
        return;
    }
    QVERIFY2(m_form, qPrintable(m_services->messages().join("\n")));
    QCOMPARE(model()->data(model()->index(0, 1)).toString(), QStringLiteral("Kept"));
    QCOMPARE(asked.size(), means == "asked" ? 2 : 0);
    for (const auto& call : asked) {
        QVERIFY(!call.text.contains("Secret"));
    }
    // Nothing of the password reaches the file, the settings or the log.
    for (const QString& name : QDir(m_sandbox->path()).entryList(QDir::Files)) {
        // pgpass is exempt because the test itself wrote the password there.
        QVERIFY2(!TestSupport::readFile(m_sandbox->path(name)).contains("Secret-42") ||
                     name == "pgpass",
                 qPrintable(name));
    }
    if (means == "asked") {
        // Asked once a run: a second window needs no second question.
        Platform::Forms::unload(m_form);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        show();
        // Still the two calls from the first opening: no further password is queued, so the second
        // window opens with the one already given.
        QCOMPARE(m_services->calls("password").size(), 2);
    }
}

void TestServerTable::connectionLostMidEdit_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("kept and saved once the server is back") << true;
    QTest::newRow("discarded") << false;
}

void TestServerTable::connectionLostMidEdit()
{
    QFETCH(bool, keep);
    link(m_server->conninfo());
    show();
    ListSearch::DBGrid* grid = form()->DBGList();
    editCell(*grid, 2, 1, "Typed while the server went");
    // Return closes the cell editor but the row stays unsaved, so the server goes away with a
    // change still pending.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!grid->editing());
    QVERIFY(m_server->stop());

    // Ok goes back to the row and keeps the text; Cancel drops the change and lets the move to row
    // 6 go ahead. The checks on the current row and on the cell follow from this.
    m_services->queueAnswer(keep ? Platform::Answer::Ok : Platform::Answer::Cancel);
    QElapsedTimer clock;
    clock.start();
    grid->setCurrentIndex(model()->index(6, 1));
    // Trying to save to a stopped server must not hold the GUI thread without limit.
    QVERIFY(clock.elapsed() < 15000);
    TestSupport::awaitSave(*grid); // the save waits apart for the server to come back
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("cannot be reached") ||
                 m_services->messages().at(0).contains("was lost"),
             qPrintable(m_services->messages().at(0)));
    QCOMPARE(currentRow(), keep ? 2 : 6);
    QCOMPARE(model()->data(model()->index(2, 1)).toString(),
             keep ? QStringLiteral("Typed while the server went") : QStringLiteral("Alpha"));

    QVERIFY(m_server->start());
    // Leaving the row again starts a new save if the text was kept. After a discard there is
    // nothing to write, and the table still says Alpha. Neither case may add a second message.
    grid->setCurrentIndex(model()->index(7, 1));
    TestSupport::awaitSave(*grid);
    QCOMPARE(m_services->messages().size(), 1);
    QCOMPARE(server("SELECT \"Customer Name\" FROM app.customers WHERE \"Customer Id\" = 3"),
             QStringList{keep ? "Typed while the server went" : "Alpha"});
}

void TestServerTable::tableDropped()
{
    link(m_server->conninfo());
    show();
    // The rows on the screen were read before the table went.
    QCOMPARE(model()->data(model()->index(1, 2)).toString(), QStringLiteral("Empty"));
    m_server->exec("DROP TABLE app.customers");
    editCell(*form()->DBGList(), 1, 1, "Lost cause");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!form()->DBGList()->editing());
    m_services->queueAnswer(Platform::Answer::Ok); // back to the row: what was typed stays
    // Leaving the row starts the save, and that is when the missing table is noticed.
    form()->DBGList()->setCurrentIndex(model()->index(4, 1));
    TestSupport::awaitSave(*form()->DBGList());
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("no longer has the table"),
             qPrintable(m_services->messages().at(0)));
    QCOMPARE(model()->data(model()->index(1, 1)).toString(), QStringLiteral("Lost cause"));
}

// Edit, Open Table on a linked server table: listed as one, every column shown in table order,
// searched and changed on the server.
void TestServerTable::anyServerTableWithEveryColumn()
{
    // These columns have nothing in common with the customers table, and "due date" works only if
    // its name is quoted in the SQL.
    m_server->exec("CREATE TABLE app.orders (id integer PRIMARY KEY, item text, qty integer, "
                   "\"due date\" date); INSERT INTO app.orders VALUES (1, 'bolt', 5, "
                   "'2027-01-02'), (2, 'nut', 7, NULL), (3, 'washer', 1, NULL)");
    Links::add(Globals::gsDbase,
               {QStringLiteral("Orders"), m_server->conninfo(), QStringLiteral("app.orders")});
    const std::vector<Engine::TableEntry> tables = Engine::listTables(Globals::gsDbase);
    QVERIFY(std::any_of(tables.begin(), tables.end(), [](const Engine::TableEntry& entry) {
        return entry.name == QLatin1String("Orders") &&
               entry.kind == Engine::TableEntry::Kind::Linked;
    }));

    QVERIFY(ListSearch::showTableWindow(*m_frame->area, QStringLiteral("Orders")));
    QTRY_VERIFY(!ListSearch::listSearchWindowOpening()); // a server table opens on a job
    m_form = qobject_cast<fDbEdit*>(m_frame->area->activeSubWindow()->widget());
    QVERIFY(m_form);
    QStringList items;
    for (int i = 0; i < form()->cboSearch()->count(); ++i) {
        items.append(form()->cboSearch()->itemText(i));
    }
    // The fields come in the order of the table's definition, not sorted, and the key is offered
    // as well.
    QCOMPARE(items, (QStringList{"id", "item", "qty", "due date"}));
    QCOMPARE(model()->rowCount(), 4); // three rows and the row for new entries
    // Index 1 is "item", so "wa" leads to washer, the third row.
    form()->cboSearch()->setCurrentIndex(1);
    typeInto(form()->txtSearch(), QStringLiteral("wa"));
    QTRY_COMPARE(currentRow(), 2);
    // Row 1 is the order with id 2, and column 2 is qty, which goes from 7 to 70.
    editCell(*form()->DBGList(), 1, 2, QStringLiteral("70"));
    // Saves without leaving the row. It must report success before the server is asked for the new
    // value.
    QVERIFY(form()->commitPendingWork());
    QCOMPARE(server("SELECT qty FROM app.orders WHERE id = 2"), QStringList{"70"});
    QCOMPARE(m_services->messages(), QStringList());
}

QTEST_MAIN(TestServerTable)
#include "tst_servertable.moc"
