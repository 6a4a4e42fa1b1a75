// The File commands through the real main window, started as the program starts: the menu
// items and the toolbar buttons the user clicks, file dialogs and message boxes answered by the
// scripted stand-in, real database files in a temporary folder, the list-search window open
// where the command meets it.
#include "ListSearchSupport.h"
#include "ProgramSession.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "core/Main.h"
#include "dbfiles/BackupName.h"
#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"
#include "mainwin/mdiMain.h"
#include "platform/Forms.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <memory>

namespace Answer = Platform::Answer;
using TestSupport::editCell;
using TestSupport::querySql;
using TestSupport::readFile;

namespace {

// The closing line of the report when Compact or Repair finds the file in use.
const QString advice = QStringLiteral("Please try later when no one else is using the system.");

// The scripted services, also noting what the status bar and the pointer show whenever the
// progress of long work moves.
class Services : public Platform::ScriptedServices
{
public:
    // Has to be called for each new frame, because the bar belongs to the frame. The connection
    // ends with the bar, but the lambda keeps a plain pointer to these services, so the program
    // must be ended before they are destroyed, as cleanup does.
    void watch(QWidget* frame)
    {
        auto* progress = frame->findChild<QProgressBar*>(QStringLiteral("progress"));
        QObject::connect(progress, &QProgressBar::valueChanged, progress, [this, progress] {
            // Asks whether the bar itself is hidden within its window, whatever the state of the
            // window. Value changes of a hidden bar are not counted.
            if (progress->isVisibleTo(progress->window())) {
                ++progressShown;
                // Stays false once a single step came without the wait pointer.
                waitWithProgress = waitWithProgress && cursorDepth() > 0;
            }
        });
    }
    int progressShown = 0;
    // Also true when no step came at all, so a test must check progressShown along with it.
    bool waitWithProgress = true;
};

// Reads the text of the first "Default=" in the ini file, or gives an empty string when there is
// none. The file is read anew on each call, so the result is what a next start would find.
QString iniDefault()
{
    const QByteArray text = readFile(Globals::gsIniFile);
    const qsizetype at = text.indexOf("Default=");
    if (at < 0) {
        return {};
    }
    // The 8 is the length of "Default=". In "[x]\nDefault=ab\n" the key is at 4 and the line end
    // at 14, so 2 characters are taken from 12 on: "ab". Trimming removes a carriage return before
    // the line end.
    const qsizetype end = text.indexOf('\n', at);
    return QString::fromUtf8(text.mid(at + 8, end - at - 8)).trimmed();
}

// Every file of a folder with its bytes.
QMap<QString, QByteArray> folderContents(const QString& folder)
{
    // Comparing two such maps shows a file added, removed or changed. Sub-folders are not entered.
    QMap<QString, QByteArray> contents;
    // Hidden files are included so that a leftover with a leading dot is noticed too.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        contents.insert(name, readFile(folder + QLatin1Char('/') + name));
    }
    return contents;
}

} // namespace

// QTest runs init and cleanup around each test and each data row, so every one meets a freshly
// started program on new files. A test may end the program itself, or end it and start it again,
// as newAndOpen does.
class tst_filecommands_mainwin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newAndOpen_data();
    void newAndOpen();
    void cancelledOpenChangesNothing();
    void newOnANameNotOnDisk();
    void openSavesThePendingEdit();
    void openAfterAFailedSave_data();
    void openAfterAFailedSave();
    void compactWaitsForTheListSearchWindow();
    void repairLeavesAHealthyFileAsItWas();
    void repairWaitsForTheListSearchWindow();
    void exitSavesThePendingEdit();
    void dataError_data();
    void dataError();
    void printAndSaveDoNothing();
    void droppedFileOpensAsOpenDoes_data();
    void droppedFileOpensAsOpenDoes();

private:
    // The helpers check with QVERIFY, which on failure leaves only the helper: the test is marked
    // as failed, yet its caller goes on with the next line.
    void start();
    void choose(const QString& item);
    void click(const QString& key);
    // Gives null when the form did not open or did not get the focus, so callers check the result
    // before using it.
    fDbEdit* showListSearch();

    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    // Made anew for each test, and before the program starts, so that boxes shown during the start
    // are recorded as well.
    std::unique_ptr<Services> m_services;
    TestSupport::ProgramSession m_program;
    QString m_startDb; // the stored default the program starts on
    QString m_otherDb; // a second valid database, its name in mixed case
};

