// Many users on one server table, against a real PostgreSQL server that the suite starts itself:
// another client's inserts, updates and deletes appear in the open window (at once through the
// live-view trigger, or by the check of the rows in view without it), and two clients editing
// the same row meet the same conflict message and choices as on a file.
#include "ListSearchSupport.h"
#include "PgServer.h"
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "engine/server/Connection.h"
#include "engine/server/Links.h"
#include "engine/server/ServerSource.h"
#include "engine/server/ServerTable.h"
#include "engine/server/Trigger.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QTest>

using TestSupport::editCell;

// Each test works through an open window while m_server plays the other client with plain SQL.
// init() gives five customers with ids 1 to 5, so a row's index in the grid is its id less one
// until a row is deleted, and the grid has one more row at its end for new entries. A test that
// wants the trigger installs it before show(), since the window reports on opening whether there
// is one.
class TestLiveView : public TestSupport::WindowSuite
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void othersChangesAppear_data();
    void othersChangesAppear();
    void conflictingEdit_data();
    void conflictingEdit();
    void editedRowDeletedElsewhere_data();
    void editedRowDeletedElsewhere();
    void ownChangesAreNotTakenTwice();

private:
    void installTrigger();
    void show();
    // Asked afresh on each use, as m_form is a QPointer and turns null once the window is
    // destroyed.
    fDbEdit* form() const { return TestSupport::openForm(m_form); }
    QAbstractItemModel* model() const { return form()->DBGList()->model(); }
    // Reads what the grid's model gives out, while server() asks the database itself. Column 1
    // holds the customer name.
    QString shown(int row, int column = 1) const
    {
        return model()->data(model()->index(row, column)).toString();
    }
    QStringList server(const QString& sql) const { return m_server->query(sql); }

    // One server serves the whole suite: QtTest calls initTestCase() once, but init() before each
    // data row.
    std::unique_ptr<PgServer> m_server;
    QPointer<fDbEdit> m_form;
};

void TestLiveView::initTestCase()
{
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->running(), qPrintable(m_server->error()));
}

void TestLiveView::init()
{
    beginWindows("FRONT.MDB");
    TestSupport::makeCustomersDb(Globals::gsDbase);
    // The old schema takes its table and a trigger on it away, so each data row starts without a
    // trigger and with the ids counted from 1 again.
    m_server->exec("DROP SCHEMA IF EXISTS app CASCADE; CREATE SCHEMA app");
    m_server->makeCustomers("app.customers",
                            {{"Alpha"}, {"Bravo"}, {"Charlie"}, {"Delta"}, {"Echo"}});
    Engine::Links::add(Globals::gsDbase, {"Customers", m_server->conninfo(), "app.customers"});
}

void TestLiveView::cleanup()
{
    endWindows(m_form);
}

// The table's description is dereferenced at once, so app.customers must exist by now; init() has
// made it.
void TestLiveView::installTrigger()
{
    Engine::Server::Connection owner(m_server->conninfo());
    Engine::Server::installTrigger(owner, *Engine::Server::describeTable(owner, "app.customers"));
}

// Opens the window and waits until it is ready for keys: focus may come only after the event loop
// has run, hence the retrying check. Alpha in row 0 shows that the server's rows are there.
void TestLiveView::show()
{
    m_form = TestSupport::showListSearch(*m_frame->area);
    QVERIFY2(m_form, qPrintable(m_services->messages().join("\n")));
    QTRY_VERIFY(form()->txtSearch()->hasFocus());
    QCOMPARE(shown(0), QStringLiteral("Alpha"));
}

void TestLiveView::othersChangesAppear_data()
{
    QTest::addColumn<bool>("trigger");
    QTest::addColumn<int>("withinMs");
    QTest::newRow("live-view trigger") << true << 3000;
    // A change made just after one check is found only by the next, nearly a whole pollMs later;
    // the 3,000 ms on top leave room for the reading.
    QTest::newRow("rows in view checked") << false << Engine::Server::ServerSource::pollMs + 3000;
}

void TestLiveView::othersChangesAppear()
{
    QFETCH(bool, trigger);
    QFETCH(int, withinMs);
    if (trigger) {
        installTrigger();
    }
    show();
    const QStringList status = m_frame->status;
    // Checked both ways: the status must mention the missing trigger when there is none, and must
    // not when it is installed.
    QCOMPARE(status.last().contains("no live-view trigger"), !trigger);

    m_server->exec("UPDATE app.customers SET \"Customer Name\" = 'Bravissimo' WHERE \"Customer "
                   "Id\" = 2");
    QTRY_COMPARE_WITH_TIMEOUT(shown(1), QStringLiteral("Bravissimo"), withinMs);

    m_server->exec("INSERT INTO app.customers (\"Customer Name\") VALUES ('Foxtrot')");
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 7, withinMs); // and the row for new entries
    QCOMPARE(shown(5), QStringLiteral("Foxtrot"));

    // Six customers and the entry row made 7. Without Charlie it is 6, and Delta moves up from row
    // 3 to row 2.
    m_server->exec("DELETE FROM app.customers WHERE \"Customer Id\" = 3");
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 6, withinMs);
    QCOMPARE(shown(2), QStringLiteral("Delta"));
    // The search knows the rows as they are now.
    TestSupport::typeInto(form()->txtSearch(), "fox");
    // The names are now Alpha, Bravissimo, Delta, Echo, Foxtrot, so "fox" must land on row 4; a
    // search still counting Charlie would give 5.
    QCOMPARE(form()->DBGList()->currentIndex().row(), 4);
    QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join("\n")));
}

