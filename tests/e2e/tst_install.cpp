// Installing puts the program's folder together, with a link on the path, and makes the program
// one of the desktop's: its entry, its file types, its metadata and its manual page, each checked
// by the desktop's own validators.
#include "TestSupport.h"

#include "platform/Desktop.h"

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
    void definesOnlyWhatTheDesktopLacks();
    void offeredForItsFileTypes();
    void manualPageMatchesHelp();

private:
    QString installed(const QString& relative) const { return m_prefix.path() + relative; }
    static QString run(const QString& program, const QStringList& arguments, int* status);
    static QString gunzip(const QString& path);

    // Lives as long as the test object, so one installation serves the whole run and is removed
    // with it.
    QTemporaryDir m_prefix;
    QString m_build;
};

QString TestInstall::run(const QString& program, const QStringList& arguments, int* status)
{
    QProcess process;
    // Error output arrives together with standard output, so a failing check can print what the
    // tool complained about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // False after two minutes, and also when the program could not be started; both are reported
    // as status -1, like a crash.
    if (!process.waitForFinished(120000)) {
        *status = -1;
        return QStringLiteral("did not finish");
    }
    *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

QString TestInstall::gunzip(const QString& path)
{
    int status = 0;
    const QString text = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), path}, &status);
    return status == 0 ? text : QString();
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
    // xdg-mime asks the shared MIME database through gio on this desktop, as a file manager does.
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    // The desktop offers only programs it finds on the path.
    qputenv("PATH", m_prefix.path().toLocal8Bit() + "/bin:" + qgetenv("PATH"));
}

void TestInstall::installsProgramFolder()
{
    const QString app = installed(QStringLiteral("/lib/halvoren"));
    QVERIFY(QFileInfo(app + QStringLiteral("/halvoren")).isExecutable());
    QVERIFY(QFileInfo(app + QStringLiteral("/halvoren-jetread")).isExecutable());
    // What is the same on every machine lies apart from the executables.
    QCOMPARE(QDir(app).entryList(QDir::Files),
             QStringList({QStringLiteral("halvoren"), QStringLiteral("halvoren-jetread"),
                          QLatin1String(Platform::desktopModuleFile)}));
    // The help and printing module the program loads on first use, from its own folder.
    QVERIFY(Platform::loadDesktopParts(app).helpViewer != nullptr);
    const QString data = installed(QStringLiteral("/share/halvoren"));
    QVERIFY(QFileInfo(data + QStringLiteral("/Halvoren.mdb")).isFile());
    QVERIFY(QFileInfo(data + QStringLiteral("/Halvoren.qch")).isFile());
    const QFileInfo link(installed(QStringLiteral("/bin/halvoren")));
    QVERIFY(link.isSymLink());
    // The link resolves to the program's folder, where the program finds its sample database.
    QCOMPARE(link.symLinkTarget(), app + QStringLiteral("/halvoren"));
    const QString desktop = QString::fromUtf8(TestSupport::readFile(
        installed(QStringLiteral("/share/applications/org.halvoren.halvoren.desktop"))));
    QVERIFY(desktop.contains(QStringLiteral("\nExec=halvoren --any-database %f\n")));
    QVERIFY(desktop.contains(QStringLiteral("\nIcon=halvoren\n")));
    QVERIFY(!gunzip(installed(QStringLiteral("/share/man/man1/halvoren.1.gz"))).isEmpty());
    QVERIFY(gunzip(installed(QStringLiteral("/share/doc/halvoren/changelog.gz")))
                .startsWith(QStringLiteral("halvoren (")));
    QVERIFY(QFileInfo(installed(QStringLiteral("/share/doc/halvoren/copyright"))).isFile());
}

