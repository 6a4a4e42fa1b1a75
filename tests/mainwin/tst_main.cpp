// The start procedure: the hidden first window, the globals and paths, the fresh error log, and
// what happens when showing the main window fails.
#include "ScriptedServices.h"
#include "TestSupport.h"
#include "core/Globals.h"
#include "core/Main.h"
#include "core/VelError.h"
#include "mainwin/fDummy.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMdiArea>
#include <QTest>

#include <memory>

using Platform::ScriptedServices;

namespace {

// Objects released with deleteLater() die only when their DeferredDelete event is delivered.
// Naming that event type with a null receiver delivers it for all objects at once, without
// returning to an event loop.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Each test calls Globals::Main with a callback in place of showing the real main window. The
// callback runs in the middle of the start, so it can sample state that is gone once Main returns,
// or throw to make the start fail.
class TestMain : public QObject
{
    Q_OBJECT

private slots:
    // The Globals strings outlive a test, so they are emptied here; otherwise values left by an
    // earlier start could satisfy the checks in globalsAndPaths().
    void init()
    {
        m_sandbox = std::make_unique<TestSupport::Sandbox>();
        m_services = std::make_unique<ScriptedServices>();
        Globals::gsAppTitle.clear();
        Globals::gsAppName.clear();
        Globals::gsHelpFile.clear();
        Globals::gsIniFile.clear();
        Globals::gsErrorLog.clear();
    }
    // Windows go first, and their deferred deletes are flushed while the scripted services and the
    // sandbox still exist. After the failing start startupForm() is null, so unload() is also
    // called with null.
    void cleanup()
    {
        m_frame.reset();
        Platform::Forms::unload(Globals::startupForm());
        flushDeletes();
        m_services.reset();
        m_sandbox.reset();
    }

