// The list-search window end to end: the real widgets on the offscreen platform over real
// database files, message boxes answered by the scripted stand-in.
#include "ListSearchSupport.h"
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "base/Twips.h"
#include "core/Frame.h"
#include "core/Globals.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/ValueViewer.h"
#include "listsearch/fDbEdit.h"
#include "platform/CommonDialog.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>

using TestSupport::editCell;
using TestSupport::execSql;
using TestSupport::querySql;
using TestSupport::typeInto;

namespace {

// Sixteen customers. Grid row r shows rowid r + 1 (row 2 is rowid 3) and row 16 is the row for new
// entries. The tests below rely on these numbers, so a change to the fixture moves them.
const QList<QStringList>& fixtureRows = TestSupport::awkwardCustomers();

// More rows than the grid reads at first.
QList<QStringList> manyRows()
{
    // A copy, because the shared fixture must stay as it is for the other tests. The fixture rows
    // come first and keep their grid positions, which gives 416 rows in all.
    QList<QStringList> many = fixtureRows;
    for (int i = 0; i < 400; ++i) {
        many.append({QStringLiteral("Filler %1").arg(i)});
    }
    return many;
}

// Whether a widget has been painted since this was installed on it.
class PaintSeen : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        painted = painted || event->type() == QEvent::Paint;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestFDbEdit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensOnTheTable();
    void search_data();
    void search();
    void typingSearchesEveryPrefix();
    void columnChoiceMovesNothing();
    void searchMeetsAnotherUnicodeForm();
    void focusSelectsTheText();
    void editsAreSearchedByTheirNewValues();
    void escUndoesTheRow();
    void newRowIsAddedAndFound();
    void deleteSelectedRows_data();
    void deleteSelectedRows();
    void pendingEditIsSavedOnClose();
    void failedSaveLetsTheUserChoose();
    void leavingARowThatCannotBeSaved();
    void databaseDeletedWhileOpen();
    void rowHeightChangesEveryRow();
    void rowSelectorsFollowADeleteAndItsUndo();
    void oneWindowAtMost();
    void emptyTable();
    void cannotBeShown_data();
    void cannotBeShown();
    void engineFailureDuringSearch();
    void engineFailureWhileScrolling();
    void fetchFailureWhileAMessageIsUp();
    void layoutFollowsTheSize();
    void readOnlyDiskOpensReadOnly();
    void hugeValueStaysWhole();
    void largeTableOpensAtOnce();
    void newRowWhileKeysLoad();
    void searchBeforeTheCopyIsReadyAnswersTheLatestText();
    void closingWhileTheCopyIsMade();

private:
    void show();
    fDbEdit* form() const { return TestSupport::openForm(m_form); }
    int currentRow() const { return form()->DBGList()->currentIndex().row(); }
    // Types into the search box; a search that waits for the row's save is answered after it.
    void type(const QString& text)
    {
        typeInto(form()->txtSearch(), text);
        TestSupport::awaitSave(*form()->DBGList());
    }
    // Closes the window as the user does: true once it is gone. A save that runs apart, and
    // the question after it, are waited for.
    bool closeForm()
    {
        if (Platform::Forms::unload(m_form)) {
            return true;
        }
        return QTest::qWaitFor([this] { return m_form.isNull() || !m_form->saving(); }, 30000) &&
               QTest::qWaitFor([this] { return m_form.isNull(); }, 100);
    }
    // Adds rows "Row 1" .. "Row n" after the fixture, every fourth key left out: more than a
    // window reads at once.
    void addRows(int n) const
    {
        execSql(Globals::gsDbase,
                QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k "
                               "WHERE i < %1) INSERT INTO Customers (rowid, \"Customer Name\") "
                               "SELECT 100 + i + i / 3, 'Row ' || i FROM k;")
                    .arg(n));
    }

    // The members are declared in the order init() builds them, so if they are destroyed with the
    // object, the frame goes before the services and the sandbox.
    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<Platform::ScriptedServices> m_services;
    std::unique_ptr<TestFrame> m_frame;
    // A QPointer, because a closed window is deleted while the test still runs. It turns null
    // then, and cleanup() and some tests use that to tell whether the window is still there.
    QPointer<fDbEdit> m_form;
};

// The sandbox has to exist first, as the database path lies inside it. The global path is set
// before any window is opened, and a test may still rebuild the file or point the path elsewhere
// before show().
void TestFDbEdit::init()
{
    m_sandbox = std::make_unique<TestSupport::Sandbox>();
    m_services = std::make_unique<Platform::ScriptedServices>();
    m_frame = std::make_unique<TestFrame>();
    Globals::gsDbase = m_sandbox->path("CUSTOMERS.MDB");
    TestSupport::makeCustomersDb(Globals::gsDbase, fixtureRows);
    m_frame->window.show();
    // A widget has the keyboard focus only while its window is active, so the focus checks and the
    // keys sent to the focus widget depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&m_frame->window));
}

