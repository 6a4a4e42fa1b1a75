// The list-search window through the real main window, started the way main() starts the
// program, over a stored default database that holds the awkward values. Message boxes and help
// calls go to the scripted stand-in.
#include "ListSearchSupport.h"
#include "ProgramSession.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "base/Twips.h"
#include "core/Globals.h"
#include "core/VelForm.h"
#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"
#include "mainwin/fAbout.h"
#include "mainwin/mdiMain.h"
#include "platform/Forms.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <memory>

using TestSupport::editCell;
using TestSupport::execSql;
using TestSupport::querySql;
using TestSupport::typeInto;

namespace {

// Table order; the row number is the grid's row.
const QList<QStringList> fixtureRows{
    {QString(), "Nobody"},                               // 0: no name at all
    {"Alpha", "A. Person"},                              // 1
    {"bakery", "B. Baker"},                              // 2
    {"O'Brien & Daughters", "M. O'Brien"},               // 3
    {"Starlight Gazers", "S. Gaze"},                     // 4
    {"Star*Light Lamps", "S. Lumen"},                    // 5
    {"\u00C5ngstr\u00F6m Optik", "\u00C5. Lind"},        // 6
    {"\u00E9cole de Cuisine", "\u00C9. Blanc"},          // 7
    {"\u03A3\u03BF\u03C6\u03AF\u03B1", "\u03A3. Nikou"}, // 8
    {"\u0416\u0443\u043A", "\u0416. Petrova"},           // 9
    {"Bakers' Guild", "G. Baker"},                       // 10
};

// The label's whole caption fits its rectangle in the font it shows it with.
bool showsWhole(const QLabel& label)
{
    // The measure is the area inside the label's frame and margins, since text drawn beyond it is
    // cut off even though the widget itself is larger.
    const QRect room = label.contentsRect();
    // The wrap flag has to follow the label's own setting: a wrapping caption measured without it
    // would count as one long line and fail on width, and a single-line one measured with it could
    // pass by breaking where the label doesn't.
    const int flags =
        static_cast<int>(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0);
    // boundingRect() may return a rectangle larger than the one passed in, and that is what shows
    // an overflow. Only sizes are compared below, because the alignment can move the result's
    // origin.
    const QRect needed =
        QFontMetrics(label.font())
            .boundingRect(QRect(0, 0, room.width(), room.height()), flags, label.text());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

// Used twice: init() insists that nothing exists at this path, and noDatabaseAtStart() expects the
// path word for word in the second message.
QString sampleInProgramFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Halvoren.mdb");
}

// The ways the list-search window is closed.
enum class Close
{
    // The main window itself is closed, so success means that the frame is no longer visible; for
    // the other two it means that the form is gone while the frame stays.
    Frame,
    AllChildren,
    CtrlF4
};

} // namespace

// The data tables keep their cells by meta type, so addColumn<Close>() and QFETCH need the enum
// registered. The macro has to stand at global scope, after the unnamed namespace has ended.
Q_DECLARE_METATYPE(Close)

class tst_listsearch_mainwin : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls init() and cleanup() around every data row, not just around every test function,
    // so each row gets its own sandbox, services and program session.
    void init();
    void cleanup();

    void editOpensOneMaximisedWindow();
    void rowsFitTheWindowAtItsStartSize();
    void windowMenuListsTheWindow();
    void typingMovesTheCurrentRow_data();
    void typingMovesTheCurrentRow();
    void f1GivesTheWindowsTopic();
    void pendingEditIsSaved_data();
    void pendingEditIsSaved();
    void failedSaveLetsTheUserGoBack_data();
    void failedSaveLetsTheUserGoBack();
    void heldUpSaveOnClose_data();
    void heldUpSaveOnClose();
    void noDatabaseAtStart();
    void captionsAreShownWhole();
    void windowGrowsWithTheDesktopFont_data();
    void windowGrowsWithTheDesktopFont();