void tst_filecommands_mainwin::init()
{
    m_sandbox = std::make_unique<TestSupport::Sandbox>();
    // Apart from the Data folder of the default database, whose contents the Compact and Repair
    // tests compare as a whole.
    QVERIFY(QDir().mkpath(m_sandbox->path(QStringLiteral("Other"))));
    // The two customers get rowid 1 and 2 and are rows 0 and 1 of the grid; grid row 2 is the
    // empty one for a new record. The database has to be stored before the start, which reads the
    // default.
    m_startDb = TestSupport::storeDefaultDatabase(
        *m_sandbox, {{QStringLiteral("Brown"), QStringLiteral("Ann")},
                     {QStringLiteral("Green"), QStringLiteral("Bob")}});
    // The odd case shows that the name is accepted in any case and that the path is kept exactly
    // as chosen.
    m_otherDb = m_sandbox->path(QStringLiteral("Other/halvoren.MDB"));
    TestSupport::makeCustomersDb(m_otherDb, {{QStringLiteral("Other One"), QStringLiteral("Cy")}});
    m_services = std::make_unique<Services>();
    start();
}

void tst_filecommands_mainwin::cleanup()
{
    // Runs after a failed test too, so a window with a pending edit may still be open here.
    if (m_program.frame() != nullptr) {
        // Whatever a test left typed is discarded on the way out.
        for (int i = 0; i < 4; ++i) {
            // More answers than one failed save needs. Those left over disappear with the services
            // below.
            m_services->queueAnswer(Answer::Cancel);
        }
        m_program.frame()->close();
        m_program.end();
    }
    // Forms closed with deleteLater would otherwise wait for an event loop that no longer runs.
    // They must be gone before the services and the files they use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_services.reset();
    m_sandbox.reset();
}

void tst_filecommands_mainwin::start()
{
    QVERIFY(m_program.start());
    // The tests use the mouse and wait for keyboard focus, both of which need the window to be
    // active.
    QVERIFY(QTest::qWaitForWindowActive(m_program.frame()));
    m_services->watch(m_program.frame());
    // An ordinary start shows no message. The record is then emptied, so that a test counts only
    // what it caused itself.
    QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join('|')));
    m_services->clear();
}

// Chooses a File menu item with the mouse, as the user does.
void tst_filecommands_mainwin::choose(const QString& item)
{
    m_program.choose(QStringLiteral("mnuFile"), item);
    // Waiting here lets callers compare files and messages directly after choose. click has no
    // such wait.
    QVERIFY(TestSupport::waitForJobs());
}

