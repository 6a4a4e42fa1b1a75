// Long work in the real main window: while it runs the window stays usable apart from the
// commands on database files; Esc or Cancel beside the progress bar stops it with nothing
// changed; closing the program while it runs cancels it and then ends cleanly.
#include "ListSearchSupport.h"
#include "ProgramSession.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"
#include "mainwin/mdiMain.h"
#include "platform/Job.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace Answer = Platform::Answer;

using TestSupport::folderListing;

namespace {

const QStringList fileCommands{"mnuFileNew", "mnuFileOpen", "mnuFileCompact", "mnuFileRepair",
                               "mnuEditListSearch"};
const QStringList freeCommands{"mnuFileExit", "mnuWindowCascade", "mnuWindowTileVertical",
                               "mnuHelpContents", "mnuHelpAbout"};

} // namespace

class tst_jobs_mainwin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowStaysUsable_data();
    void windowStaysUsable();
    void exitWhileWorkRuns_data();
    void exitWhileWorkRuns();
    void escapeInTheGridUndoesTheRow();

private:
    // Chooses command on the long-work file and waits until its work is held inside.
    void startHeld(const QString& command, TestSupport::JobPause& pause);
    QAction* action(const QString& name) const
    {
        return m_program.frame()->findChild<QAction*>(name);
    }

    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<Platform::ScriptedServices> m_services;
    TestSupport::ProgramSession m_program;
    QString m_path; // the file the work is on
    QByteArray m_before;
    QStringList m_files;
};

void tst_jobs_mainwin::init()
{
    m_sandbox = std::make_unique<TestSupport::Sandbox>();
    TestSupport::storeDefaultDatabase(*m_sandbox, {{QStringLiteral("Brown")}});
    m_path = m_sandbox->path(QStringLiteral("Data/Shop.mdb"));
    m_services = std::make_unique<Platform::ScriptedServices>();
    QVERIFY(m_program.start());
    QVERIFY(QTest::qWaitForWindowActive(m_program.frame()));
    m_services->clear();
}

void tst_jobs_mainwin::cleanup()
{
    if (m_program.frame() != nullptr) {
        m_program.frame()->close();
        QVERIFY(TestSupport::waitForJobs());
        m_program.end();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_services.reset();
    m_sandbox.reset();
}

void tst_jobs_mainwin::startHeld(const QString& command, TestSupport::JobPause& pause)
{
    TestSupport::makeLongWorkDb(m_path, command == QLatin1String("mnuFileRepair"));
    m_before = TestSupport::readFile(m_path);
    m_files = folderListing(m_sandbox->path(QStringLiteral("Data")));
    m_services->queueFile(m_path);
    m_services->queueAnswer(Answer::Ok); // the confirmation of a compaction
    m_program.choose(QStringLiteral("mnuFile"), command);
    QTRY_VERIFY(pause.reached());
}

void tst_jobs_mainwin::windowStaysUsable_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("escape"); // Esc, or else the Cancel button
    QTest::newRow("compaction, Cancel button") << "mnuFileCompact" << false;
    QTest::newRow("repair, Esc") << "mnuFileRepair" << true;
}