private:
    // Cases for each way the list-search window is closed.
    static void addCloseCases();
    // Closes the window that way; true when it went (the main window, for Close::Frame). With
    // settle, once a save that runs apart is through.
    bool close(Close how, bool settle = true);
    // Not part of init(), because some tests must prepare something first: the desktop font has to
    // be set, or the database left out, before the program comes up.
    void start(bool withDatabase = true);
    void chooseListSearch();
    // Looked up afresh on each call, so it turns null once the window is destroyed. It needs a
    // live frame; callers that may run without one check frame() first.
    fDbEdit* form() const { return m_program.frame()->mdiArea()->findChild<fDbEdit*>(); }
    // Dereferences form(), as currentRow() does, so both may be used only while the list-search
    // window exists.
    QMdiSubWindow* sub() const { return qobject_cast<QMdiSubWindow*>(form()->parentWidget()); }
    int currentRow() const { return form()->DBGList()->currentIndex().row(); }
    // The list-search window is unloaded and, once deferred deletions ran, destroyed.
    bool gone() const
    {
        // The list of loaded forms is asked first: a form still in it has not been unloaded, and
        // the answer is no without running any deletions.
        for (const QWidget* loaded : Platform::Forms::loaded()) {
            if (qobject_cast<const fDbEdit*>(loaded) != nullptr) {
                return false;
            }
        }
        // A deleteLater() otherwise waits for the event loop. Running it here makes the lookup
        // below reliable, but it also destroys the form at once, so a plain pointer to it must not
        // be used after gone().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return form() == nullptr;
    }

    // The session is declared after the sandbox and the services and so is destroyed before them,
    // the same order in which cleanup() takes them down.
    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<Platform::ScriptedServices> m_services;
    TestSupport::ProgramSession m_program;
    // Path of the stored default database, set only by start(true); the tests use it to read the
    // file with their own SQL, past the program.
    QString m_database;
};

void tst_listsearch_mainwin::init()
{
    m_sandbox = std::make_unique<TestSupport::Sandbox>();
    m_services = std::make_unique<Platform::ScriptedServices>();
    // A sample file lying here would be found at start and spoil noDatabaseAtStart(), which
    // expects the report that it is missing. A failure in init() makes QTest skip the test
    // function.
    QVERIFY2(!QFile::exists(sampleInProgramFolder()), qPrintable(sampleInProgramFolder()));
}

void tst_listsearch_mainwin::start(bool withDatabase)
{
    // The database has to be stored before the program starts, because the start is when the
    // program picks up its default database.
    if (withDatabase) {
        m_database = TestSupport::storeDefaultDatabase(*m_sandbox, fixtureRows);
    }
    QVERIFY(m_program.start());
    // The tests send keys and check the keyboard focus, and a widget has focus only while its
    // window is the active one.
    QVERIFY(QTest::qWaitForWindowActive(m_program.frame()));
    if (withDatabase) {
        // Shows that the program opened the sandbox's database and not some other file, and did so
        // without a message; the tests that count messages rely on starting from none.
        QCOMPARE(Globals::gsDbase, m_database);
        QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join('|')));
    }
}

void tst_listsearch_mainwin::cleanup()
{
    // The order of the conditions matters: form() goes through the frame, which is null if the
    // program did not start or has already ended.
    if (m_program.frame() != nullptr && form() != nullptr) {
        m_services->queueAnswer(Platform::Answer::Cancel); // a failed save is discarded
        // A test that failed halfway may leave an edit pending. Unloading the form here, with the
        // answer already queued, keeps a failing save from holding up the end of the program.
        Platform::Forms::unload(form());
    }
    m_program.end();
    m_services.reset();
    m_sandbox.reset();
}