// Clicks a toolbar button with the mouse.
void tst_filecommands_mainwin::click(const QString& key)
{
    // The widget of a button is named after its key: "Open" gives tlbarMainOpen.
    auto* button =
        m_program.frame()->toolbar()->findChild<QWidget*>(QStringLiteral("tlbarMain") + key);
    QVERIFY(button != nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

fDbEdit* tst_filecommands_mainwin::showListSearch()
{
    // Triggers the action directly, since opening this window is only preparation here and not the
    // command under test.
    m_program.frame()->findChild<QAction*>(QStringLiteral("mnuEditListSearch"))->trigger();
    auto* form = m_program.frame()->mdiArea()->findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
    // Waits for the focus in the search field as the sign that the form is ready for input;
    // editing a cell earlier could lose the focus midway.
    if (form != nullptr && !QTest::qWaitFor([form] { return form->txtSearch()->hasFocus(); })) {
        return nullptr;
    }
    return form;
}

void tst_filecommands_mainwin::newAndOpen_data()
{
    // Each row fills either menuItem or button, and newAndOpen takes the way that is not empty.
    QTest::addColumn<QString>("menuItem"); // empty: the toolbar button
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("save");

    QTest::newRow("File, Open...") << "mnuFileOpen"
                                   << ""
                                   << "Open Database" << false;
    QTest::newRow("toolbar Open") << ""
                                  << "Open"
                                  << "Open Database" << false;
    // With a file that exists New ends just as Open does; only the dialog differs, by its title
    // and by being a save dialog.
    QTest::newRow("File, New... on an existing file") << "mnuFileNew"
                                                      << ""
                                                      << "New Database" << true;
    QTest::newRow("toolbar New on an existing file") << ""
                                                     << "New"
                                                     << "New Database" << true;
}

void tst_filecommands_mainwin::newAndOpen()
{
    QFETCH(QString, menuItem);
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(bool, save);

    // A guarded pointer, because the form may be deleted while the database changes. It then turns
    // null instead of dangling.
    QPointer<QWidget> startup = Globals::startupForm();
    QVERIFY(startup);
    QCOMPARE(Platform::Forms::loaded().constFirst(), startup.data());
    // Queued before the click, since the dialog is answered while the command runs.
    m_services->queueFile(m_otherDb);
    if (menuItem.isEmpty()) {
        click(button);
    } else {
        choose(menuItem);
    }

    const auto dialogs = m_services->calls(QStringLiteral("fileDialog"));
    QCOMPARE(dialogs.size(), 1);
    const Platform::FileDialogRequest& request = dialogs.first().dialog;
    QCOMPARE(request.title, title);
    QCOMPARE(request.filter, QStringLiteral("Database (*.mdb)|*.mdb|All files (*.*)|*.*|"));
    QCOMPARE(request.defaultExt, QStringLiteral("mdb"));
    QCOMPARE(request.save, save); // the rest of the set-up is the selection's own
    QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join('|')));

    // The path as chosen is current everywhere.
    QCOMPARE(Globals::gsDbase, m_otherDb);
    // The plain title: the version that the start puts into the caption is gone once a database
    // has been opened.
    QCOMPARE(m_program.frame()->windowTitle(), Globals::gsAppTitle);
    QCOMPARE(m_program.frame()->panelText(3), m_otherDb);
    QCOMPARE(iniDefault(), m_otherDb);
    // Both outcomes are right: already deleted, or unloaded and still waiting for its deletion.
    QVERIFY(startup.isNull() || !Platform::Forms::loaded().contains(startup.data()));
    QCOMPARE(Platform::Forms::loaded(), QList<QWidget*>{m_program.frame()});
    for (const char* key : {"New", "Open", "Help"}) {
        QVERIFY2(m_program.frame()->button(QString::fromLatin1(key))->isEnabled(), key);
    }
    // Print and Save stay disabled with a database open too; printAndSaveDoNothing goes into that.
    QVERIFY(!m_program.frame()->button(QStringLiteral("Print"))->isEnabled());
    QVERIFY(!m_program.frame()->button(QStringLiteral("Save"))->isEnabled());
    QCOMPARE(m_services->cursorDepth(), 0);

    // The next start finds it and the list-search window shows its rows.
    QVERIFY(m_program.frame()->close());
    m_program.end();
    start();
    QCOMPARE(Globals::gsDbase, m_otherDb);
    QCOMPARE(m_program.frame()->panelText(3), m_otherDb);
    fDbEdit* form = showListSearch();
    QVERIFY(form != nullptr);
    // Column 1 of the grid holds the customer's name, column 2 the contact details.
    QCOMPARE(form->DBGList()->model()->data(form->DBGList()->model()->index(0, 1)).toString(),
             QStringLiteral("Other One"));
    QVERIFY(m_services->messages().isEmpty());
}

void tst_filecommands_mainwin::cancelledOpenChangesNothing()
{
    // Compared as bytes, so that even rewriting the same default in another form would count as a
    // change.
    const QByteArray ini = readFile(Globals::gsIniFile);
    fDbEdit* form = showListSearch();
    QVERIFY(form != nullptr);
    // Cancels the file dialog, not a message box.
    m_services->queueCancel();
    click(QStringLiteral("Open"));
    QCOMPARE(m_services->calls(QStringLiteral("fileDialog")).size(), 1);
    QVERIFY(m_services->messages().isEmpty());
    QCOMPARE(Globals::gsDbase, m_startDb);
    QCOMPARE(readFile(Globals::gsIniFile), ini);
    // The very same form, not one closed and opened again.
    QVERIFY(m_program.frame()->mdiArea()->findChild<fDbEdit*>() == form);
    QVERIFY(Globals::startupForm() != nullptr);
}

