// The way out of the demo rules: --any-database through the real program, File, New creating a
// real file, the desktop entry's start, and the sample database copied to the user's data
// folder when the program's folder cannot be written.
#include "ProgramSession.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "dbfiles/SampleDbase.h"
#include "mainwin/mdiMain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using TestSupport::shellQuery;

namespace {

QString iniText(const TestSupport::Sandbox& sandbox)
{
    return QString::fromUtf8(TestSupport::readFile(sandbox.path(QStringLiteral("Halvoren.ini"))));
}

// Everything in a folder, hidden files included.
QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class tst_anydatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void realProgramTakesAnyName_data();
    void realProgramTakesAnyName();
    void newCreatesTheDatabase();
    void newRefuses_data();
    void newRefuses();
    void openedFileGetsItsTrueMessage();
    void sampleIsCopiedOnceToTheDataFolder();

private:
    QString m_program;
};

void tst_anydatabase::initTestCase()
{
    m_program = TestSupport::binDir() + QStringLiteral("/halvoren");
    if (!QFileInfo(m_program).isExecutable()) {
        QSKIP("the program itself is not built in this tree");
    }
}

void tst_anydatabase::realProgramTakesAnyName_data()
{
    QTest::addColumn<QStringList>("command"); // {file} stands for the file
    QTest::addColumn<bool>("taken");

    QTest::newRow("--any-database") << QStringList{"--any-database", "{file}"} << true;
    QTest::newRow("started plainly") << QStringList{"{file}"} << false;
    // The installed entry's own command line, with the file a file manager hands it.
    const QSettings entry(qEnvironmentVariable("HALVOREN_SOURCE_DIR") +
                              QStringLiteral("/resources/desktop/org.halvoren.halvoren.desktop"),
                          QSettings::IniFormat);
    QStringList exec = entry.value(QStringLiteral("Desktop Entry/Exec")).toString().split(' ');
    QVERIFY(!exec.isEmpty() && exec.takeFirst() == QLatin1String("halvoren"));
    exec.replaceInStrings(QStringLiteral("%f"), QStringLiteral("{file}"));
    QTest::newRow("the desktop entry") << exec << true;
}

// The real program given a database of another name: the option lets it become current (the
// settings keep it), the plain start keeps the demo's name rule.
void tst_anydatabase::realProgramTakesAnyName()
{
    QFETCH(QStringList, command);
    QFETCH(bool, taken);

    const TestSupport::Sandbox sandbox;
    const QString startDb = TestSupport::storeDefaultDatabase(sandbox, {});
    const QString orders = sandbox.path(QStringLiteral("Orders.mdb"));
    TestSupport::execSql(orders, QStringLiteral("CREATE TABLE Orders (id INTEGER PRIMARY KEY);"));
    command.replaceInStrings(QStringLiteral("{file}"), orders);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(m_program, command);
    QVERIFY(process.waitForStarted());
    const auto opened = [&] { return iniText(sandbox).contains("Default=" + orders + '\n'); };
    // Refused, the program waits on the demo's message; a few seconds show that nothing came.
    const bool seen = QTest::qWaitFor(opened, taken ? 20000 : 3000);
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
    QCOMPARE(seen, taken);
    QVERIFY(iniText(sandbox).contains(taken ? orders : startDb));
}

// New with the option writes an empty database with the example's table, and it becomes current
// as an opened file does.
void tst_anydatabase::newCreatesTheDatabase()
{
    const TestSupport::Sandbox sandbox;
    TestSupport::storeDefaultDatabase(sandbox, {});
    QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("Mine"))));
    const QString fresh = sandbox.path(QStringLiteral("Mine/Shop.mdb"));
    Platform::ScriptedServices services;
    Globals::anyDatabase = true;
    TestSupport::ProgramSession program;
    QVERIFY(program.start());
    services.queueFile(fresh);
    program.frame()->findChild<QAction*>(QStringLiteral("mnuFileNew"))->trigger();

    QCOMPARE(services.messages(), QStringList());
    QCOMPARE(Globals::gsDbase, fresh);
    QVERIFY(iniText(sandbox).contains("Default=" + fresh + '\n'));
    QCOMPARE(shellQuery(fresh, QStringLiteral("SELECT group_concat(name, '|') FROM "
                                              "pragma_table_info('Customers')")),
             QStringLiteral("Customer Id|Customer Name|Contact details|Addr1|Addr2|Addr3|Addr4|"
                            "Telephone|Fax"));
    QCOMPARE(shellQuery(fresh, QStringLiteral("SELECT count(*) FROM Customers")),
             QStringLiteral("0"));
    // Made as any new file of the user is, not private like the temporary file it was.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat made = {};
    QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &made), 0);
    QCOMPARE(made.st_mode & 0777, 0666 & ~mask);
    // Nothing but the new file is left beside it.
    QCOMPARE(folderEntries(sandbox.path(QStringLiteral("Mine"))),
             QStringList{QStringLiteral("Shop.mdb")});
    program.frame()->close();
    program.end();
}