// Edit, "&Example List-Search window ..." from the menu bar, as the user chooses it.
void tst_listsearch_mainwin::chooseListSearch()
{
    auto* menu = m_program.frame()->findChild<QMenu*>(QStringLiteral("mnuEdit"));
    auto* item = m_program.frame()->findChild<QAction*>(QStringLiteral("mnuEditListSearch"));
    QVERIFY(menu != nullptr && item != nullptr);
    // Pins the caption with its ampersand, which marks the access key, and its trailing dots.
    QCOMPARE(item->text(), QStringLiteral("&Example List-Search window ..."));
    m_program.choose(menu->objectName(), item->objectName());
    m_program.giveActivationBack();
}

void tst_listsearch_mainwin::editOpensOneMaximisedWindow()
{
    start();
    chooseListSearch();
    QVERIFY(form() != nullptr);
    QCOMPARE(sub()->mdiArea(), m_program.frame()->mdiArea());
    QVERIFY(sub()->isMaximized());
    QCOMPARE(m_program.frame()->mdiArea()->activeSubWindow(), sub());
    // Focus arrives through the event loop, so it is polled for instead of checked once.
    QTRY_VERIFY(form()->txtSearch()->hasFocus());
    QCOMPARE(m_program.frame()->panelText(2), QStringLiteral("Ready"));
    QCOMPARE(form()->DBGList()->model()->rowCount(), fixtureRows.size() + 1); // and the new row
    QVERIFY(Platform::Forms::loaded().contains(form()));

    // A second choice, with the window minimised and another child in front: the same window
    // comes forward.
    QPointer<fDbEdit> first = form();
    sub()->showMinimized();
    auto* other = m_program.frame()->mdiArea()->addSubWindow(new QWidget);
    other->show();
    m_program.frame()->mdiArea()->setActiveSubWindow(other);
    chooseListSearch();
    QCOMPARE(m_program.frame()->mdiArea()->findChildren<fDbEdit*>().size(), 1);
    // The QPointer becomes null when its form is destroyed. A window that was closed and built
    // again would therefore fail here, although the count above would still be one.
    QCOMPARE(form(), first.data());
    QCOMPARE(m_program.frame()->mdiArea()->activeSubWindow(), sub());
    QVERIFY(!sub()->isMinimized());
    QVERIFY(m_services->messages().isEmpty());
    // The extra child belongs to the MDI area; it is removed here so that cleanup() meets only the
    // program's own windows.
    delete other;
}

void tst_listsearch_mainwin::rowsFitTheWindowAtItsStartSize()
{
    // The main window at its first-start size, the list-search window maximised in it: the rows
    // are one line of text high, so about twice as many show as with the style's header height.
    start();
    chooseListSearch();
    const ListSearch::DBGrid& grid = *form()->DBGList();
    // The viewport leaves out the header and scroll bars, and the integer division drops a row
    // that shows only in part: 330 pixels with rows of 20 give 16, which just passes.
    const int rows = grid.viewport()->height() / grid.rowHeight(0);
    QVERIFY2(rows >= 16, qPrintable(QString::number(rows)));
}