void tst_jobs_mainwin::windowStaysUsable()
{
    QFETCH(QString, command);
    QFETCH(bool, escape);
    mdiMain* frame = m_program.frame();
    TestSupport::JobPause pause(0, 100);
    startHeld(command, pause);
    const qsizetype shown = m_services->messages().size();

    // The progress bar and Cancel show; the commands on database files are unavailable, the
    // rest work.
    auto* bar = frame->findChild<QProgressBar*>(QStringLiteral("progress"));
    auto* cancel = frame->findChild<QToolButton*>(QStringLiteral("cmdCancel"));
    QVERIFY(bar->isVisible() && cancel->isVisible());
    for (const QString& name : fileCommands) {
        QVERIFY2(!action(name)->isEnabled(), qPrintable(name));
    }
    QVERIFY(!frame->button(QStringLiteral("New"))->isEnabled());
    QVERIFY(!frame->button(QStringLiteral("Open"))->isEnabled());
    for (const QString& name : freeCommands) {
        QVERIFY2(action(name)->isEnabled(), qPrintable(name));
    }
    m_program.choose(QStringLiteral("mnuHelp"), QStringLiteral("mnuHelpContents"));
    QCOMPARE(m_services->calls(QStringLiteral("help")).size(), 1);
    m_program.choose(QStringLiteral("mnuWindow"), QStringLiteral("mnuWindowCascade"));
    frame->repaint(); // the window paints while the work is held

    if (escape) {
        frame->activateWindow();
        QTest::keyClick(frame, Qt::Key_Escape);
    } else {
        QTest::mouseClick(cancel, Qt::LeftButton);
    }
    pause.release();
    QVERIFY(TestSupport::waitForJobs());

    QCOMPARE(m_services->messages().size(), shown);
    QCOMPARE(TestSupport::readFile(m_path), m_before);
    QCOMPARE(folderListing(m_sandbox->path(QStringLiteral("Data"))), m_files);
    QVERIFY(!bar->isVisible() && !cancel->isVisible());
    for (const QString& name : fileCommands) {
        QVERIFY2(action(name)->isEnabled(), qPrintable(name));
    }
    QVERIFY(frame->button(QStringLiteral("New"))->isEnabled());
    QCOMPARE(m_services->cursorDepth(), 0);
}

void tst_jobs_mainwin::exitWhileWorkRuns_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("compaction") << "mnuFileCompact";
    QTest::newRow("repair") << "mnuFileRepair";
}

// Exit cancels the work, and the window closes once it has stopped: the file as it was.
void tst_jobs_mainwin::exitWhileWorkRuns()
{
    QFETCH(QString, command);
    TestSupport::JobPause pause(0, 100);
    startHeld(command, pause);
    const qsizetype shown = m_services->messages().size();
    QPointer<mdiMain> frame = m_program.frame();

    m_program.choose(QStringLiteral("mnuFile"), QStringLiteral("mnuFileExit"));
    QVERIFY(frame->isVisible()); // waits for the work
    pause.release();
    QVERIFY(TestSupport::waitForJobs());
    // The closed window may be gone already.
    const auto closed = [&frame] {
        const mdiMain* shownFrame = frame.data();
        return shownFrame == nullptr || !shownFrame->isVisible();
    };
    QTRY_VERIFY(closed());
    m_program.end();

    QCOMPARE(m_services->messages().size(), shown);
    QCOMPARE(TestSupport::readFile(m_path), m_before);
    QCOMPARE(folderListing(m_sandbox->path(QStringLiteral("Data"))), m_files);
    QCOMPARE(m_services->cursorDepth(), 0);
}

// A list-search window open on another file keeps its own Esc: it undoes the row typed in, and
// the work goes on.
void tst_jobs_mainwin::escapeInTheGridUndoesTheRow()
{
    m_program.frame()->findChild<QAction*>(QStringLiteral("mnuEditListSearch"))->trigger();
    auto* form = m_program.frame()->mdiArea()->findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
    QVERIFY(form != nullptr);
    ListSearch::DBGrid* grid = form->DBGList();
    QTRY_VERIFY(form->txtSearch()->hasFocus());
    const QString before = grid->model()->data(grid->model()->index(0, 2)).toString();
    TestSupport::editCell(*grid, 0, 2, QStringLiteral("Typed"));
    TestSupport::JobPause pause(0, 100);
    startHeld(QStringLiteral("mnuFileCompact"), pause);

    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Escape);
    QCOMPARE(grid->model()->data(grid->model()->index(0, 2)).toString(), before);
    pause.release();
    QVERIFY(TestSupport::waitForJobs());
    QCOMPARE(m_services->messages().value(1), QStringLiteral("Compact completed."));
}

QTEST_MAIN(tst_jobs_mainwin)
#include "tst_jobs_mainwin.moc"