    void startsHiddenWindowThenFrame();
    void globalsAndPaths();
    void removesPreviousErrorLog();
    void failureInMainWindowIsReportedAndEndsStartUp();

private:
    // Runs inside Main's callback. The frame is kept in a member so that it outlives the callback
    // and can still be inspected after Main returns.
    void showFrame()
    {
        m_frame = std::make_unique<QMainWindow>();
        m_frame->setObjectName(QStringLiteral("mdiMain"));
        m_frame->setCentralWidget(new QMdiArea); // owned by the frame
        Platform::Forms::load(m_frame.get());
        m_frame->show();
    }

    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<ScriptedServices> m_services;
    std::unique_ptr<QMainWindow> m_frame;
};

void TestMain::startsHiddenWindowThenFrame()
{
    // The callback only records flags, because a failed QVERIFY inside it would return from the
    // lambda and let the test carry on.
    bool dummyHiddenWhileFrameLoads = false;
    bool yieldedBeforeFrame = false;
    QVERIFY(Globals::Main(&fDummy::create, [&] {
        const QList<QWidget*> before = Platform::Forms::loaded();
        // The size test comes first and guards at(0). Exactly one loaded form means the frame is
        // not registered yet.
        dummyHiddenWhileFrameLoads = before.size() == 1 && !before.at(0)->isVisible();
        // The last recorded call must be doEvents, so no other recorded service call came between
        // the yield and the frame.
        yieldedBeforeFrame = !m_services->calls().isEmpty() &&
                             m_services->calls().constLast().kind == QLatin1String("doEvents");
        showFrame();
    }));
    QVERIFY(dummyHiddenWhileFrameLoads);
    QVERIFY(yieldedBeforeFrame);

    const QList<QWidget*> forms = Platform::Forms::loaded();
    // This must pass before at(0) and at(1) below are used; QCOMPARE leaves the test on a
    // mismatch.
    QCOMPARE(forms.size(), 2);
    QWidget* dummy = forms.at(0);
    QCOMPARE(dummy, Globals::startupForm());
    QCOMPARE(dummy->objectName(), QStringLiteral("fDummy"));
    QCOMPARE(dummy->windowTitle(), QStringLiteral("Dummy"));
    QVERIFY(dummy->isWindow());
    QVERIFY(dummy->children().isEmpty()); // a plain form with no controls
    // Handles pending events first, so that a show still waiting in the queue would be caught by
    // the next check.
    QCoreApplication::processEvents();
    QVERIFY(!dummy->isVisible());
    QVERIFY(!dummy->testAttribute(Qt::WA_WState_ExplicitShowHide)); // never shown, never hidden
    QCOMPARE(forms.at(1)->objectName(), QStringLiteral("mdiMain"));
    QVERIFY(forms.at(1)->isVisible());
    QVERIFY(m_services->messages().isEmpty());
    QVERIFY(!VelError::gbInIDE); // no debugger watches the test
}

void TestMain::globalsAndPaths()
{
    QVERIFY(Globals::Main(&fDummy::create, [this] { showFrame(); }));
    const QString config = m_sandbox->path();
    QCOMPARE(Globals::gsAppTitle, QStringLiteral("Halvore for Windows 95 "));
    QCOMPARE(Globals::gsAppName, QStringLiteral("Halvoren"));
    QCOMPARE(Globals::gsHelpFile,
             QCoreApplication::applicationDirPath() + QStringLiteral("/Halvoren.qch"));
    // The path must reach the services as well as the global.
    QCOMPARE(m_services->helpFile(), Globals::gsHelpFile);
    QCOMPARE(Globals::gsIniFile, config + QStringLiteral("/Halvoren.ini"));
    QCOMPARE(Globals::gsErrorLog, config + QStringLiteral("/Halvoren.err"));
    QVERIFY(Globals::gsDbase.isEmpty());
}

void TestMain::removesPreviousErrorLog()
{
    const QString log = m_sandbox->path(QStringLiteral("Halvoren.err"));
    // Planted at the path Main will use for its log; without an old file the check for its removal
    // would pass trivially.
    TestSupport::writeFile(log, "Error no. 5 in Globals - Main().\r\nold run\r\n");
    bool goneBeforeFrame = false;
    QVERIFY(Globals::Main(&fDummy::create, [&] {
        // Sampled before ReportError, which creates the file again.
        goneBeforeFrame = !QFile::exists(log);
        // Errors of this run start a fresh file.
        VelError::ReportError(QStringLiteral("Globals - SetDbase()"), 53, QStringLiteral("new"));
        showFrame();
    }));
    QVERIFY(goneBeforeFrame);
    const QString text = QString::fromUtf8(TestSupport::readFile(log));
    QVERIFY2(text.startsWith(QStringLiteral("Error no. 53 in Globals - SetDbase().\r\nnew\r\n")),
             qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("old run")));
}

void TestMain::failureInMainWindowIsReportedAndEndsStartUp()
{
    // A QPointer turns null when its widget is destroyed, which makes the deletion visible below.
    QPointer<QWidget> dummy;
    const bool started = Globals::Main(&fDummy::create, [&] {
        dummy = Globals::startupForm();
        // The exception leaves the callback and is caught in Main, which reports number 3024 with
        // its text under its own name and returns false.
        throw VelError::Error(3024, QStringLiteral("Could not find file 'x'."));
    });
    QVERIFY(!started);
    QCOMPARE(m_services->messages(),
             QStringList{QStringLiteral("Error no. 3024 in Globals - Main().\r\nCould not find "
                                        "file 'x'.")});
    // value(0) yields a default entry if no box was shown, so the comparison fails instead of
    // reading out of range.
    QCOMPARE(m_services->calls(QStringLiteral("msgBox")).value(0).style, 48);
    // The hidden window does not keep the program alive.
    flushDeletes();
    QVERIFY(dummy.isNull());
    QVERIFY(Globals::startupForm() == nullptr);
    QVERIFY(Platform::Forms::loaded().isEmpty());
    QVERIFY(QFile::exists(Globals::gsErrorLog));
}

QTEST_MAIN(TestMain)
#include "tst_main.moc"