void tst_listsearch_mainwin::windowMenuListsTheWindow()
{
    start();
    auto* menu = m_program.frame()->findChild<QMenu*>(QStringLiteral("mnuWindow"));
    // Collects what stands behind mnuWindowArrange in the menu, which is where the open windows
    // are listed. It reads the menu on each call, so it must be called again after each opening;
    // the actions from an earlier opening may be outdated.
    const auto following = [&] {
        const QList<QAction*> items = menu->actions();
        const auto arrange = std::find_if(items.begin(), items.end(), [](const QAction* item) {
            return item->objectName() == QLatin1String("mnuWindowArrange");
        });
        // Without the Arrange item the result is empty. That alone would satisfy the first check
        // below, but the later ones, which expect one and two entries, would then fail.
        return arrange == items.end() ? QList<QAction*>{}
                                      : QList<QAction*>(arrange + 1, items.end());
    };
    const auto openWindowMenu = [&] { m_program.openMenu(menu->objectName()); };

    openWindowMenu();
    QVERIFY(following().isEmpty());
    menu->close();

    chooseListSearch();
    openWindowMenu();
    QList<QAction*> entries = following();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0)->text(), QStringLiteral("Example List-Search window"));
    // The check mark stands for the active child, so with a single window open its entry is
    // checked.
    QVERIFY(entries.at(0)->isChecked());
    menu->close();

    // With another child active the entry is there, unchecked; choosing it activates the window.
    auto* other = m_program.frame()->mdiArea()->addSubWindow(new QWidget);
    other->setWindowTitle(QStringLiteral("Other"));
    other->show();
    m_program.frame()->mdiArea()->setActiveSubWindow(other);
    openWindowMenu();
    entries = following();
    QCOMPARE(entries.size(), 2);
    QVERIFY(!entries.at(0)->isChecked());
    QVERIFY(entries.at(1)->isChecked());
    // A real click at the entry's place instead of trigger(), so that the popup's own handling,
    // including its closing, is part of the test.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entries.at(0)).center());
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    QCOMPARE(m_program.frame()->mdiArea()->activeSubWindow(), sub());

    // A minimised window comes back as it was before.
    sub()->showMinimized();
    m_program.frame()->mdiArea()->setActiveSubWindow(other);
    openWindowMenu();
    entries = following();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entries.at(0)).center());
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    QCOMPARE(m_program.frame()->mdiArea()->activeSubWindow(), sub());
    QVERIFY(!sub()->isMinimized());
    // Coming back from minimised must lead to the maximised state it had before, not to the normal
    // size.
    QVERIFY(sub()->isMaximized());
    delete other;
}

void tst_listsearch_mainwin::typingMovesTheCurrentRow_data()
{
    QTest::addColumn<QString>("column"); // as cboSearch shows it
    QTest::addColumn<QString>("typed");
    // Index into fixtureRows and grid row at once, both counted from 0.
    QTest::addColumn<int>("row"); // -1: where it was

    QTest::newRow("apostrophe") << "Customer Name"
                                << "O'B" << 3;
    // "bakery" in row 2 agrees as far as "baker"; the s and the apostrophe lead on to "Bakers'
    // Guild" in row 10.
    QTest::newRow("apostrophe in a later position") << "Customer Name"
                                                    << "bakers'" << 10;
    // With the star taken as a wildcard, "star*" would also fit "Starlight Gazers" in row 4, which
    // comes first; row 5 shows that it is matched literally.
    QTest::newRow("star as itself") << "Customer Name"
                                    << "star*" << 5;
    QTest::newRow("star prefix: the first of both") << "Customer Name"
                                                    << "STAR" << 4;
    // Both "bakery" in row 2 and "Bakers' Guild" in row 10 begin this way when case is ignored;
    // the earlier row wins.
    QTest::newRow("lower case finds lower case") << "Customer Name"
                                                 << "bak" << 2;
    QTest::newRow("a-ring, typed small") << "Customer Name"
                                         << "\u00E5ng" << 6;
    QTest::newRow("e-acute, typed capital") << "Customer Name"
                                            << "\u00C9COLE" << 7;
    QTest::newRow("sigma, small") << "Customer Name"
                                  << "\u03C3\u03BF\u03C6" << 8;
    QTest::newRow("zhe, small") << "Customer Name"
                                << "\u0436" << 9;
    QTest::newRow("nothing matches: the row stays") << "Customer Name"
                                                    << "zz" << -1;
    // As a wildcard for one character this would match the first row that has a name; taken
    // literally it matches none.
    QTest::newRow("question mark is no wildcard") << "Customer Name"
                                                  << "?" << -1;
    // In the contact column "S. Gaze" in row 4 fits only up to the space, so the l moves the match
    // on to "S. Lumen" in row 5.
    QTest::newRow("another column") << "Contact details"
                                    << "s. l" << 5;
}