void tst_filecommands_mainwin::newOnANameNotOnDisk()
{
    const QByteArray ini = readFile(Globals::gsIniFile);
    const QString caption =
        m_program.frame()->windowTitle(); // with the version, as the start left it
    const QString fresh = m_sandbox->path(QStringLiteral("Other/Fresh HALVOREN.MDB"));
    // The path does not exist, which is what sends New to its message about creating a database.
    m_services->queueFile(fresh);
    click(QStringLiteral("New"));
    const QStringList messages = m_services->messages();
    // First the note that creation is left to be filled in, then the report of the validity check,
    // which still runs and finds no file.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0), QStringLiteral("Put your code to create the database here - or have "
                                            "an empty database and just do a file copy to ") +
                                 fresh);
    QVERIFY2(messages.at(1).contains(QStringLiteral("Globals - bValidDbase()")) &&
                 messages.at(1).endsWith(fresh + QStringLiteral(" cannot be found.")),
             qPrintable(messages.at(1)));
    // New does not create the file, and so everything that follows must still show the old
    // database.
    QVERIFY(!QFile::exists(fresh));
    QCOMPARE(Globals::gsDbase, m_startDb);
    QCOMPARE(readFile(Globals::gsIniFile), ini);
    QCOMPARE(m_program.frame()->windowTitle(), caption);
    QVERIFY(Globals::startupForm() != nullptr);
    QVERIFY(m_program.frame()->button(QStringLiteral("Open"))->isEnabled());
    QVERIFY(!m_program.frame()->button(QStringLiteral("Save"))->isEnabled());
    QCOMPARE(m_services->cursorDepth(), 0);
}

void tst_filecommands_mainwin::openSavesThePendingEdit()
{
    fDbEdit* form = showListSearch();
    QVERIFY(form != nullptr);
    // The form is closed by the command under test, so the plain pointer must not be used after
    // choose.
    QPointer<fDbEdit> shown = form;
    // Grid row 1 is the record with rowid 2, and column 2 its contact details. The edit is left
    // unconfirmed, so only closing the window can save it.
    editCell(*form->DBGList(), 1, 2, QStringLiteral("Typed, never confirmed"));
    m_services->queueFile(m_otherDb);
    choose(QStringLiteral("mnuFileOpen"));
    QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join('|')));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!Platform::Forms::loaded().contains(shown.data()));
    QVERIFY(m_program.frame()->mdiArea()->findChild<fDbEdit*>() == nullptr);
    // Saved in the file it was typed in, not in the one opened now.
    QCOMPARE(querySql(m_startDb, "SELECT \"Contact details\" FROM Customers WHERE rowid = 2"),
             QStringList{"Typed, never confirmed"});
    // Guards against the order in which the current database is switched first and the row is
    // saved afterwards.
    QCOMPARE(querySql(m_otherDb, "SELECT count(*) FROM Customers WHERE \"Contact details\" = "
                                 "'Typed, never confirmed'"),
             QStringList{"0"});
    QCOMPARE(Globals::gsDbase, m_otherDb);
}

void tst_filecommands_mainwin::openAfterAFailedSave_data()
{
    QTest::addColumn<int>("answer");
    // The answer to the box about the failed save, not to the file dialog, which is answered with
    // a file in both rows.
    QTest::newRow("go back to the row") << int(Answer::Ok);
    QTest::newRow("discard the row") << int(Answer::Cancel);
}

