// Installing puts the program's folder together, with a link on the path, and makes the program
// one of the desktop's: its entry, its file types, its metadata and its manual page, each checked
// by the desktop's own validators.
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installsProgramFolder();
    void manifestListsEveryFile();
    void validatorsAccept_data();
    void validatorsAccept();
    void fileTypes_data();
    void fileTypes();
    void manualPageMatchesHelp();

private:
    QString installed(const QString& relative) const { return m_prefix.path() + relative; }
    static QString run(const QString& program, const QStringList& arguments, int* status);

    QTemporaryDir m_prefix;
    QString m_build;
};

QString TestInstall::run(const QString& program, const QStringList& arguments, int* status)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        *status = -1;
        return QStringLiteral("did not finish");
    }
    *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

void TestInstall::initTestCase()
{
    m_build = QDir::cleanPath(TestSupport::binDir() + QStringLiteral("/.."));
    if (!QFileInfo(m_build + QStringLiteral("/bin/halvoren")).isExecutable()) {
        QSKIP("the program itself is not built in this tree");
    }
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    QVERIFY(!cmake.isEmpty());
    int status = 0;
    const QString output = run(
        cmake, {QStringLiteral("--install"), m_build, QStringLiteral("--prefix"), m_prefix.path()},
        &status);
    QVERIFY2(status == 0, qPrintable(output));
    // The file types are looked up in the installed database, before the system's.
    qputenv("XDG_DATA_DIRS", (m_prefix.path() + QStringLiteral("/share:/usr/share")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_prefix.path().toLocal8Bit() + "/nowhere");
}

void TestInstall::installsProgramFolder()
{
    const QString app = installed(QStringLiteral("/lib/halvoren"));
    QVERIFY(QFileInfo(app + QStringLiteral("/halvoren")).isExecutable());
    QVERIFY(QFileInfo(app + QStringLiteral("/Halvoren.mdb")).isFile());
    const QFileInfo link(installed(QStringLiteral("/bin/halvoren")));
    QVERIFY(link.isSymLink());
    // The link resolves to the program's folder, where the program finds its sample database.
    QCOMPARE(link.symLinkTarget(), app + QStringLiteral("/halvoren"));
    const QString desktop = QString::fromUtf8(TestSupport::readFile(
        installed(QStringLiteral("/share/applications/org.halvoren.Halvoren.desktop"))));
    QVERIFY(desktop.contains(QStringLiteral("\nExec=halvoren --any-database %f\n")));
    QVERIFY(desktop.contains(QStringLiteral("\nIcon=halvoren\n")));
    QVERIFY(QFileInfo(installed(QStringLiteral("/share/man/man1/halvoren.1"))).isFile());
    QVERIFY(QFileInfo(installed(QStringLiteral("/share/doc/halvoren/LICENSE"))).isFile());
}

void TestInstall::manifestListsEveryFile()
{
    const QStringList manifest =
        QString::fromUtf8(TestSupport::readFile(m_build + QStringLiteral("/install_manifest.txt")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QDirIterator files(m_prefix.path(), QDir::Files | QDir::System | QDir::Hidden,
                       QDirIterator::Subdirectories);
    QStringList missing;
    while (files.hasNext()) {
        const QString file = files.next();
        // The desktop's caches are made from the installed files, not installed themselves.
        const bool mimeCache = file.startsWith(installed(QStringLiteral("/share/mime/"))) &&
                               !file.endsWith(QStringLiteral("/packages/halvoren.xml"));
        const bool cache =
            mimeCache || file.endsWith(QStringLiteral("/applications/mimeinfo.cache"));
        if (!cache && !manifest.contains(file)) {
            missing << file;
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    QVERIFY(manifest.contains(installed(QStringLiteral("/bin/halvoren"))));
}

void TestInstall::validatorsAccept_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList()
                                   << "/share/applications/org.halvoren.Halvoren.desktop";
    QTest::newRow("metainfo") << "appstreamcli" << QStringList{"validate", "--no-net"}
                              << "/share/metainfo/org.halvoren.Halvoren.metainfo.xml";
}

void TestInstall::validatorsAccept()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    const QString program = QStandardPaths::findExecutable(tool);
    QVERIFY2(!program.isEmpty(), qPrintable(tool + QStringLiteral(" is not installed")));
    int status = 0;
    const QString output = run(program, arguments << installed(file), &status);
    QVERIFY2(status == 0, qPrintable(output));
}

void TestInstall::fileTypes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("type");
    const QByteArray sqlite("SQLite format 3\0", 16);
    const QByteArray jet = QByteArray("\x00\x01\x00\x00", 4) + "Standard Jet DB";
    const QByteArray ace = QByteArray("\x00\x01\x00\x00", 4) + "Standard ACE DB";
    QTest::newRow("own database") << "shop.mdb" << sqlite << "application/x-halvoren-database";
    QTest::newRow("other SQLite file") << "shop.sqlite" << sqlite << "application/vnd.sqlite3";
    QTest::newRow("older format") << "shop.mdb" << jet << "application/x-jet-database";
    QTest::newRow("older format, no extension") << "shop" << jet << "application/x-jet-database";
    QTest::newRow("newer older format") << "shop.accdb" << ace << "application/x-ace-database";
}

void TestInstall::fileTypes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, head);
    QFETCH(QString, type);
    const QTemporaryDir dir;
    const QString path = dir.filePath(name);
    TestSupport::writeFile(path, head + QByteArray(4096 - head.size(), '\0'));
    // Asked the way a file manager asks the shared MIME database.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    QVERIFY2(!gio.isEmpty(), "gio is not installed");
    int status = 0;
    const QString answer = run(gio,
                               {QStringLiteral("info"), QStringLiteral("-a"),
                                QStringLiteral("standard::content-type"), path},
                               &status);
    QCOMPARE(status, 0);
    QVERIFY2(answer.contains(QStringLiteral("standard::content-type: ") + type + QLatin1Char('\n')),
             qPrintable(answer));
}

void TestInstall::manualPageMatchesHelp()
{
    int status = 0;
    const QString help =
        run(installed(QStringLiteral("/bin/halvoren")), {QStringLiteral("--help")}, &status);
    QCOMPARE(status, 0);
    const QString page = QString::fromUtf8(
        TestSupport::readFile(installed(QStringLiteral("/share/man/man1/halvoren.1"))));
    // The usage line of --help is the synopsis of the manual page.
    const QRegularExpression usage(QStringLiteral("Usage: \\S*halvoren (.*)\n"));
    const auto match = usage.match(help);
    QVERIFY2(match.hasMatch(), qPrintable(help));
    QCOMPARE(match.captured(1), QStringLiteral("[options] [FILE]"));
    QVERIFY(page.contains(
        QStringLiteral(".SH SYNOPSIS\n.B halvoren\n[\\fIoptions\\fR] [\\fIFILE\\fR]\n")));
    // Every option --help lists is described in the page.
    const QRegularExpression option(QStringLiteral("^\\s+-(\\w), --(\\w+)"),
                                    QRegularExpression::MultilineOption);
    auto options = option.globalMatch(help);
    int count = 0;
    while (options.hasNext()) {
        const auto found = options.next();
        ++count;
        const QString entry =
            QStringLiteral(".BR \\-%1 \", \" \\-\\-%2\n").arg(found.captured(1), found.captured(2));
        QVERIFY2(page.contains(entry), qPrintable(entry));
    }
    QCOMPARE(count, 2);
    QVERIFY(page.contains(QStringLiteral("MIT")));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