void tst_listsearch_mainwin::typingMovesTheCurrentRow()
{
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(int, row);

    start();
    chooseListSearch();
    QLineEdit* search = form()->txtSearch();
    QTRY_VERIFY(search->hasFocus());
    // findText() gives -1 for a caption that isn't there, which would leave the box without a
    // selection; the comparison below catches that.
    form()->cboSearch()->setCurrentIndex(form()->cboSearch()->findText(column));
    QCOMPARE(form()->cboSearch()->currentText(), column);
    search->setFocus();
    // Taken after the column was chosen, so that the rows with -1 measure the effect of typing
    // alone.
    const int before = currentRow();
    typeInto(search, typed);
    // The box must hold exactly what was typed, with nothing completed or replaced, also when no
    // row matches.
    QCOMPARE(search->text(), typed);
    QCOMPARE(currentRow(), row < 0 ? before : row);
    QVERIFY(m_services->messages().isEmpty());
}

void tst_listsearch_mainwin::f1GivesTheWindowsTopic()
{
    start();
    chooseListSearch();
    // Drops whatever was recorded during the start, so that the counts below cover only the two
    // key presses.
    m_services->clear();
    QTRY_VERIFY(form()->txtSearch()->hasFocus());
    QTest::keyClick(form()->txtSearch(), Qt::Key_F1);
    QList<Platform::ScriptedServices::Call> help = m_services->calls(QStringLiteral("help"));
    QCOMPARE(help.size(), 1);
    QCOMPARE(help.at(0).text, QStringLiteral("Context"));
    QCOMPARE(help.at(0).style, 33);

    // The grid is part of the same window.
    QTest::keyClick(form()->DBGList(), Qt::Key_F1);
    help = m_services->calls(QStringLiteral("help"));
    // The recorded calls add up, so the second press is the entry at index 1.
    QCOMPARE(help.size(), 2);
    QCOMPARE(help.at(1).style, 33);
}

// Shared by the two tests that try every way of closing, so that a new way added here reaches
// both.
void tst_listsearch_mainwin::addCloseCases()
{
    QTest::addColumn<Close>("close");
    QTest::newRow("main window closes") << Close::Frame;
    QTest::newRow("CloseAllChildren") << Close::AllChildren; // as before a change of database
    QTest::newRow("ctrl+F4") << Close::CtrlF4;
}

// First asks for the close, then judges by the windows whether it happened, because a close may be
// turned down at first and follow once a save has finished.
bool tst_listsearch_mainwin::close(Close how, bool settle)
{
    switch (how) {
    case Close::Frame:
        // QWidget::close() returns false when the window refuses. That isn't final here: the save
        // may still be running, so the code goes on to the wait below.
        if (m_program.frame()->close()) {
            return true;
        }
        break;
    case Close::AllChildren:
        VelForm::CloseAllChildren();
        break;
    case Close::CtrlF4:
        // Sent to the widget with the focus, which may be the open cell editor, as a real key
        // press would be.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        break;
    }
    const auto closed = [this, how] {
        return how == Close::Frame ? !m_program.frame()->isVisible() : gone();
    };
    if (!settle) {
        return closed();
    }
    // A save that runs apart, and a question after it, are waited for; the close follows.
    return QTest::qWaitFor([this] { return form() == nullptr || !form()->saving(); }, 30000) &&
           QTest::qWaitFor(closed, 100);
}

void tst_listsearch_mainwin::pendingEditIsSaved_data()
{
    addCloseCases();
}

void tst_listsearch_mainwin::pendingEditIsSaved()
{
    QFETCH(Close, close);

    start();
    chooseListSearch();
    // Leaves the cell editor open, as the next check confirms, so the close has to commit the text
    // as well as save the row. Grid row 1 is the record with rowid 2, and column 2 is "Contact
    // details".
    editCell(*form()->DBGList(), 1, 2, "Typed, never confirmed");
    QVERIFY(form()->DBGList()->editing());
    // The fetched variable has the same name as the method and hides it, hence this->.
    QVERIFY(this->close(close));
    QCOMPARE(m_program.frame()->isVisible(), close != Close::Frame);
    QCOMPARE(querySql(m_database, "SELECT \"Contact details\" FROM Customers WHERE rowid = 2"),
             QStringList{"Typed, never confirmed"});
    QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join('|')));
}