void tst_filecommands_mainwin::openAfterAFailedSave()
{
    QFETCH(int, answer);

    // The trigger refuses a new record without a name, using the wording of SQLite's own NOT NULL
    // error. The program is expected to turn that into a message naming the field.
    TestSupport::execSql(
        m_startDb,
        "CREATE TRIGGER nameless BEFORE INSERT ON Customers WHEN new.\"Customer Name\" IS NULL"
        " BEGIN SELECT RAISE(ABORT, 'NOT NULL constraint failed: Customers.Customer Name'); END;");
    const QByteArray ini = readFile(Globals::gsIniFile);
    fDbEdit* form = showListSearch();
    QVERIFY(form != nullptr);
    QPointer<fDbEdit> shown = form;
    // Grid row 2 is the empty one below the two customers, so saving it is an insert, and the name
    // was never typed.
    editCell(*form->DBGList(), 2, 2, QStringLiteral("Contact without a name"));
    m_services->queueFile(m_otherDb);
    m_services->queueAnswer(answer);
    choose(QStringLiteral("mnuFileOpen"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(m_services->messages().size(), 1);
    QVERIFY2(m_services->messages().at(0).contains("\"Customer Name\" must have a value"),
             qPrintable(m_services->messages().at(0)));
    // The refused record is not stored, whichever answer was given.
    QCOMPARE(querySql(m_startDb, "SELECT count(*) FROM Customers"), QStringList{"2"});
    // Only this branch may use form again: the other answer closes the window, and the form may be
    // deleted.
    if (answer == Answer::Ok) {
        // Back at the row, with what was typed, on the database it belongs to: nothing switched.
        QVERIFY(shown);
        QCOMPARE(form->DBGList()->currentIndex().row(), 2);
        QCOMPARE(form->DBGList()->model()->data(form->DBGList()->model()->index(2, 2)).toString(),
                 QStringLiteral("Contact without a name"));
        // Going back cancels the whole command: global, ini file and status panel must all still
        // agree on the old database.
        QCOMPARE(Globals::gsDbase, m_startDb);
        QCOMPARE(readFile(Globals::gsIniFile), ini);
        QCOMPARE(m_program.frame()->panelText(3), m_startDb);
    } else {
        QVERIFY(shown.isNull() || !Platform::Forms::loaded().contains(shown.data()));
        QCOMPARE(Globals::gsDbase, m_otherDb);
        QCOMPARE(iniDefault(), m_otherDb);
        QCOMPARE(m_program.frame()->panelText(3), m_otherDb);
    }
}

void tst_filecommands_mainwin::compactWaitsForTheListSearchWindow()
{
    const QString folder = m_sandbox->path(QStringLiteral("Data"));
    // Adds 3000 blobs of 500 bytes, about 1.5 MB, and deletes them again. SQLite keeps the emptied
    // pages in the file, so there is something for Compact to give back and the size check below
    // can succeed.
    TestSupport::execSql(m_startDb, "CREATE TABLE filler (x); INSERT INTO filler "
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                    "FROM n WHERE i < 3000) SELECT randomblob(500) FROM n;"
                                    "DELETE FROM filler;");
    fDbEdit* form = showListSearch();
    QVERIFY(form != nullptr);
    // Taken with the window already open, so that files belonging to its connection do not count
    // as a change.
    const auto before = folderContents(folder);

    m_services->queueFile(m_startDb);
    choose(QStringLiteral("mnuFileCompact"));
    QCOMPARE(m_services->calls(QStringLiteral("fileDialog")).constFirst().text,
             QStringLiteral("Compact Database"));
    const auto boxes = m_services->calls(QStringLiteral("msgBox"));
    // Only the report, no confirmation: the user is not asked about a file that is in use.
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().text.contains(QStringLiteral("VelDbase - CompactDbase()")),
             qPrintable(boxes.first().text));
    QVERIFY2(boxes.first().text.endsWith(QStringLiteral("\r\n") + advice),
             qPrintable(boxes.first().text));
    QCOMPARE(folderContents(folder), before);
    QCOMPARE(m_services->cursorDepth(), 0);

    // Once the window is closed the file is free.
    QVERIFY(Platform::Forms::unload(form));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The first attempt's boxes would otherwise be counted with those of the second.
    m_services->clear();
    m_services->queueFile(m_startDb);
    m_services->queueAnswer(Answer::Ok); // the confirmation
    choose(QStringLiteral("mnuFileCompact"));
    const QString backup = VelDbase::backupName(m_startDb);
    // Two lines only in the confirmation: no backup exists yet to be replaced, and the file is
    // already in the program's own format.
    QCOMPARE(m_services->messages(),
             (QStringList{QStringLiteral("Your existing ") + m_startDb +
                              QStringLiteral("\r\nwill be copied to ") + backup,
                          QStringLiteral("Compact completed.")}));
    // The backup still has the size from before, deleted filler pages included.
    QCOMPARE(readFile(backup), before.value(QStringLiteral("Halvoren.mdb")));
    QVERIFY(QFile(m_startDb).size() < before.value(QStringLiteral("Halvoren.mdb")).size());
    QCOMPARE(querySql(m_startDb, "SELECT \"Customer Name\" FROM Customers ORDER BY rowid"),
             (QStringList{"Brown", "Green"}));
    // Both checks are needed: the second alone would hold if the bar had never moved.
    QVERIFY(m_services->progressShown > 0);
    QVERIFY(m_services->waitWithProgress);
    QVERIFY(!m_program.frame()->findChild<QWidget*>(QStringLiteral("progress"))->isVisible());
    QCOMPARE(m_services->cursorDepth(), 0);
    // The depth of 0 above would also hold if the wait pointer had never been set; the maximum
    // shows that it was.
    QVERIFY(m_services->maxCursorDepth() > 0);
    // The current database stays what it was.
    QCOMPARE(Globals::gsDbase, m_startDb);
    // The compacted file has to be usable in the same session, without a new start.
    QVERIFY(showListSearch() != nullptr);
}

void tst_filecommands_mainwin::repairLeavesAHealthyFileAsItWas()
{
    const QByteArray bytes = readFile(m_startDb);
    const auto before = folderContents(m_sandbox->path(QStringLiteral("Data")));
    m_services->queueFile(m_startDb);
    choose(QStringLiteral("mnuFileRepair"));
    QCOMPARE(m_services->calls(QStringLiteral("fileDialog")).constFirst().text,
             QStringLiteral("Repair Database"));
    const auto boxes = m_services->calls(QStringLiteral("msgBox"));
    // A healthy file needs no repair, so there is no confirmation, and the comparison below shows
    // that no backup is made either.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, QStringLiteral("Repair completed successfully."));
    QCOMPARE(boxes.first().style, 64);
    QCOMPARE(folderContents(m_sandbox->path(QStringLiteral("Data"))), before);
    QVERIFY(!m_program.frame()->findChild<QWidget*>(QStringLiteral("progress"))->isVisible());
    QCOMPARE(m_services->cursorDepth(), 0);
}

void tst_filecommands_mainwin::repairWaitsForTheListSearchWindow()
{
    const auto before = folderContents(m_sandbox->path(QStringLiteral("Data")));
    // The open window is what keeps Repair from getting the file to itself.
    QVERIFY(showListSearch() != nullptr);
    m_services->queueFile(m_startDb);
    choose(QStringLiteral("mnuFileRepair"));
    const QStringList messages = m_services->messages();
    QCOMPARE(messages.size(), 1);
    // The same closing advice as with Compact, but the report names the Repair procedure.
    QVERIFY2(messages.at(0).contains(QStringLiteral("VelDbase - RepairDbase()")) &&
                 messages.at(0).endsWith(QStringLiteral("\r\n") + advice),
             qPrintable(messages.at(0)));
    QCOMPARE(folderContents(m_sandbox->path(QStringLiteral("Data"))), before);
    QCOMPARE(m_services->cursorDepth(), 0);
}

void tst_filecommands_mainwin::exitSavesThePendingEdit()
{
    fDbEdit* form = showListSearch();
    QVERIFY(form != nullptr);
    // Grid row 0 is the record with rowid 1. As in openSavesThePendingEdit, the cell is not
    // confirmed.
    editCell(*form->DBGList(), 0, 2, QStringLiteral("Saved on the way out"));
    choose(QStringLiteral("mnuFileExit"));
    QTRY_VERIFY(!m_program.frame()->isVisible()); // once the row is saved on its job
    QVERIFY(m_services->messages().isEmpty());
    QCOMPARE(querySql(m_startDb, "SELECT \"Contact details\" FROM Customers WHERE rowid = 1"),
             QStringList{"Saved on the way out"});
    // The window position is stored on the way out as well, even though the exit had to wait for
    // the row to be saved.
    QVERIFY(readFile(Globals::gsIniFile).contains("[Position]"));
    QCOMPARE(m_services->calls(QStringLiteral("help")).constLast().text, QStringLiteral("Quit"));
    // Ends the session here, as the window has already been closed through the menu.
    m_program.end();
}

void tst_filecommands_mainwin::dataError_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    // Known numbers have a text of their own; any other falls back to one that shows the number,
    // as in the last row.
    QTest::newRow("3024") << 3024 << "The database file could not be found.";
    QTest::newRow("3049") << 3049 << "The database is damaged and needs repair.";
    QTest::newRow("unknown number") << 7777 << "Data error 7777.";
}