void TestFDbEdit::cleanup()
{
    // Null when the test never opened a window, or closed it and let the deletion run.
    if (m_form) {
        m_services->queueAnswer(Platform::Answer::Cancel); // a failed save is discarded
        Platform::Forms::unload(m_form);
        // Deletion of the closed window is left to a posted event. It is delivered by hand here,
        // so that the window is gone before the frame, the services and the sandbox it works with
        // are taken down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The reverse of the order in init(): the widgets go first and the directory with the database
    // files last.
    m_frame.reset();
    m_services.reset();
    m_sandbox.reset();
}

// Opens the window through the program's own entry point and then finds it by its object name
// among the children of the MDI area. Tests of a refused or a very large table call that entry
// point themselves, because the checks here expect a window and may run the event loop.
void TestFDbEdit::show()
{
    ListSearch::showListSearchWindow(*m_frame->area);
    m_form = m_frame->area->findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
    QVERIFY(m_form);
    // The focus may arrive only once events have run, hence the repeated check. After this, typed
    // text goes to the search box.
    QTRY_VERIFY(form()->txtSearch()->hasFocus());
}

void TestFDbEdit::opensOnTheTable()
{
    show();
    QCOMPARE(m_frame->status, (QStringList{"Retrieving ...", "Ready"}));
    auto* sub = qobject_cast<QMdiSubWindow*>(form()->parentWidget());
    QVERIFY(sub && sub->isMaximized());
    QCOMPARE(form()->windowTitle(), QStringLiteral("Example List-Search window"));
    QCOMPARE(form()->property("helpContext").toInt(), 33);
    QVERIFY(Platform::Forms::loaded().contains(m_form.data()));
    for (const char* name :
         {"lblInfo", "lblSearch", "txtSearch", "lblSortBy", "cboSearch", "DBGList", "dtaList"}) {
        QVERIFY2(form()->findChild<QObject*>(QString::fromLatin1(name)), name);
    }
    QVERIFY(form()->findChild<QLabel*>("lblInfo")->text().startsWith(
        "This window uses the grid control to edit and find data rows.  Users can scroll"));

    const QStringList captions{"Customer Name", "Contact details", "Addr1",     "Addr2",
                               "Addr3",         "Addr4",           "Telephone", "Fax"};
    QStringList items;
    for (int i = 0; i < form()->cboSearch()->count(); ++i) {
        items.append(form()->cboSearch()->itemText(i));
    }
    QCOMPARE(items, captions);
    QCOMPARE(form()->sSearchFields(), captions);
    QCOMPARE(form()->cboSearch()->currentIndex(), 0);
    QVERIFY(!form()->cboSearch()->isEditable());

    ListSearch::DBGrid* grid = form()->DBGList();
    QAbstractItemModel* model = grid->model();
    QCOMPARE(model->columnCount(), 9);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Customer Id indeicator"));
    QVERIFY(grid->isColumnHidden(0));
    QCOMPARE(grid->columnWidth(1), Twips::toPixelsX(1544.882));
    QCOMPARE(model->rowCount(), 17); // 16 rows and the row for new entries
    QCOMPARE(model->headerData(16, Qt::Vertical).toString(), QStringLiteral("*"));
    QCOMPARE(currentRow(), 0);
    QVERIFY(!model->headerData(0, Qt::Vertical).toString().isEmpty()); // the current row's mark
    QCOMPARE(model->data(model->index(2, 1)).toString(), QStringLiteral("Alpha"));
}

void TestFDbEdit::search_data()
{
    TestSupport::addSearchCases();
}

// Each case picks a column by its place in the list, types the text and names the grid row that
// must be current afterwards. The wait cursor must be back to depth 0 and no message may have come
// up, whether or not there was a match.
void TestFDbEdit::search()
{
    QFETCH(int, item);
    QFETCH(QString, text);
    QFETCH(int, expected);
    show();
    form()->cboSearch()->setCurrentIndex(item);
    type(text);
    QCOMPARE(currentRow(), expected);
    QCOMPARE(m_services->cursorDepth(), 0);
    QVERIFY(m_services->messages().isEmpty());
}

// The search runs as the text changes, so the row is checked after several stages of one growing
// text: "w" gives row 12, "whatn" row 15, and "whatnx" fits nothing. Clearing the box is a change
// of text too, and starts a search of its own.
void TestFDbEdit::typingSearchesEveryPrefix()
{
    show();
    type("w");
    QCOMPARE(currentRow(), 12);
    type("hatn");
    QCOMPARE(currentRow(), 15);
    type("x"); // no match: the row stays
    QCOMPARE(currentRow(), 15);
    form()->txtSearch()->clear(); // the empty text: the first name that is not null
    QCOMPARE(currentRow(), 1);
}

// A new choice in the list takes effect at the next change of the text. "br" has found row 7 among
// the names; after the switch the row stays, and Backspace then searches the contacts for "b",
// which leads to row 3.
void TestFDbEdit::columnChoiceMovesNothing()
{
    show();
    type("br");
    QCOMPARE(currentRow(), 7);
    form()->cboSearch()->setCurrentIndex(1); // "Contact details"
    QCOMPARE(currentRow(), 7);
    QTest::keyClick(form()->txtSearch(), Qt::Key_Backspace); // "b", now in the contacts
    QCOMPARE(currentRow(), 3);
}

// The two inserted customers get rowids 17 and 18, so they are grid rows 16 and 17. "cr" fits both
// and stops at row 16. The typed accented letter is one character where the stored name has two,
// so row 17 is found only if the two forms are treated as equal.
void TestFDbEdit::searchMeetsAnotherUnicodeForm()
{
    // Stored decomposed (e and a combining acute), typed precomposed.
    execSql(Globals::gsDbase, "INSERT INTO Customers (\"Customer Name\") VALUES ('Crest Ltd'),"
                              " ('Cre' || char(769) || 'pes Suzette')");
    show();
    type(QStringLiteral("cr"));
    QCOMPARE(currentRow(), 16);
    type(QStringLiteral("\u00E9"));
    QCOMPARE(currentRow(), 17);
}

void TestFDbEdit::focusSelectsTheText()
{
    show();
    type("bro");
    QCOMPARE(currentRow(), 7);
    form()->DBGList()->setFocus();
    // The focus has to leave the box and come back by keyboard navigation for this check, as the
    // text is expected to be selected on arrival.
    form()->txtSearch()->setFocus(Qt::BacktabFocusReason);
    QTRY_VERIFY(form()->txtSearch()->hasFocus());
    QTRY_COMPARE(form()->txtSearch()->selectedText(), QStringLiteral("bro"));
    // With the text still unselected the box would hold "broa" or similar, and the row would not
    // move to "Alpha" in row 2.
    type("a"); // replaces the text and searches for that key alone
    QCOMPARE(form()->txtSearch()->text(), QStringLiteral("a"));
    QCOMPARE(currentRow(), 2);
}

// The row keeps its place when its name changes: "Zulu Traders" is found in grid row 2, where
// "Alpha" was, and the database already has the new name under rowid 3.
void TestFDbEdit::editsAreSearchedByTheirNewValues()
{
    show();
    editCell(*form()->DBGList(), 2, 1, "Zulu Traders");
    // The edit is kept when the focus leaves the cell, and saved when the search moves the row.
    form()->txtSearch()->setFocus();
    type("zul");
    QCOMPARE(currentRow(), 2);
    QCOMPARE(querySql(Globals::gsDbase, "SELECT \"Customer Name\" FROM Customers WHERE rowid = 3"),
             QStringList{"Zulu Traders"});
    // The empty text moves to row 1 first. That makes the next check tell the two outcomes apart:
    // an "alp" that still matched the old name would go to row 2, while no match leaves row 1.
    form()->txtSearch()->clear();
    type("alp");
    QCOMPARE(currentRow(), 1); // the old value is gone: the empty text's row stays current
}

// Enter keeps the typed value in the row without writing it to the database, and the row shows the
// pencil mark. Esc in the grid then brings the old value back for the whole row.
void TestFDbEdit::escUndoesTheRow()
{
    show();
    editCell(*form()->DBGList(), 3, 1, "Changed");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!form()->DBGList()->editing()); // the editor closes once events run
    QCOMPARE(form()->DBGList()->model()->headerData(3, Qt::Vertical).toString(),
             QStringLiteral("\u270E")); // the row being edited
    QCOMPARE(form()->DBGList()->model()->data(form()->DBGList()->model()->index(3, 1)).toString(),
             QStringLiteral("Changed"));
    QTest::keyClick(form()->DBGList(), Qt::Key_Escape);
    QCOMPARE(form()->DBGList()->model()->data(form()->DBGList()->model()->index(3, 1)).toString(),
             QStringLiteral("bakery"));
    // Leaving a row is what saves it. After the undo there must be nothing left to save, so the
    // database still has "bakery" under rowid 4.
    form()->DBGList()->setCurrentIndex(form()->DBGList()->model()->index(5, 1));
    QCOMPARE(querySql(Globals::gsDbase, "SELECT \"Customer Name\" FROM Customers WHERE rowid = 4"),
             QStringList{"bakery"});
}