void tst_listsearch_mainwin::failedSaveLetsTheUserGoBack_data()
{
    addCloseCases();
}

void tst_listsearch_mainwin::failedSaveLetsTheUserGoBack()
{
    QFETCH(Close, close);

    start();
    // The trigger aborts each UPDATE with a known text, so the save fails for certain and the
    // message can be recognised. Reading still works, and the window opens as usual.
    execSql(m_database, "CREATE TRIGGER locked BEFORE UPDATE ON Customers"
                        " BEGIN SELECT RAISE(ABORT, 'the row is locked'); END;");
    chooseListSearch();
    editCell(*form()->DBGList(), 1, 2, "Kept for a second try");

    // Go back: everything stays open, with what was typed.
    m_services->queueAnswer(Platform::Answer::Ok);
    // Ok is the answer for going back: the close is given up and the edit stays pending.
    QVERIFY(!this->close(close));
    QVERIFY(m_program.frame()->isVisible());
    QVERIFY(form() != nullptr);
    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("the row is locked"),
             qPrintable(m_services->messages().at(0)));
    QCOMPARE(currentRow(), 1);
    QAbstractItemModel* model = form()->DBGList()->model();
    QCOMPARE(model->data(model->index(1, 2)).toString(), QStringLiteral("Kept for a second try"));
    // Read from the file itself: the grid shows the typed text while the table still has the old
    // one.
    QCOMPARE(querySql(m_database, "SELECT \"Contact details\" FROM Customers WHERE rowid = 2"),
             QStringList{"A. Person"});

    // The user discards the edit deliberately: now the close goes through.
    m_services->queueAnswer(Platform::Answer::Cancel);
    QVERIFY(this->close(close));
    // The second message proves that the close tried the save again and asked anew, and did not
    // drop the edit silently.
    QCOMPARE(m_services->messages().size(), 2);
    QCOMPARE(querySql(m_database, "SELECT \"Contact details\" FROM Customers WHERE rowid = 2"),
             QStringList{"A. Person"});
}

void tst_listsearch_mainwin::heldUpSaveOnClose_data()
{
    QTest::addColumn<Close>("close");
    QTest::addColumn<bool>("goBack"); // Esc while the save waits, else the other writer lets go
    // Two outcomes for each of two ways to close, four rows in all.
    for (const bool goBack : {false, true}) {
        const char* end = goBack ? "the user goes back" : "saved";
        QTest::addRow("main window, %s", end) << Close::Frame << goBack;
        QTest::addRow("Ctrl+F4, %s", end) << Close::CtrlF4 << goBack;
    }
}

