// What a window manager changes: the main window's place from one run to the next (start, exit,
// start gives the same window, normal, moved, maximised or minimised) and the keys of the
// platform (Ctrl+F4 closes the active child window). Run as it is on the current platform; with
// --window-manager it starts its own X server (Xvfb) with a window manager (openbox) and runs
// itself again there, where the decoration arrives only after the window is shown.
#include "TestSupport.h"

#include "ListSearchSupport.h"
#include "ProgramSession.h"
#include "ScriptedServices.h"
#include "base/Twips.h"
#include "core/Globals.h"
#include "core/Main.h"
#include "core/Settings.h"
#include "core/VelForm.h"
#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"
#include "mainwin/fAbout.h"
#include "mainwin/fDummy.h"
#include "mainwin/mdiMain.h"
#include "platform/Forms.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace {

// Set in the run under the window manager.
const char* const underWindowManager = "HALVOREN_UNDER_WINDOW_MANAGER";
// What ctest takes as a skipped test.
constexpr int skipped = 77;

enum class Ending
{
    AsStarted,
    MovedAndResized,
    Maximised,
    Minimised
};

} // namespace

Q_DECLARE_METATYPE(Ending)

class tst_WindowManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startExitStartKeepsTheWindow_data();
    void startExitStartKeepsTheWindow();
    void ctrlF4ClosesTheActiveChild();
    void aboutBoxFrameIsCentred();

private:
    void start();
    // Ends the run as the user does and as main() does after it.
    void exit();
    // The decoration has arrived (under a window manager) and the window stands still.
    void settle();
    // The outer frame as the window system has it now. The widget's own frameGeometry() keeps
    // the decoration it last saw with a move or resize, which a window manager may change after
    // the last of these (a maximised window wears less).
    QRect frame() const { return m_frame->windowHandle()->frameGeometry(); }
    bool decorated() const { return qEnvironmentVariableIsSet(underWindowManager); }

    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<Platform::ScriptedServices> m_services;
    std::unique_ptr<mdiMain> m_frame;
    QString m_database;
};

void tst_WindowManager::initTestCase()
{
    if (decorated()) {
        // The window manager has taken over the screen once a new window gets its decoration.
        bool managed = false;
        for (int attempt = 0; attempt < 40 && !managed; ++attempt) {
            QWidget probe;
            probe.show();
            managed = QTest::qWaitFor(
                [&] { return !probe.windowHandle()->frameMargins().isNull(); }, 500);
        }
        QVERIFY2(managed, "the window manager gives windows no decoration");
    }
}

void tst_WindowManager::init()
{
    m_sandbox = std::make_unique<TestSupport::Sandbox>();
    m_services = std::make_unique<Platform::ScriptedServices>();
    // A default database of its own, so the program's folder, which other suites share, stays
    // as it is.
    m_database = TestSupport::storeDefaultDatabase(*m_sandbox, {{"Alpha", "A. Person"}});
}

void tst_WindowManager::cleanup()
{
    m_frame.reset();
    Platform::Forms::discardAll();
    m_services.reset();
    m_sandbox.reset();
}

void tst_WindowManager::start()
{
    const bool started = Globals::Main(&fDummy::create, [this] {
        m_frame = std::make_unique<mdiMain>();
        m_frame->load();
        m_frame->show();
    });
    QVERIFY(started);
    QVERIFY(m_frame);
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    settle();
}

void tst_WindowManager::settle()
{
    if (decorated()) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_frame->windowHandle()->frameMargins().isNull(), 10000);
    }
    // Whatever the window system still has to say about the place arrives now.
    QRect before;
    do {
        before = frame();
        QTest::qWait(decorated() ? 200 : 20);
    } while (frame() != before);
}

void tst_WindowManager::exit()
{
    QVERIFY(m_frame->close());
    m_frame.reset();
    Platform::Forms::discardAll();
}

void tst_WindowManager::startExitStartKeepsTheWindow_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::newRow("as it started") << Ending::AsStarted;
    QTest::newRow("moved and resized") << Ending::MovedAndResized;
    QTest::newRow("maximised") << Ending::Maximised;
    QTest::newRow("minimised") << Ending::Minimised;
}

void tst_WindowManager::startExitStartKeepsTheWindow()
{
    QFETCH(Ending, ending);
    start();
    QVERIFY(!QTest::currentTestFailed());
    if (ending == Ending::MovedAndResized) {
        m_frame->move(120, 90);
        m_frame->resize(520, 410);
        settle();
    }
    QRect outer = frame();
    QRect inner = m_frame->geometry();
    if (ending != Ending::MovedAndResized) {
        QCOMPARE(outer, QRect(0, 0, 640, 480)); // a first start, decoration included
    }
    if (ending == Ending::Maximised) {
        // The place the maximised window fills is stored; the next start is a normal window
        // there, whose decoration comes out of the same outer size.
        m_frame->showMaximized();
        QTRY_VERIFY(m_frame->isMaximized());
        settle();
        outer = frame();
        QVERIFY(outer.width() > 640);
    } else if (ending == Ending::Minimised) {
        m_frame->showMinimized();
        QTRY_VERIFY(m_frame->isMinimized());
    }
    exit();
    if (ending == Ending::Maximised) {
        const Globals::WindowPosition stored = Globals::readPosition();
        QCOMPARE(QRect(Twips::toPixelsX(stored.left), Twips::toPixelsY(stored.top),
                       Twips::toPixelsX(stored.width), Twips::toPixelsY(stored.height)),
                 outer);
        // A normal window there, as much of it as the screen takes, from the next run on.
        start();
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(!m_frame->isMaximized());
        QVERIFY(outer.contains(frame()));
        QVERIFY(frame().width() >= outer.width() - 4);
        outer = frame();
        inner = m_frame->geometry();
        exit();
    }

    // Three more runs: the window neither moves nor grows.
    for (int run = 1; run <= 3; ++run) {
        start();
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(frame(), outer);
        QCOMPARE(m_frame->geometry(), inner);
        exit();
    }
}