void TestFDbEdit::newRowIsAddedAndFound()
{
    show();
    editCell(*form()->DBGList(), 16, 1, "Quokka Supplies");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // next cell of the new row
    QTRY_COMPARE(form()->DBGList()->currentIndex(), form()->DBGList()->model()->index(16, 2));
    // The first key goes to the grid and opens an editor that already holds it. The remaining text
    // must go to the widget that has the focus by then, or the contact would not read "Q.
    // Contact".
    typeInto(form()->DBGList(), "Q");
    typeInto(QApplication::focusWidget(), ". Contact");
    form()->txtSearch()->setFocus();
    type("quo");
    QCOMPARE(currentRow(), 16);
    QCOMPARE(form()->DBGList()->model()->rowCount(), 18); // a fresh row for new entries
    // Joining the two fields also shows that both were stored, as a null in either would make the
    // whole expression null. The new customer follows the sixteen others and gets rowid 17.
    QCOMPARE(querySql(Globals::gsDbase,
                      "SELECT \"Customer Name\" || '/' || \"Contact details\" FROM Customers"
                      " WHERE rowid = 17"),
             QStringList{"Quokka Supplies/Q. Contact"});
}

void TestFDbEdit::deleteSelectedRows_data()
{
    // The answer is stored as an int, the form in which it is queued. Confirming leaves 16 - 3 =
    // 13 customers, cancelling leaves all 16.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("left");
    QTest::newRow("confirmed") << int(Platform::Answer::Ok) << 13;
    QTest::newRow("cancelled") << int(Platform::Answer::Cancel) << 16;
}