// A close while another program holds the file's write lock saves the row on its job: the
// program stays live until the save's outcome, then closes, or stays when the user goes back.
void tst_listsearch_mainwin::heldUpSaveOnClose()
{
    QFETCH(Close, close);
    QFETCH(bool, goBack);

    start();
    chooseListSearch();
    editCell(*form()->DBGList(), 1, 2, "Typed while the file is held");
    QProcess other; // the sqlite3 shell, holding the write lock until told to let go
    // Needs the sqlite3 shell on the search path. A separate process is used so that the lock
    // really comes from another program.
    other.start(QStringLiteral("sqlite3"), {m_database});
    // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. The SELECT
    // prints a word to wait for, so the test goes on only when the lock is in place.
    other.write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
    QVERIFY(other.waitForReadyRead(10000));
    QCOMPARE(other.readAllStandardOutput().trimmed(), QByteArray("held"));
    // Runs on an early return from a failed check too, and before the QProcess is destroyed, so
    // the shell doesn't stay behind with the lock. When the lock was already released below, the
    // second ROLLBACK merely makes the shell report an error.
    const auto letGo = qScopeGuard([&other] {
        other.write("ROLLBACK;\n.quit\n");
        other.waitForFinished(10000);
    });

    // Without settling, the answer is taken right after the request, while the save still waits
    // for the lock.
    QVERIFY(!this->close(close, false));
    QVERIFY(m_program.frame()->isVisible());
    QVERIFY(form() != nullptr && form()->saving());
    // Ten ticks at 20 ms need about 200 ms of running event loop; a save that blocked the
    // interface would hold them back.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();
    QTRY_VERIFY(ticks >= 10); // the program answers while the close waits
    QVERIFY(m_program.frame()->isVisible());
    QVERIFY(form() != nullptr);
    if (goBack) {
        QTest::keyClick(form()->DBGList(), Qt::Key_Escape); // stops the save
    } else {
        // Only the lock is given up here; the shell stays open until the scope guard ends it. The
        // waiting save can now get through.
        other.write("ROLLBACK;\n");
    }
    QTRY_VERIFY_WITH_TIMEOUT(form() == nullptr || !form()->saving(), 10000);
    if (goBack) {
        QTest::qWait(50); // a close that would still come has come
        QVERIFY(m_program.frame()->isVisible());
        QVERIFY(form() != nullptr);
        // Going back costs nothing that was typed: the grid still has the text, though it was not
        // written.
        QCOMPARE(form()->DBGList()->model()->data(form()->DBGList()->model()->index(1, 2)),
                 QVariant(QStringLiteral("Typed while the file is held")));
        // The other program still holds its lock at this point, but BEGIN IMMEDIATE keeps out
        // writers only, so this read gets through.
        QCOMPARE(querySql(m_database, "SELECT count(*) FROM Customers WHERE \"Contact details\" "
                                      "= 'Typed while the file is held'"),
                 QStringList{"0"});
    } else {
        if (close == Close::Frame) {
            QTRY_VERIFY(!m_program.frame()->isVisible()); // the program ends
        } else {
            // No second request is made: the close asked for earlier has to complete by itself
            // once the row is saved.
            QTRY_VERIFY(gone());
            QVERIFY(m_program.frame()->isVisible());
        }
        QCOMPARE(querySql(m_database, "SELECT \"Contact details\" FROM Customers WHERE rowid = 2"),
                 QStringList{"Typed while the file is held"});
    }
    // Holds for both outcomes: neither waiting for the lock nor stopping the save with Esc brings
    // up a message box.
    QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join('|')));
}

void tst_listsearch_mainwin::noDatabaseAtStart()
{
    // No settings file and no sample database in the program's folder.
    start(false);
    // The sample's own report first, then the frame's.
    QCOMPARE(m_services->messages().size(), 2);
    // Only the end is compared, since the text before it isn't fixed by this test; the second
    // message is checked in full.
    QVERIFY(m_services->messages().at(0).endsWith(QStringLiteral(" cannot be found.")));
    QCOMPARE(m_services->messages().at(1),
             QStringLiteral("Cannot find ") + sampleInProgramFolder());
    auto* item = m_program.frame()->findChild<QAction*>(QStringLiteral("mnuEditListSearch"));
    QVERIFY(!item->isEnabled());
    // trigger() on a disabled action does nothing, so this covers any route to the command that
    // goes past the menu.
    item->trigger();
    QVERIFY(form() == nullptr);

    // Choosing it in the menu does nothing either.
    auto* menu = m_program.frame()->findChild<QMenu*>(QStringLiteral("mnuEdit"));
    m_program.openMenu(menu->objectName());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    // A click on a disabled entry leaves the menu open, so Esc closes it; an open popup would go
    // on taking the input.
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    QVERIFY(form() == nullptr);
    QVERIFY(m_program.frame()->mdiArea()->subWindowList().isEmpty());
}

