// The command line: the program itself run as a second process for what it answers on the
// terminal and for a file it is given; the same start in this process, with message boxes
// answered by the scripted stand-in, to show that a named file is taken exactly as File, Open
// takes a chosen one.
#include "ProgramSession.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "base/Version.h"
#include "core/Globals.h"
#include "mainwin/mdiMain.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace {

struct Run
{
    int status = -1; // -1: crashed or did not end
    QString out;
    QString err;
};

// The program's settings name this database as the default to start on.
void startOn(const TestSupport::Sandbox& sandbox, const QString& database)
{
    TestSupport::writeFile(sandbox.path(QStringLiteral("Halvoren.ini")),
                           "[Database]\nDefault=" + database.toUtf8() + "\n");
}

QString iniText(const TestSupport::Sandbox& sandbox)
{
    return QString::fromUtf8(TestSupport::readFile(sandbox.path(QStringLiteral("Halvoren.ini"))));
}

} // namespace

class tst_commandline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answersOnTheTerminal_data();
    void answersOnTheTerminal();
    void fileBecomesTheCurrentDatabase();
    void fileIsTakenAsOpenTakesIt_data();
    void fileIsTakenAsOpenTakesIt();

private:
    // The program run to its end with no display at all: whatever it answers, it answers
    // without a window.
    Run runToEnd(const QStringList& arguments) const;

    QString m_program;
};

void tst_commandline::initTestCase()
{
    m_program = TestSupport::binDir() + QStringLiteral("/halvoren");
    if (!QFileInfo(m_program).isExecutable()) {
        QSKIP("the program itself is not built in this tree");
    }
}

Run tst_commandline::runToEnd(const QStringList& arguments) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    process.setProcessEnvironment(environment);
    process.start(m_program, arguments);
    Run run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    if (process.exitStatus() == QProcess::NormalExit) {
        run.status = process.exitCode();
    }
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

void tst_commandline::answersOnTheTerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");    // the whole of standard output, or a line of it
    QTest::addColumn<QString>("errHas"); // a text standard error holds; empty: nothing there

    const QString version = QStringLiteral("Halvoren %1.%2.%3\n")
                                .arg(Version::major)
                                .arg(Version::minor)
                                .arg(Version::revision);
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << version << "";
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << 0 << version << "";
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << "Usage: "
                            << "";
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--frobnicate")} << 2 << ""
        << "halvoren: Unknown option 'frobnicate'.\nTry 'halvoren --help' for more information.";
    QTest::newRow("two files") << QStringList{QStringLiteral("a.mdb"), QStringLiteral("b.mdb")} << 2
                               << ""
                               << "halvoren: Give at most one database file.";
}

void tst_commandline::answersOnTheTerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, errHas);

    const Run run = runToEnd(arguments);
    QCOMPARE(run.status, status);
    if (out.isEmpty() || out.endsWith(QLatin1Char('\n'))) {
        QCOMPARE(run.out, out);
    } else {
        QVERIFY2(run.out.startsWith(out), qPrintable(run.out));
    }
    if (errHas.isEmpty()) {
        QCOMPARE(run.err, QString());
    } else {
        QVERIFY2(run.err.contains(errHas), qPrintable(run.err));
    }
    // The help lists what the program takes, and nothing of the toolkit's own options.
    if (arguments == QStringList{QStringLiteral("--help")}) {
        QVERIFY2(run.out.section(QLatin1Char('\n'), 0, 0)
                     .endsWith(QLatin1String("halvoren [options] [FILE]")),
                 qPrintable(run.out));
        for (const char* option : {"--help", "--version", "--any-database", "FILE"}) {
            QVERIFY2(run.out.contains(QLatin1String(option)), option);
        }
        QVERIFY(!run.out.contains(QLatin1String("platform")));
    }
}

// The real program given a file: it starts on it, and the settings keep it for the next start.
void tst_commandline::fileBecomesTheCurrentDatabase()
{
    const TestSupport::Sandbox sandbox;
    const QString startDb = TestSupport::storeDefaultDatabase(sandbox, {});
    QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("Given"))));
    const QString given = sandbox.path(QStringLiteral("Given/Halvoren.mdb"));
    TestSupport::makeCustomersDb(given, {{QStringLiteral("Brown"), QStringLiteral("Ann")}});
    QVERIFY(iniText(sandbox).contains(startDb));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(sandbox.path());
    // Named relative to where the program was started, as a file manager or shell gives it.
    process.start(m_program, {QStringLiteral("Given/Halvoren.mdb")});
    QVERIFY(process.waitForStarted());
    const bool taken = QTest::qWaitFor(
        [&] { return iniText(sandbox).contains(QStringLiteral("Default=") + given); }, 20000);
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(taken, qPrintable(iniText(sandbox)));
}

void tst_commandline::fileIsTakenAsOpenTakesIt_data()
{
    QTest::addColumn<QString>("name");    // in the sandbox
    QTest::addColumn<QByteArray>("kind"); // how the file is made
    QTest::addColumn<bool>("taken");

    QTest::newRow("a database") << "Other/halvoren.MDB" << QByteArray("customers") << true;
    QTest::newRow("not a database") << "notes.mdb" << QByteArray("text") << false;
    QTest::newRow("no such file") << "missing.mdb" << QByteArray() << false;
    QTest::newRow("another name") << "Other/Customers.mdb" << QByteArray("customers") << false;
    QTest::newRow("no Customers table") << "empty.mdb" << QByteArray("other table") << false;
}

// The messages, their order and the database the program ends on are exactly those of File,
// Open choosing the same file.
void tst_commandline::fileIsTakenAsOpenTakesIt()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, kind);
    QFETCH(bool, taken);

    const TestSupport::Sandbox sandbox;
    QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("Other"))));
    const QString startDb = TestSupport::storeDefaultDatabase(sandbox, {});
    const QString file = sandbox.path(name);
    if (kind == "customers") {
        TestSupport::makeCustomersDb(file, {{QStringLiteral("Other One"), QStringLiteral("Cy")}});
    } else if (kind == "text") {
        TestSupport::writeFile(file, "A note, not a database.\n");
    } else if (kind == "other table") {
        TestSupport::execSql(file, QStringLiteral("CREATE TABLE Notes (Line TEXT)"));
    }

    struct Outcome
    {
        QStringList messages;
        QString database;
    };
    const auto outcome = [&](bool fromCommandLine) {
        startOn(sandbox, startDb);
        Platform::ScriptedServices services;
        for (int i = 0; i < 4; ++i) {
            services.queueAnswer(Platform::Answer::Ok);
        }
        TestSupport::ProgramSession program;
        if (fromCommandLine) {
            [&] { QVERIFY(program.start(file)); }();
        } else {
            [&] { QVERIFY(program.start()); }();
            services.queueFile(file);
            program.frame()->findChild<QAction*>(QStringLiteral("mnuFileOpen"))->trigger();
        }
        Outcome seen{services.messages(), Globals::gsDbase};
        program.frame()->close();
        program.end();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return seen;
    };
    const Outcome opened = outcome(false);
    QVERIFY(!QTest::currentTestFailed());
    const Outcome given = outcome(true);
    QVERIFY(!QTest::currentTestFailed());

    QCOMPARE(given.messages, opened.messages);
    QCOMPARE(given.database, opened.database);
    QCOMPARE(given.database, taken ? file : startDb);
    QCOMPARE(given.messages.isEmpty(), taken);
    QCOMPARE(iniText(sandbox).contains(QStringLiteral("Default=") + file + QLatin1Char('\n')),
             taken);
}

QTEST_MAIN(tst_commandline)
#include "tst_commandline.moc"