void TestFDbEdit::deleteSelectedRows()
{
    QFETCH(int, answer);
    QFETCH(int, left);
    show();
    ListSearch::DBGrid* grid = form()->DBGList();
    grid->setFocus();
    grid->selectRow(2);
    grid->selectionModel()->select(
        QItemSelection(grid->model()->index(3, 0), grid->model()->index(4, 8)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_services->queueAnswer(answer);
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(m_services->messages(), QStringList{"Delete the 3 selected rows?"});
    QCOMPARE(querySql(Globals::gsDbase, "SELECT count(*) FROM Customers"),
             QStringList{QString::number(left)});
    QCOMPARE(grid->model()->rowCount(), left + 1);
    form()->txtSearch()->setFocus();
    type("o'");
    QCOMPARE(currentRow(), answer == Platform::Answer::Ok ? 2 : 4); // deleted rows are not found
}

void TestFDbEdit::pendingEditIsSavedOnClose()
{
    show();
    editCell(*form()->DBGList(), 2, 2, "Typed, never confirmed");
    QVERIFY(closeForm());
    QCOMPARE(
        querySql(Globals::gsDbase, "SELECT \"Contact details\" FROM Customers WHERE rowid = 3"),
        QStringList{"Typed, never confirmed"});
    QVERIFY(m_services->messages().isEmpty());
}

void TestFDbEdit::failedSaveLetsTheUserChoose()
{
    execSql(
        Globals::gsDbase,
        "CREATE TRIGGER nameless BEFORE INSERT ON Customers WHEN new.\"Customer Name\" IS NULL"
        " BEGIN SELECT RAISE(ABORT, 'NOT NULL constraint failed: Customers.Customer Name'); END;");
    show();
    editCell(*form()->DBGList(), 16, 2, "Contact without a name");
    // Go back: the window stays, with what was typed.
    m_services->queueAnswer(Platform::Answer::Ok);
    QVERIFY(!closeForm());
    QVERIFY(m_form);
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("\"Customer Name\" must have a value"),
             qPrintable(m_services->messages().at(0)));
    QCOMPARE(currentRow(), 16);
    QCOMPARE(form()->DBGList()->model()->data(form()->DBGList()->model()->index(16, 2)).toString(),
             QStringLiteral("Contact without a name"));

    // Discard: the window closes and nothing was added.
    m_services->queueAnswer(Platform::Answer::Cancel);
    QVERIFY(closeForm());
    QCOMPARE(querySql(Globals::gsDbase, "SELECT count(*) FROM Customers"), QStringList{"16"});
}

void TestFDbEdit::leavingARowThatCannotBeSaved()
{
    execSql(Globals::gsDbase, "CREATE UNIQUE INDEX phone ON Customers (Telephone);");
    show();
    ListSearch::DBGrid* grid = form()->DBGList();
    QAbstractItemModel* model = grid->model();
    editCell(*form()->DBGList(), 3, 7,
             model->data(model->index(2, 7)).toString()); // row 2's telephone
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!grid->editing());

    m_services->queueAnswer(Platform::Answer::Ok); // go back to the row
    grid->setCurrentIndex(model->index(8, 1));
    TestSupport::awaitSave(*grid);
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("\"Telephone\" must be unique"),
             qPrintable(m_services->messages().at(0)));
    QCOMPARE(currentRow(), 3);
    QCOMPARE(model->data(model->index(3, 7)), model->data(model->index(2, 7)));

    m_services->queueAnswer(Platform::Answer::Cancel); // discard the edit
    grid->setCurrentIndex(model->index(8, 1));
    TestSupport::awaitSave(*grid);
    QCOMPARE(currentRow(), 8);
    QCOMPARE(model->data(model->index(3, 7)).toString(), QStringLiteral("01632 960004"));
    QVERIFY(Platform::Forms::unload(form()));
    QCOMPARE(m_services->messages().size(), 2);
}

void TestFDbEdit::databaseDeletedWhileOpen()
{
    show();
    ListSearch::DBGrid* grid = form()->DBGList();
    editCell(*grid, 3, 2, "Typed before the file went");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!grid->editing());
    QVERIFY(QFile::remove(Globals::gsDbase));

    m_services->queueAnswer(Platform::Answer::Ok); // go back to the row
    grid->setCurrentIndex(grid->model()->index(8, 1));
    TestSupport::awaitSave(*grid);
    QCOMPARE(m_services->messages().size(), 1);
    const QString message = m_services->messages().at(0);
    QVERIFY2(message.contains("no longer there") && !message.contains("read-only") &&
                 message.contains("go back to the row"),
             qPrintable(message));
    QCOMPARE(currentRow(), 3);
    QCOMPARE(grid->model()->data(grid->model()->index(3, 2)).toString(),
             QStringLiteral("Typed before the file went"));

    // Closing asks again and keeps the window while the user goes back.
    m_services->queueAnswer(Platform::Answer::Ok);
    QVERIFY(!closeForm());
    QCOMPARE(m_services->messages().size(), 2);
    QVERIFY(m_services->messages().at(1).contains("no longer there"));
    QCOMPARE(grid->model()->data(grid->model()->index(3, 2)).toString(),
             QStringLiteral("Typed before the file went"));
    QVERIFY(!QFile::exists(Globals::gsDbase)); // nothing made a new, empty file there
    m_services->queueAnswer(Platform::Answer::Cancel);
    QVERIFY(closeForm());
}

void TestFDbEdit::rowHeightChangesEveryRow()
{
    show();
    QHeaderView* rows = form()->DBGList()->verticalHeader();
    // Row 3 is resized and two other rows are measured, the first and the last customer.
    rows->resizeSection(3, 41);
    QCOMPARE(rows->sectionSize(0), 41);
    QCOMPARE(rows->sectionSize(15), 41);
}