void tst_listsearch_mainwin::captionsAreShownWhole()
{
    start();
    chooseListSearch();
    // Checked first in the maximised window, then again for the longest-lived concern, the
    // information text, at the design size.
    for (const char* name : {"lblInfo", "lblSearch", "lblSortBy"}) {
        auto* label = form()->findChild<QLabel*>(QString::fromLatin1(name));
        QVERIFY2(showsWhole(*label), name);
        QCOMPARE(label->font().pointSizeF(), 8.25);
        QVERIFY(label->font().bold());
    }
    // Restored: at the top left of the inner area with the design size, where the information
    // text still fits.
    sub()->showNormal();
    QCOMPARE(sub()->pos(), QPoint(0, 0));
    // The design size is given in twips, 1440 to the inch. At 96 dots per inch a pixel is 15
    // twips, which makes 570 by 329 pixels.
    QCOMPARE(form()->size(), QSize(Twips::toPixelsX(8550), Twips::toPixelsY(4935)));
    QVERIFY(showsWhole(*form()->findChild<QLabel*>(QStringLiteral("lblInfo"))));

    // The box is examined without being shown, so its labels must have their fonts and rectangles
    // as soon as it is constructed.
    fAbout box(m_program.frame());
    for (const char* name : {"lblProg", "Label2", "lblVer"}) {
        auto* label = box.findChild<QLabel*>(QString::fromLatin1(name));
        QVERIFY2(showsWhole(*label), name);
    }
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("Label2"))->text(),
             QStringLiteral("Copyright Notice"));
}

void tst_listsearch_mainwin::windowGrowsWithTheDesktopFont_data()
{
    QTest::addColumn<double>("desktop");
    // The desktop's point size divided by 9, but not below 1: 7 pt would give 0.78 and stays at 1,
    // while 16 pt gives about 1.78.
    QTest::addColumn<double>("factor");
    QTest::newRow("default desktop") << 9.0 << 1.0;
    QTest::newRow("smaller desktop") << 7.0 << 1.0;
    QTest::newRow("16 pt desktop") << 16.0 << 16.0 / 9;
}

void tst_listsearch_mainwin::windowGrowsWithTheDesktopFont()
{
    QFETCH(double, desktop);
    QFETCH(double, factor);
    const QFont before = QApplication::font();
    // The font belongs to the whole application and would carry over into later tests; the guard
    // puts it back even when a check returns early.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    QFont font = before;
    font.setPointSizeF(desktop);
    // Has to come before start(), so that the windows are built with this font already in force.
    QApplication::setFont(font);
    start();
    chooseListSearch();
    for (const char* name : {"lblInfo", "lblSearch", "lblSortBy"}) {
        auto* label = form()->findChild<QLabel*>(QString::fromLatin1(name));
        // At 16 pt the captions come to 8.25 * 16 / 9, about 14.67 pt. QCOMPARE allows for
        // rounding in doubles, so the product needn't match to the last bit.
        QCOMPARE(label->font().pointSizeF(), 8.25 * factor);
        QVERIFY2(showsWhole(*label), name);
    }
    auto* grid = form()->findChild<QTableView*>(QStringLiteral("DBGList"));
    QCOMPARE(grid->font().pointSizeF(), 8.25 * factor);
    // The factor is applied to the twips before the conversion to pixels, so rounding happens
    // once: at 16 pt the column is about 2746.5 twips wide.
    QCOMPARE(grid->columnWidth(1), Twips::toPixelsX(1544.882 * factor));
    // The layout grows with the text: the design size, the search box's place.
    sub()->showNormal();
    // At 16 pt the design size becomes 15200 by about 8773.3 twips, again scaled before the
    // conversion.
    QCOMPARE(form()->size(),
             QSize(Twips::toPixelsX(8550 * factor), Twips::toPixelsY(4935 * factor)));
}

// Supplies main() with a QApplication and runs the private slots. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_listsearch_mainwin)
#include "tst_listsearch_mainwin.moc"