void tst_filecommands_mainwin::dataError()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    // Passed by reference. The handler shows its box but must leave the value as it came in.
    int response = 1;
    m_program.frame()->Data1_Error(number, response);
    QCOMPARE(response, 1);
    const auto boxes = m_services->calls(QStringLiteral("msgBox"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, text);
    QCOMPARE(boxes.first().style, 48);
    QCOMPARE(boxes.first().title, Globals::gsAppTitle);
    QCOMPARE(Globals::gsDbase, m_startDb);
}

void tst_filecommands_mainwin::droppedFileOpensAsOpenDoes_data()
{
    // "other" is a marker and not a file name, because the path of the second database is only
    // known once init has run.
    QTest::addColumn<QString>("file");    // in the sandbox; "other": the second database
    QTest::addColumn<QString>("message"); // in part; empty: none
    QTest::newRow("a database") << "other"
                                << "";
    QTest::newRow("a file that is not a database") << "notes.txt"
                                                   << "is not a database";
}

void tst_filecommands_mainwin::droppedFileOpensAsOpenDoes()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    QString path = m_otherDb;
    if (file != "other") {
        path = m_sandbox->path(file);
        TestSupport::writeFile(path, "just some text\n");
    }
    mdiMain* frame = m_program.frame();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = frame->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &enter);
    // Accepted for the text file too: the drag is judged by its being a file, and the contents are
    // examined only on opening.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event is sent directly to the frame, without the system's drag and drop. Its acceptance
    // says nothing yet about whether the file could be opened.
    QApplication::sendEvent(frame, &drop);
    QVERIFY(drop.isAccepted());
    if (message.isEmpty()) {
        // Waits, since the file may be opened only after the drop handler has returned. The same
        // goes for the message in the other branch.
        QTRY_COMPARE(Globals::gsDbase, m_otherDb);
        QCOMPARE(frame->panelText(3), m_otherDb);
        QCOMPARE(iniDefault(), m_otherDb);
        QVERIFY2(m_services->messages().isEmpty(), qPrintable(m_services->messages().join('|')));
    } else {
        QTRY_COMPARE(m_services->messages().size(), 1);
        QVERIFY2(m_services->messages().at(0).contains(message),
                 qPrintable(m_services->messages().at(0)));
        // A refused file leaves the current database as it was.
        QCOMPARE(Globals::gsDbase, m_startDb);
    }
}

void tst_filecommands_mainwin::printAndSaveDoNothing()
{
    // After the start and after a change of database alike.
    for (int round = 0; round < 2; ++round) {
        for (const char* name : {"Print", "Save"}) {
            const QString key = QString::fromLatin1(name);
            QAction* button = m_program.frame()->button(key);
            QVERIFY2(!button->isEnabled(), qPrintable(key));
            click(key);
            // The handler is also called directly, so that it is tested even though the disabled
            // button does not let a click through.
            m_program.frame()->tlbarMain_ButtonClick(button);
            // No call of any kind is allowed, neither a box nor a dialog. This relies on the
            // record being empty at the start of each round, which start and the clear below
            // provide.
            QVERIFY2(m_services->calls().isEmpty(), qPrintable(key));
        }
        // Switches the database for the second round. The last round opens the same file once
        // more, which changes nothing.
        m_services->queueFile(m_otherDb);
        click(QStringLiteral("Open"));
        QCOMPARE(Globals::gsDbase, m_otherDb);
        m_services->clear();
    }
}

QTEST_MAIN(tst_filecommands_mainwin)
#include "tst_filecommands_mainwin.moc"