void TestInstall::manifestListsEveryFile()
{
    // cmake writes this list into the build folder, one full path to a line; the final line break
    // would otherwise give an empty entry.
    const QStringList manifest =
        QString::fromUtf8(TestSupport::readFile(m_build + QStringLiteral("/install_manifest.txt")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // System and Hidden bring in dangling links and dot files, which a plain listing of files
    // leaves out.
    QDirIterator files(m_prefix.path(), QDir::Files | QDir::System | QDir::Hidden,
                       QDirIterator::Subdirectories);
    QStringList missing;
    while (files.hasNext()) {
        const QString file = files.next();
        // The desktop's caches are made from the installed files, not installed themselves.
        const bool mimeCache = file.startsWith(installed(QStringLiteral("/share/mime/"))) &&
                               !file.endsWith(QStringLiteral("/packages/halvoren.xml"));
        // So share/mime/mime.cache is passed over, while share/mime/packages/halvoren.xml has to
        // be in the manifest.
        const bool cache =
            mimeCache || file.endsWith(QStringLiteral("/applications/mimeinfo.cache"));
        if (!cache && !manifest.contains(file)) {
            missing << file;
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    // With an empty prefix the loop above would find nothing missing; this asks for one known
    // entry.
    QVERIFY(manifest.contains(installed(QStringLiteral("/bin/halvoren"))));
}

void TestInstall::validatorsAccept_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList()
                                   << "/share/applications/org.halvoren.halvoren.desktop";
    QTest::newRow("metainfo") << "appstreamcli" << QStringList{"validate", "--pedantic", "--no-net"}
                              << "/share/metainfo/org.halvoren.halvoren.metainfo.xml";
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
    // Not even a hint: an error, warning, information or pedantic line starts with its letter.
    static const QRegularExpression remark(QStringLiteral("^[EWIP]: "),
                                           QRegularExpression::MultilineOption);
    QVERIFY2(!output.contains(remark), qPrintable(output));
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
    // The older format keeps the desktop's own type, which other programs are registered for.
    QTest::newRow("older format") << "shop.mdb" << jet << "application/vnd.ms-access";
    QTest::newRow("older format, no extension") << "shop" << jet << "application/vnd.ms-access";
    QTest::newRow("newer older format") << "shop.accdb" << ace << "application/x-ace-database";
    QTest::newRow("newer older format named .mdb")
        << "shop.mdb" << ace << "application/x-ace-database";
}

void TestInstall::fileTypes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, head);
    QFETCH(QString, type);
    const QTemporaryDir dir;
    const QString path = dir.filePath(name);
    TestSupport::writeFile(path, head + QByteArray(4096 - head.size(), '\0'));
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) {
        QSKIP("xdg-mime (xdg-utils) is not installed");
    }
    int status = 0;
    const QString answer =
        run(xdgMime, {QStringLiteral("query"), QStringLiteral("filetype"), path}, &status);
    QCOMPARE(status, 0);
    QCOMPARE(answer.trimmed(), type);
}

void TestInstall::definesOnlyWhatTheDesktopLacks()
{
    // A type defined a second time, with its own magic, takes the files from the programs that
    // are registered for the desktop's type.
    const QString ours = QString::fromUtf8(
        TestSupport::readFile(installed(QStringLiteral("/share/mime/packages/halvoren.xml"))));
    const QString desktop = QString::fromUtf8(
        TestSupport::readFile(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml")));
    QVERIFY2(!desktop.isEmpty(), "the desktop's shared MIME database is not installed");
    static const QRegularExpression definition(QStringLiteral("<mime-type type=\"([^\"]+)\""));
    QStringList defined;
    for (auto found = definition.globalMatch(ours); found.hasNext();) {
        const QString type = found.next().captured(1);
        defined << type;
        QVERIFY2(!desktop.contains(QStringLiteral("\"%1\"").arg(type)), qPrintable(type));
    }
    QCOMPARE(defined, QStringList({QStringLiteral("application/x-halvoren-database"),
                                   QStringLiteral("application/x-ace-database")}));
}

void TestInstall::offeredForItsFileTypes()
{
    // What the file manager offers to open a file with: the desktop's list of programs per type.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    QVERIFY2(!gio.isEmpty(), "gio is not installed");
    for (const char* type : {"application/x-halvoren-database", "application/vnd.ms-access",
                             "application/x-ace-database"}) {
        int status = 0;
        const QString answer =
            run(gio, {QStringLiteral("mime"), QString::fromLatin1(type)}, &status);
        QCOMPARE(status, 0);
        QVERIFY2(answer.contains(QStringLiteral("org.halvoren.halvoren.desktop")),
                 qPrintable(answer));
    }
}

void TestInstall::manualPageMatchesHelp()
{
    int status = 0;
    const QString help =
        run(installed(QStringLiteral("/bin/halvoren")), {QStringLiteral("--help")}, &status);
    QCOMPARE(status, 0);
    const QString page = gunzip(installed(QStringLiteral("/share/man/man1/halvoren.1.gz")));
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
    // The variables the program and its libraries read, and where to go on from the page.
    for (const char* needed : {"\n.SH ENVIRONMENT\n", "XDG_CONFIG_HOME", "LANG", "PGHOST",
                               "PGSERVICE", "PGPASSFILE", "\n.SH SEE ALSO\n", ".BR psql (1)"}) {
        QVERIFY2(page.contains(QLatin1String(needed)), needed);
    }
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