// stored is what the server must hold for id 3 afterwards, and back tells whether the cursor must
// return to the edited row. Going back writes nothing: the server keeps "Theirs" while the cell
// still shows "Mine".
void TestLiveView::conflictingEdit_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("back");
    QTest::newRow("save mine") << "Save mine"
                               << "Mine" << false;
    QTest::newRow("take theirs") << "Take theirs"
                                 << "Theirs" << false;
    QTest::newRow("go back") << "Go back"
                             << "Theirs" << true;
}

void TestLiveView::conflictingEdit()
{
    QFETCH(QString, choice);
    QFETCH(QString, stored);
    QFETCH(bool, back);
    installTrigger();
    show();
    ListSearch::DBGrid* grid = form()->DBGList();
    editCell(*grid, 2, 1, "Mine");
    grid->flushEditor();
    // The other client saves first; the window's save comes before it has looked.
    m_server->exec(
        "UPDATE app.customers SET \"Customer Name\" = 'Theirs' WHERE \"Customer Id\" = 3");
    // The answer has to be waiting before the current row changes, because leaving the edited row
    // starts the save and the save asks the question.
    m_services->queueChoice(choice);
    grid->setCurrentIndex(model()->index(4, 1));
    TestSupport::awaitSave(*grid);
    const QList<Platform::ScriptedServices::Call> asked = m_services->calls("choose");
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.at(0).text.contains("Customer Name: now \"Theirs\"") &&
                 asked.at(0).text.contains("\"Mine\" typed here"),
             qPrintable(asked.at(0).text));
    QCOMPARE(asked.at(0).buttons, (QStringList{"Save mine", "Take theirs", "Go back"}));
    // Enter and Esc keep both users' values: back to the row with what was typed.
    QCOMPARE(asked.at(0).defaultButton, QStringLiteral("Go back"));
    QCOMPARE(asked.at(0).escapeButton, QStringLiteral("Go back"));
    QCOMPARE(server("SELECT \"Customer Name\" FROM app.customers WHERE \"Customer Id\" = 3"),
             QStringList{stored});
    // Row 4 is where the user was heading; only "Go back" gives that up and returns to row 2.
    QCOMPARE(grid->currentIndex().row(), back ? 2 : 4);
    QCOMPARE(shown(2), back ? QStringLiteral("Mine") : stored);
}

void TestLiveView::editedRowDeletedElsewhere_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("add as new row")
        << "Add as new row" << QStringList{"Alpha", "Bravo", "Delta", "Echo", "Typed"};
    QTest::newRow("discard") << "Discard" << QStringList{"Alpha", "Bravo", "Delta", "Echo"};
}

// No trigger is installed here, so no notification tells the window of the delete before the typed
// value is to be saved.
void TestLiveView::editedRowDeletedElsewhere()
{
    QFETCH(QString, choice);
    QFETCH(QStringList, names);
    show();
    ListSearch::DBGrid* grid = form()->DBGList();
    editCell(*grid, 2, 1, "Typed");
    grid->flushEditor();
    m_server->exec("DELETE FROM app.customers WHERE \"Customer Id\" = 3");
    m_services->queueChoice(choice);
    grid->setCurrentIndex(model()->index(0, 1));
    TestSupport::awaitSave(*grid);
    const QList<Platform::ScriptedServices::Call> asked = m_services->calls("choose");
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.at(0).text.contains("deleted the row you were editing"),
             qPrintable(asked.at(0).text));
    // The list is in id order. "Typed" at its end means that the row was added under a new id
    // above 5; under its old id 3 it would stand before Delta.
    QCOMPARE(server("SELECT \"Customer Name\" FROM app.customers ORDER BY \"Customer Id\""), names);
    // One more than the names, for the entry row: 6 after adding, 5 after discarding.
    QTRY_COMPARE(model()->rowCount(), names.size() + 1);
    QCOMPARE(shown(static_cast<int>(names.size()) - 1), names.last());
}

// The trigger fires for the window's own saves as well. Were they taken for another client's, the
// new row could appear twice or an edit could meet a conflict with itself.
void TestLiveView::ownChangesAreNotTakenTwice()
{
    installTrigger();
    show();
    ListSearch::DBGrid* grid = form()->DBGList();
    editCell(*grid, 5, 1, "Golf"); // the row for new entries
    grid->setCurrentIndex(model()->index(0, 1));
    // Leaving the entry row starts the insert; the next edit waits until the server has the sixth
    // customer.
    QTRY_COMPARE(server("SELECT count(*) FROM app.customers"), QStringList{"6"});
    editCell(*grid, 1, 1, "Bravo Two");
    grid->setCurrentIndex(model()->index(3, 1));
    // The window's own notifications come back to nobody: the rows stay as they are.
    QTest::qWait(1000);
    // Six customers and the entry row; Golf taken in a second time would make 8.
    QCOMPARE(model()->rowCount(), 7);
    QCOMPARE(shown(5), QStringLiteral("Golf"));
    QCOMPARE(shown(1), QStringLiteral("Bravo Two"));
    QVERIFY(m_services->calls("choose").isEmpty());
    QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join("\n")));
}

QTEST_MAIN(TestLiveView)
#include "tst_liveview.moc"
