// What the start puts off: the program shows its main window without loading the PostgreSQL
// client library or the help and printing module, and the main window takes the program's icon once
// its first frame is painted.
#include "ProgramSession.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "mainwin/AppIcon.h"
#include "mainwin/mdiMain.h"
#include "platform/Desktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QWindow>

class tst_startup : public QObject
{
    Q_OBJECT

private slots:
    void showsTheWindowWithoutWhatItLoadsLater();
    void frameTakesTheIconAfterItsFirstFrame();
};

void tst_startup::showsTheWindowWithoutWhatItLoadsLater()
{
    const QString program = TestSupport::binDir() + QStringLiteral("/halvoren");
    if (!QFileInfo(program).isExecutable()) {
        QSKIP("the program itself is not built in this tree");
    }
    const TestSupport::Sandbox sandbox;
    TestSupport::storeDefaultDatabase(sandbox, {});
    QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("Given"))));
    const QString given = sandbox.path(QStringLiteral("Given/Halvoren.mdb"));
    TestSupport::makeCustomersDb(given, TestSupport::namedRows(3));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    // The file named on the command line is opened after the main window is shown; once the
    // settings name it, the start is over.
    process.start(program, {given});
    QVERIFY(process.waitForStarted());
    const auto settings = [&] {
        return QString::fromUtf8(
            TestSupport::readFile(sandbox.path(QStringLiteral("Halvoren.ini"))));
    };
    const bool started = QTest::qWaitFor(
        [&] { return settings().contains(QStringLiteral("Default=") + given); }, 20000);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process.processId()));
    const bool read = maps.open(QIODevice::ReadOnly);
    const QByteArray mapped = maps.readAll();
    process.kill();
    process.waitForFinished();
    QVERIFY2(started, qPrintable(settings()));
    QVERIFY(read);
    QVERIFY(mapped.contains("libQt6Widgets.so"));
    // Each is loaded on its first use, never for the first frame.
    for (const char* later : {"libpq.so", Platform::desktopModuleFile, "libQt6Help.so",
                              "libQt6PrintSupport.so", "libQt6Sql.so"}) {
        QVERIFY2(!mapped.contains(later), later);
    }
}

void tst_startup::frameTakesTheIconAfterItsFirstFrame()
{
    const TestSupport::Sandbox sandbox;
    TestSupport::storeDefaultDatabase(sandbox, {});
    const Platform::ScriptedServices services;
    // As main() does: a window without an icon of its own wears the application's.
    QApplication::setWindowIcon(appIcon());
    TestSupport::ProgramSession session;
    QVERIFY(session.start());
    mdiMain* frame = session.frame();
    QVERIFY(frame->isVisible());
    QVERIFY(frame->windowHandle()->icon().isNull());

    QTRY_VERIFY(!frame->windowHandle()->icon().isNull());
    // The icon the window system is given, at the sizes it takes, is the program's own, and the
    // application's is back for the windows that follow.
    for (const int size : {16, 32, 64, 128}) {
        QCOMPARE(frame->windowHandle()->icon().pixmap(size).toImage(),
                 appIcon().pixmap(size).toImage());
        QCOMPARE(QApplication::windowIcon().pixmap(size).toImage(),
                 appIcon().pixmap(size).toImage());
    }
}

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