void tst_WindowManager::ctrlF4ClosesTheActiveChild()
{
    start();
    QVERIFY(!QTest::currentTestFailed());
    m_frame->findChild<QAction*>(QStringLiteral("mnuEditListSearch"))->trigger();
    fDbEdit* form = m_frame->mdiArea()->findChild<fDbEdit*>();
    QVERIFY(form != nullptr);
    QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
    TestSupport::editCell(*form->DBGList(), 0, 2, QStringLiteral("Typed"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
    // Gone once the row is saved on its job.
    QTRY_VERIFY(m_frame->mdiArea()->findChild<fDbEdit*>() == nullptr);
    QCOMPARE(TestSupport::querySql(m_database, QStringLiteral("SELECT \"Contact details\" FROM "
                                                              "Customers")),
             QStringList{"Typed"});
    QVERIFY(m_frame->isVisible());
    exit();
}

void tst_WindowManager::aboutBoxFrameIsCentred()
{
    // The box's outer frame, title bar included, stands in the middle of the screen:
    // (screen - outer size) \ 2, once the window manager has added the decoration.
    start();
    QVERIFY(!QTest::currentTestFailed());
    m_frame->move(40, 30);
    settle();
    QRect outer;
    QRect screen;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<fAbout*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        if (decorated()) {
            QTRY_VERIFY_WITH_TIMEOUT(!box->windowHandle()->frameMargins().isNull(), 10000);
        }
        QRect before;
        do {
            before = box->frameGeometry();
            QTest::qWait(decorated() ? 200 : 20);
        } while (box->frameGeometry() != before);
        outer = box->frameGeometry();
        screen = box->screen()->geometry();
        box->done(QDialog::Accepted);
    });
    m_frame->findChild<QAction*>(QStringLiteral("mnuHelpAbout"))->trigger();
    QVERIFY(outer.isValid());
    const auto centred = [](int screenPixels, int outerPixels, bool across) {
        const double screenTwips =
            across ? Twips::fromPixelsX(screenPixels) : Twips::fromPixelsY(screenPixels);
        const double outerTwips =
            across ? Twips::fromPixelsX(outerPixels) : Twips::fromPixelsY(outerPixels);
        const auto offset = static_cast<double>(VelForm::centredOffset(screenTwips, outerTwips));
        return across ? Twips::toPixelsX(offset) : Twips::toPixelsY(offset);
    };
    QCOMPARE(outer.left() - screen.left(), centred(screen.width(), outer.width(), true));
    QCOMPARE(outer.top() - screen.top(), centred(screen.height(), outer.height(), false));
    exit();
}

namespace {

// Runs this test program again on its own X server with a window manager; the result is that
// run's. Skips (for ctest) when the X server or the window manager is not installed.
int runUnderWindowManager(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (xvfb.isEmpty() || openbox.isEmpty()) {
        qInfo("SKIP: Xvfb and openbox are needed for the run under a window manager");
        return skipped;
    }
    // The server picks a free display and writes its number to the descriptor given.
    QProcess server;
    server.setProgram(xvfb);
    server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                         QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start();
    QString display;
    while (display.isEmpty() && server.waitForReadyRead(15000)) {
        display = QString::fromLatin1(server.readAllStandardOutput()).trimmed();
    }
    if (display.isEmpty()) {
        qCritical("Xvfb did not start: %s", server.readAllStandardError().constData());
        return 1;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(underWindowManager), QStringLiteral("1"));
    // The X keyboard library copies a reply of the X server with strndup over a text that is not
    // NUL-terminated, which the strict string check of AddressSanitizer takes for an overflow.
    if (environment.contains(QStringLiteral("ASAN_OPTIONS"))) {
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":strict_string_checks=0"));
    }
    QProcess manager;
    manager.setProcessEnvironment(environment);
    manager.setProcessChannelMode(QProcess::ForwardedChannels);
    manager.start(openbox, {QStringLiteral("--sm-disable")});
    if (!manager.waitForStarted(10000)) {
        qCritical("openbox did not start");
        return 1;
    }
    QStringList arguments = QCoreApplication::arguments().mid(1);
    arguments.removeAll(QStringLiteral("--window-manager"));
    QProcess tests;
    tests.setProcessEnvironment(environment);
    tests.setProcessChannelMode(QProcess::ForwardedChannels);
    tests.start(QCoreApplication::applicationFilePath(), arguments);
    tests.waitForFinished(-1);
    const int result = tests.exitStatus() == QProcess::NormalExit ? tests.exitCode() : 1;
    for (QProcess* process : {&manager, &server}) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished();
        }
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--window-manager") == 0) {
            return runUnderWindowManager(argc, argv);
        }
    }
    QApplication app(argc, argv);
    tst_WindowManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowmanager.moc"