void TestFDbEdit::rowSelectorsFollowADeleteAndItsUndo()
{
    show();
    ListSearch::DBGrid* grid = form()->DBGList();
    QAbstractItemModel* model = grid->model();
    QHeaderView* selectors = grid->verticalHeader();
    selectors->resizeSection(3, 41);
    const int before = model->rowCount();
    const QString third = model->data(model->index(3, 1)).toString();
    const QString sixth = model->data(model->index(6, 1)).toString();
    // What the user sees of every row: one selector each, as high as the rest, the marks of
    // the current row and of the row for new entries where those rows are.
    auto rowsAsShown = [&](int rows, int current) {
        QCOMPARE(model->rowCount(), rows);
        QCOMPARE(selectors->count(), rows);
        QCOMPARE(selectors->length(), rows * 41);
        for (int row = 0; row < rows; ++row) {
            QCOMPARE(grid->rowHeight(row), 41);
            QCOMPARE(grid->rowAt(grid->rowViewportPosition(row) + 20), row);
        }
        QCOMPARE(currentRow(), current);
        QCOMPARE(model->headerData(current, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
        QCOMPARE(model->headerData(rows - 1, Qt::Vertical).toString(), QStringLiteral("*"));
    };

    grid->setFocus();
    grid->setCurrentIndex(model->index(3, 1));
    grid->selectionModel()->select(QItemSelection(model->index(3, 0), model->index(5, 8)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_services->queueAnswer(Platform::Answer::Ok);
    QTest::keyClick(grid, Qt::Key_Delete);
    rowsAsShown(before - 3, 3);
    QCOMPARE(model->data(model->index(3, 1)).toString(), sixth);

    QTest::keySequence(grid, QKeySequence::Undo);
    rowsAsShown(before, currentRow());
    QCOMPARE(model->data(model->index(3, 1)).toString(), third);
    QCOMPARE(model->data(model->index(6, 1)).toString(), sixth);
}

void TestFDbEdit::oneWindowAtMost()
{
    show();
    // A second window takes the place of the active one, so that the next call has something to
    // do: it must bring the existing list-search window to the front and not create another.
    auto* other = new QMdiSubWindow;
    m_frame->area->addSubWindow(other);
    other->show();
    m_frame->area->setActiveSubWindow(other);
    ListSearch::showListSearchWindow(*m_frame->area);
    QCOMPARE(m_frame->area->findChildren<fDbEdit*>().size(), 1);
    QCOMPARE(m_frame->area->activeSubWindow(), form()->parentWidget());
}

void TestFDbEdit::emptyTable()
{
    // Builds the database again, this time without rows, before the window reads it.
    TestSupport::makeCustomersDb(Globals::gsDbase);
    show();
    QAbstractItemModel* model = form()->DBGList()->model();
    QCOMPARE(model->rowCount(), 1); // the row for new entries alone
    QVERIFY(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
    QCOMPARE(form()->cboSearch()->count(), 8);
    // Nothing can match, so the row for new entries stays current, and a search without a result
    // is no reason for a message.
    type("a");
    QCOMPARE(currentRow(), 0);
    QVERIFY(m_services->messages().isEmpty());
}

void TestFDbEdit::cannotBeShown_data()
{
    // A key word that cannotBeShown() uses to spoil the database before the window is opened.
    // "held" has no branch of its own there and is taken by the last one.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("words");
    QTest::newRow("no Customers table") << "notable"
                                        << "has no table 'Customers'";
    QTest::newRow("a field missing") << "nofax"
                                     << "has no field 'Fax'";
    QTest::newRow("not a database") << "text"
                                    << "is not a database";
    QTest::newRow("held exclusively by another program") << "held"
                                                         << "opened exclusively";
    QTest::newRow("a table without row ids") << "norowid"
                                             << "has no row ids";
}

// The window must fail while loading and leave no trace: one message that names the routine and
// the cause, no subwindow, no form in the list of loaded forms, and the status text back at
// "Ready". As m_form stays null, cleanup() has no window to close.
void TestFDbEdit::cannotBeShown()
{
    QFETCH(QString, setup);
    QFETCH(QString, words);
    const QString path = Globals::gsDbase;
    std::unique_ptr<TestSupport::Holder> holder;
    if (setup == "notable") {
        QFile::remove(path);
        execSql(path, "CREATE TABLE Other (x);");
    } else if (setup == "nofax") {
        execSql(path, "ALTER TABLE Customers DROP COLUMN Fax;");
    } else if (setup == "norowid") {
        QFile::remove(path);
        // The table has the eight fields and a row, so the missing row ids are the one thing that
        // can be refused.
        execSql(path, "CREATE TABLE Customers (\"Customer Id\" INTEGER PRIMARY KEY, "
                      "\"Customer Name\", \"Contact details\", Addr1, Addr2, Addr3, Addr4, "
                      "Telephone, Fax) WITHOUT ROWID; INSERT INTO Customers "
                      "(\"Customer Id\", \"Customer Name\") VALUES (1, 'Amber');");
    } else if (setup == "text") {
        TestSupport::writeFile(path, "plain text\n");
    } else {
        // Declared outside the branches, so that the holder lives until the test ends and still
        // has the database when the window tries to open it.
        holder = std::make_unique<TestSupport::Holder>(path, true);
        QVERIFY(holder->started());
    }
    const qsizetype loaded = Platform::Forms::count();
    ListSearch::showListSearchWindow(*m_frame->area);
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("fDbEdit - Form_Load()") &&
                 m_services->messages().at(0).contains(words),
             qPrintable(m_services->messages().at(0)));
    QVERIFY(m_frame->area->subWindowList().isEmpty());
    QVERIFY(!m_frame->area->findChild<fDbEdit*>());
    QCOMPARE(Platform::Forms::count(), loaded);
    QCOMPARE(m_frame->status.last(), QStringLiteral("Ready"));
}

void TestFDbEdit::engineFailureDuringSearch()
{
    show();
    // The window has read its first rows and goes on showing them. What fails is the next access
    // to the table, so the test needs a column whose values have not been read.
    execSql(Globals::gsDbase, "DROP TABLE Customers;");
    form()->cboSearch()->setCurrentIndex(1); // a column not read yet
    type("z");
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY(m_services->messages().at(0).contains("fDbEdit - txtSearch_Change()"));
    QCOMPARE(m_services->cursorDepth(), 0);
    // The wait cursor was set during the search and, as depth 0 shows, taken back although the
    // search failed.
    QVERIFY(m_services->maxCursorDepth() > 0);
    QCOMPARE(currentRow(), 0);
}

void TestFDbEdit::engineFailureWhileScrolling()
{
    // With 416 rows the last ones are not yet read when the window opens. The sixteen of the
    // fixture might all be there already, and scrolling would then not touch the database.
    TestSupport::makeCustomersDb(Globals::gsDbase, manyRows());
    show();
    execSql(Globals::gsDbase, "DROP TABLE Customers;");
    form()->DBGList()->scrollToBottom(); // rows not fetched yet
    // Paints at once instead of waiting for a paint event, which makes the grid ask for the
    // missing rows.
    form()->DBGList()->viewport()->repaint();
    QTRY_COMPARE(m_services->messages().size(), 1);
    QVERIFY(m_services->messages().at(0).contains("fDbEdit - DBGList_Fetch()"));
    form()->DBGList()->viewport()->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(m_services->messages().size(), 1); // reported once, not at every paint
}

// At the end, the question about a row that could not be saved is up and its event loop runs;
// the grid repaints rows it cannot read. They show as unavailable, and the failure is reported
// once, after the question, never in a second box on top of it.
void TestFDbEdit::fetchFailureWhileAMessageIsUp()
{
    TestSupport::makeCustomersDb(Globals::gsDbase, manyRows());
    show();
    editCell(*form()->DBGList(), 3, 2, "Changed");
    execSql(Globals::gsDbase, "DROP TABLE Customers;");
    ListSearch::DBGrid* grid = form()->DBGList();
    qsizetype boxesOnTop = -1;
    m_services->setOnMsgBox([&](const Platform::ScriptedServices::Call& question) {
        if (boxesOnTop >= 0 || !question.text.startsWith(
                                   QStringLiteral("The changes to the row could not be saved"))) {
            return;
        }
        boxesOnTop = 0;
        // What moving the mouse over the grid does while the box's own event loop runs.
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        grid->viewport()->repaint();
        QTest::mouseMove(grid->viewport(), grid->viewport()->rect().center());
        QTest::qWait(50);
        grid->viewport()->repaint();
        QCoreApplication::processEvents();
        boxesOnTop = m_services->messages().size() - 1;
    });
    m_services->queueAnswer(Platform::Answer::Ok); // go back to the row
    QVERIFY(!closeForm());
    m_services->setOnMsgBox({});
    QCOMPARE(boxesOnTop, 0);
    QTRY_COMPARE(m_services->messages().size(), 2);
    QVERIFY2(m_services->messages().at(1).contains("fDbEdit - DBGList_Fetch()"),
             qPrintable(m_services->messages().at(1)));
    // The last rows were painted while the box was up.
    const QModelIndex last = grid->model()->index(grid->model()->rowCount() - 2, 2);
    QCOMPARE(grid->model()->data(last, Qt::ToolTipRole).toString(),
             QStringLiteral("This row could not be read."));
    QVERIFY(!grid->model()->flags(last).testFlag(Qt::ItemIsEditable));
    grid->scrollToBottom();
    grid->viewport()->repaint();
    QTest::qWait(50);
    QCOMPARE(m_services->messages().size(), 2); // once
}

void TestFDbEdit::layoutFollowsTheSize()
{
    show();
    // Converts the edges and takes the size as their difference, instead of converting width and
    // height. Rounding then works on the same positions as in a layout that places edges, and the
    // sizes cannot be a pixel off.
    auto px = [](double left, double top, double width, double height) {
        const int l = Twips::toPixelsX(left);
        const int t = Twips::toPixelsY(top);
        return QRect(l, t, Twips::toPixelsX(left + width) - l, Twips::toPixelsY(top + height) - t);
    };
    // Maximised: the table's places, the grid down to 125 twips from the edges.
    QCOMPARE(form()->txtSearch()->geometry(), px(1090, 927.5, 2715, 315));
    QCOMPARE(form()->cboSearch()->geometry(), px(5165, 927.5, 2715, 315));
    const double w = Twips::fromPixelsX(form()->width());
    const double h = Twips::fromPixelsY(form()->height());
    // The left edge at 125 and a width of w - 250 put the right edge at w - 125. The bottom is
    // 1372.5 + h - 1497.5 = h - 125. At the design size of 8550 by 4935 that is 8425 and 4810.
    QCOMPARE(form()->DBGList()->geometry(), px(125, 1372.5, w - 250, h - 1497.5));

    // Restored: the top left corner of the inner area, at its design size.
    auto* sub = qobject_cast<QMdiSubWindow*>(form()->parentWidget());
    sub->showNormal();
    QTRY_COMPARE(form()->size(), QSize(Twips::toPixelsX(8550), Twips::toPixelsY(4935)));
    QCOMPARE(sub->pos(), QPoint(0, 0));
    QCOMPARE(form()->DBGList()->geometry(), px(125, 1372.5, 8550 - 250, 4935 - 1497.5));

    // Too small: everything stays; large enough again: arranged anew.
    const QRect grid = form()->DBGList()->geometry();
    // The subwindow's border and title bar. Resizing applies to the outer window, so they are
    // added to give the form inside the wanted size.
    const QSize frameExtra = sub->size() - form()->size();
    // 7000 twips is too narrow and the grid keeps its place. The next size is lower, 2385 against
    // 4000, but at 7530 wide enough, and the grid is arranged again.
    sub->resize(QSize(Twips::toPixelsX(7000), Twips::toPixelsY(4000)) + frameExtra);
    QTRY_COMPARE(form()->width(), Twips::toPixelsX(7000));
    QCOMPARE(form()->DBGList()->geometry(), grid);
    sub->resize(QSize(Twips::toPixelsX(7530), Twips::toPixelsY(2385)) + frameExtra);
    QTRY_COMPARE(form()->DBGList()->width(), Twips::toPixelsX(7530 - 125) - Twips::toPixelsX(125));
    sub->showMinimized();
    // Minimising shrinks the subwindow too, and must not lead to a new arrangement.
    const QRect small = form()->DBGList()->geometry();
    QCoreApplication::processEvents();
    QCOMPARE(form()->DBGList()->geometry(), small);
}

// A database that can be read but not written opens read-only from the start, in place of
// refusing the first save.
void TestFDbEdit::readOnlyDiskOpensReadOnly()
{
    const TestSupport::SmallDisk disk(m_sandbox->path("disk"), 4);
    if (!disk.mounted()) {
        QSKIP("no small file system can be mounted here");
    }
    // Replaces the path from init(). The database has to be filled before the disk is made
    // read-only, and the window opened after it.
    Globals::gsDbase = m_sandbox->path("disk/CUSTOMERS.MDB");
    TestSupport::makeCustomersDb(Globals::gsDbase, fixtureRows);
    QVERIFY(disk.makeReadOnly());
    show();
    QVERIFY(form()->readOnly());
    QCOMPARE(form()->windowTitle(), QStringLiteral("Example List-Search window (read-only)"));
    QAbstractItemModel* model = form()->DBGList()->model();
    QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
    QCOMPARE(model->data(model->index(2, 1)).toString(), QStringLiteral("Alpha"));
    QVERIFY(m_services->messages().isEmpty());
    // Closed here and not in cleanup(), because the disk object is destroyed when this function
    // returns and the window should no longer have the database open by then.
    Platform::Forms::unload(m_form);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A cell of ten million characters: the grid shows a short beginning of it, so that drawing the
// row costs no more than any other; the editor has the whole value, and saving the row keeps it
// byte for byte, the text and the binary value beside it alike.
void TestFDbEdit::hugeValueStaysWhole()
{
    execSql(Globals::gsDbase,
            "UPDATE Customers SET \"Contact details\" = replace(hex(zeroblob(5000000)), '00', "
            "'ab') || 'END', Addr1 = randomblob(10000000) WHERE rowid = 3;"
            "CREATE TABLE Kept AS SELECT \"Contact details\" AS c, Addr1 AS a FROM Customers "
            "WHERE rowid = 3;");
    show();
    ListSearch::DBGrid* grid = form()->DBGList();
    QAbstractItemModel* model = grid->model();
    const QModelIndex text = model->index(2, 2);
    const QModelIndex blob = model->index(2, 3);
    grid->viewport()->grab(); // painted in a moment, not in half a minute
    const QString shown = model->data(text).toString();
    QVERIFY2(shown.size() <= 1001, qPrintable(QString::number(shown.size())));
    QVERIFY(shown.startsWith(QStringLiteral("ababab")));
    QVERIFY(model->data(blob).toString().size() <= 1001);
    QCOMPARE(model->data(text, Qt::EditRole).toString().size(), 10000003);

    // F2 opens no cell editor, which would lay out ten million characters, but a viewer that
    // shows them a page at a time; the row stays as it was.
    grid->setFocus();
    grid->setCurrentIndex(text);
    QTest::keyClick(grid, Qt::Key_F2);
    QVERIFY(!grid->editing());
    auto* viewer =
        grid->window()->findChild<ListSearch::ValueViewer*>(QStringLiteral("ValueViewer"));
    QVERIFY(viewer != nullptr && viewer->isVisible());
    QCOMPARE(viewer->pages(), (10000003 + ListSearch::ValueViewer::pageSize - 1) /
                                  ListSearch::ValueViewer::pageSize);
    QCOMPARE(viewer->pageText().size(), ListSearch::ValueViewer::pageSize);
    QVERIFY(viewer->pageText().startsWith(QStringLiteral("ababab")));
    viewer->showPage(viewer->pages() - 1);
    QVERIFY(viewer->pageText().endsWith(QStringLiteral("abEND")));
    viewer->close();
    QVERIFY(model->headerData(2, Qt::Vertical).toString() != QStringLiteral("\u270E"));

    // A change elsewhere in the row saves the row, the long values with it.
    editCell(*grid, 2, 1, "Alpha Two");
    QVERIFY(closeForm()); // once the row is saved on its job
    QCOMPARE(querySql(Globals::gsDbase,
                      "SELECT count(*) FROM Customers, Kept WHERE Customers.rowid = 3 AND "
                      "\"Customer Name\" = 'Alpha Two' AND \"Contact details\" = c AND "
                      "Addr1 = a"),
             QStringList{"1"});
    QVERIFY(m_services->messages().isEmpty());
}

void TestFDbEdit::largeTableOpensAtOnce()
{
    const int n = 60000;
    addRows(n);
    const int all = fixtureRows.size() + n;
    ListSearch::showListSearchWindow(*m_frame->area);
    m_form = m_frame->area->findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
    QVERIFY(m_form);
    // The first rows are there before the rest of the keys are read.
    const int shown = form()->DBGList()->model()->rowCount() - 1;
    QVERIFY2(shown > 0 && shown < all, qPrintable(QString::number(shown)));
    QVERIFY(!form()->rowsComplete());
    QCOMPARE(currentRow(), 0);
    QCOMPARE(m_frame->status, (QStringList{"Retrieving ...", "Ready"}));
    // The rest comes in at the end, before the row for new entries, once the first screen has
    // been painted; the current row stays where it is.
    ListSearch::DBGrid* grid = form()->DBGList();
    auto* model = grid->model();
    PaintSeen seen;
    grid->viewport()->installEventFilter(&seen);
    const bool& painted = seen.painted;
    int arrivals = 0;
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [&](const QModelIndex&, int first, int last) {
                QVERIFY(painted);
                QCOMPARE(first, model->rowCount() - 1);
                QVERIFY(last >= first);
                QCOMPARE(currentRow(), 0);
                ++arrivals;
            });
    QTRY_VERIFY(form()->rowsComplete());
    QVERIFY(arrivals > 0);
    QCOMPARE(model->rowCount(), all + 1); // and the row for new entries
    QCOMPARE(grid->verticalHeader()->count(), all + 1);
    QCOMPARE(currentRow(), 0);
    QCOMPARE(model->data(model->index(all - 1, 1)).toString(), QStringLiteral("Row %1").arg(n));
    QCOMPARE(model->headerData(all, Qt::Vertical).toString(), QStringLiteral("*"));
    // The scroll bar reaches the last row and the row for new entries, once the grid is laid
    // out again.
    QScrollBar* bar = grid->verticalScrollBar();
    const auto lastShown = [&] {
        bar->setValue(bar->maximum());
        const int bottom = grid->rowAt(grid->viewport()->height() - 1);
        return bottom < 0 ? model->rowCount() - 1 : bottom;
    };
    QTRY_COMPARE(lastShown(), all);
    QVERIFY(m_services->messages().isEmpty());
}

void TestFDbEdit::newRowWhileKeysLoad()
{
    // A row added before the rest of the keys are in stays last, with the row for new entries
    // after it, once they have come in before it.
    const int n = 60000;
    addRows(n);
    const int all = fixtureRows.size() + n;
    ListSearch::showListSearchWindow(*m_frame->area);
    m_form = m_frame->area->findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
    QVERIFY(m_form);
    ListSearch::DBGrid* grid = form()->DBGList();
    QVERIFY(!form()->rowsComplete());
    const int newRow = grid->model()->rowCount() - 1;
    editCell(*grid, newRow, 1, "Newcomer");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    TestSupport::awaitSave(*grid);
    QTRY_VERIFY(form()->rowsComplete());
    QCOMPARE(querySql(Globals::gsDbase, "SELECT \"Customer Name\" FROM Customers ORDER BY rowid "
                                        "DESC LIMIT 1"),
             QStringList{"Newcomer"});
    auto* model = grid->model();
    QCOMPARE(model->rowCount(), all + 2);
    QCOMPARE(model->data(model->index(all - 1, 1)).toString(), QStringLiteral("Row %1").arg(n));
    QCOMPARE(model->data(model->index(all, 1)).toString(), QStringLiteral("Newcomer"));
    QCOMPARE(model->headerData(all, Qt::Vertical).toString(), QString()); // saved
    QCOMPARE(currentRow(), all + 1);                                      // the row for new entries
    QVERIFY(m_services->messages().isEmpty());
}

void TestFDbEdit::searchBeforeTheCopyIsReadyAnswersTheLatestText()
{
    const int n = 60000;
    addRows(n);
    show();
    form()->cboSearch()->setCurrentIndex(0);
    // Found by no row: only the whole copy can say so, however much of it is made.
    type("Row 59998x");
    // Typed faster than the column is read: the answer waits, and the window does not.
    QVERIFY(form()->searchPending());
    QVERIFY(m_services->cursorDepth() > 0);
    QCOMPARE(currentRow(), 0);
    QTest::keyClick(form()->txtSearch(), Qt::Key_Backspace);
    QTRY_VERIFY(!form()->searchPending());
    QCOMPARE(currentRow(), fixtureRows.size() + 59997); // "Row 59998", not "Row 59998x"
    QCOMPARE(m_services->cursorDepth(), 0);
    type("7");
    QTRY_VERIFY(!form()->searchPending());
    QCOMPARE(currentRow(), fixtureRows.size() + 59997); // no "Row 599987": the row stays
    QVERIFY(m_services->messages().isEmpty());
}

void TestFDbEdit::closingWhileTheCopyIsMade()
{
    addRows(60000);
    show();
    type("Row 4x"); // found by no row: waits for the whole copy
    QVERIFY(form()->searchPending());
    Platform::Forms::unload(m_form);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(!m_form);
    QCOMPARE(m_services->cursorDepth(), 0);
    QVERIFY(m_services->messages().isEmpty());
}

// Provides main() with a QApplication, which the widgets need. The test class is defined in this
// source file, so its moc output has to be included after it.
QTEST_MAIN(TestFDbEdit)

#include "tst_fdbedit.moc"