void tst_anydatabase::newRefuses_data()
{
    QTest::addColumn<QString>("name");     // in the sandbox
    QTest::addColumn<QByteArray>("there"); // what the file holds before; empty: no file
    QTest::addColumn<QString>("message");

    QTest::newRow("a file that is no database")
        << "notes.mdb" << QByteArray("A note.\n") << "is not a database";
    QTest::newRow("a folder that does not exist")
        << "No such folder/Shop.mdb" << QByteArray() << "No such folder";
}

// A name New cannot make into a database gets its true message; the file, if any, stays as it
// was and so does the current database.
void tst_anydatabase::newRefuses()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, there);
    QFETCH(QString, message);

    const TestSupport::Sandbox sandbox;
    const QString startDb = TestSupport::storeDefaultDatabase(sandbox, {});
    const QString file = sandbox.path(name);
    if (!there.isEmpty()) {
        TestSupport::writeFile(file, there);
    }
    Platform::ScriptedServices services;
    services.queueAnswer(Platform::Answer::Ok);
    Globals::anyDatabase = true;
    TestSupport::ProgramSession program;
    QVERIFY(program.start());
    services.queueFile(file);
    program.frame()->findChild<QAction*>(QStringLiteral("mnuFileNew"))->trigger();

    QCOMPARE(services.messages().size(), 1);
    QVERIFY2(services.messages().at(0).contains(message), qPrintable(services.messages().at(0)));
    QCOMPARE(Globals::gsDbase, startDb);
    if (!there.isEmpty()) {
        QCOMPARE(TestSupport::readFile(file), there);
    } else {
        QVERIFY(!QFileInfo::exists(QFileInfo(file).absolutePath()));
    }
    program.frame()->close();
    program.end();
}

void tst_anydatabase::openedFileGetsItsTrueMessage()
{
    const TestSupport::Sandbox sandbox;
    const QString startDb = TestSupport::storeDefaultDatabase(sandbox, {});
    const QString notes = sandbox.path(QStringLiteral("notes.mdb"));
    TestSupport::writeFile(notes, "A note.\n");
    Platform::ScriptedServices services;
    services.queueAnswer(Platform::Answer::Ok);
    Globals::anyDatabase = true;
    TestSupport::ProgramSession program;
    QVERIFY(program.start());
    services.queueFile(notes);
    program.frame()->findChild<QAction*>(QStringLiteral("mnuFileOpen"))->trigger();
    QCOMPARE(services.messages().size(), 1);
    QVERIFY2(services.messages().at(0).contains(QLatin1String("is not a database")),
             qPrintable(services.messages().at(0)));
    QCOMPARE(Globals::gsDbase, startDb);
    program.frame()->close();
    program.end();
}

void tst_anydatabase::sampleIsCopiedOnceToTheDataFolder()
{
    if (::geteuid() == 0) {
        QSKIP("root may write every folder");
    }
    const TestSupport::Sandbox sandbox;
    const QString programFolder = sandbox.path(QStringLiteral("lib/halvoren"));
    QVERIFY(QDir().mkpath(programFolder));
    const QString sample = programFolder + QStringLiteral("/Halvoren.mdb");
    TestSupport::makeCustomersDb(sample, {{QStringLiteral("Sample"), QStringLiteral("One")}});
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(sandbox.path(QStringLiteral("data"))));
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", data);
        QFile(programFolder).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    const QString copy = sandbox.path(QStringLiteral("data/halvoren/Halvoren.mdb"));

    // A folder the user may write keeps its own sample.
    QCOMPARE(Globals::sampleDbase(programFolder), sample);
    QVERIFY(!QFileInfo::exists(copy));

    QVERIFY(QFile(programFolder).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    QCOMPARE(Globals::sampleDbase(programFolder), copy);
    QCOMPARE(TestSupport::readFile(copy), TestSupport::readFile(sample));
    QVERIFY(QFileInfo(copy).isWritable());
    QCOMPARE(folderEntries(QFileInfo(copy).absolutePath()), QStringList{"Halvoren.mdb"});

    // The user's changes stay: the copy is never made again.
    TestSupport::execSql(copy, QStringLiteral("UPDATE Customers SET \"Customer Name\" = 'Mine'"));
    const QByteArray edited = TestSupport::readFile(copy);
    QCOMPARE(Globals::sampleDbase(programFolder), copy);
    QCOMPARE(TestSupport::readFile(copy), edited);
}

QTEST_MAIN(tst_anydatabase)
#include "tst_anydatabase.moc"
