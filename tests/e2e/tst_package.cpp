// The Debian package, built from this tree by CPack and looked into as a packager would: its
// control fields, its files, what lintian says, and that the program in it starts.
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Builds the package once and then examines that single file from several sides. initTestCase runs
// cpack into a temporary folder, keeps the path of the result in m_package and unpacks it to
// m_unpacked; the other tests only read these two, so they rely on it having succeeded, and a skip
// or failure there keeps them from running. External tools go through run(), which reduces a call
// to its text and a status, and field() uses that to fetch one control field. The folder and all
// in it go away with the test object.
class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controlFields_data();
    void controlFields();
    void dependsOnWhatTheProgramLinks();
    void holdsTheProgramAndNothingOfTheBuild();
    void lintianFindsNoError();
    void packagedProgramStarts();

private:
    static QString run(const QString& program, const QStringList& arguments, int* status,
                       const QString& folder = {});
    QString field(const QString& name) const;

    QTemporaryDir m_work;
    QString m_package;
    QString m_unpacked;
};

// Standard error is merged into the returned text, so a failed check can print what the tool
// complained about. The status is the exit code, or -1 when the program cannot be started, crashes
// or takes more than five minutes. An empty folder leaves the child in this process's working
// directory.
QString TestPackage::run(const QString& program, const QStringList& arguments, int* status,
                         const QString& folder)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(300000)) {
        *status = -1;
        return QStringLiteral("did not finish");
    }
    *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

// Asked for one field, dpkg-deb prints the bare value without its name. A failed call gives an
// empty string, which none of the patterns in controlFields_data() accepts.
QString TestPackage::field(const QString& name) const
{
    int status = 0;
    const QString value =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_package, name}, &status);
    return status == 0 ? value.trimmed() : QString();
}

void TestPackage::initTestCase()
{
    const QString build = QDir::cleanPath(TestSupport::binDir() + QStringLiteral("/.."));
    const QString config = build + QStringLiteral("/CPackConfig.cmake");
    if (!QFileInfo(build + QStringLiteral("/bin/halvoren")).isExecutable() ||
        !QFileInfo::exists(config)) {
        QSKIP("the program itself is not built in this tree");
    }
    // The test never calls dpkg-shlibdeps itself: cpack needs it to work out the library
    // dependencies that dependsOnWhatTheProgramLinks() looks at.
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
    }
    int status = 0;
    // With -B the package is written to the temporary folder, so the search below can meet only
    // what this run made.
    const QString output =
        run(QStringLiteral("cpack"),
            {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"), config,
             QStringLiteral("-B"), m_work.path()},
            &status, m_work.path());
    QVERIFY2(status == 0, qPrintable(output));
    const QStringList packages =
        QDir(m_work.path()).entryList({QStringLiteral("halvoren_*.deb")}, QDir::Files);
    // Checked before first() is called, which must not be used on an empty list.
    QCOMPARE(packages.size(), 1);
    m_package = m_work.filePath(packages.first());
    m_unpacked = m_work.filePath(QStringLiteral("root"));
    // -x only extracts the files, creating the target folder; nothing is installed and no root
    // rights are needed.
    const QString unpack =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_package, m_unpacked}, &status);
    QVERIFY2(status == 0, qPrintable(unpack));
}

void TestPackage::controlFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("package") << "Package"
                             << "^halvoren$";
    // Three numbers and nothing after them: 1.2.3 passes, 1.2.3-1 with a Debian revision does not.
    QTest::newRow("version") << "Version"
                             << "^\\d+\\.\\d+\\.\\d+$";
    QTest::newRow("architecture") << "Architecture"
                                  << "^[a-z0-9]+$";
    QTest::newRow("section") << "Section"
                             << "^database$";
    QTest::newRow("maintainer") << "Maintainer"
                                << "^[^<]+ <[^@>]+@[^>]+>$";
    QTest::newRow("homepage") << "Homepage"
                              << "^https://";
    // A summary line, then the long description, each of its lines indented.
    QTest::newRow("description") << "Description"
                                 << "^[^\\n]{1,80}(\\n [^\\n]{1,79})+$";
}

void TestPackage::controlFields()
{
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    const QString value = field(name);
    QVERIFY2(QRegularExpression(pattern).match(value).hasMatch(), qPrintable(name + ": " + value));
}

void TestPackage::dependsOnWhatTheProgramLinks()
{
    // Computed from the binaries, with versions, plus the plugins loaded at run time.
    const QStringList depends = field(QStringLiteral("Depends")).split(QStringLiteral(", "));
    // Names ending in "(>=" must carry a minimum version: "libpq5 (>= 14)" passes, a bare "libpq5"
    // does not. The last two are plugins, for which the name is enough, with or without a version.
    for (const char* needed : {"libqt6widgets6 (>=", "libqt6help6 (>=", "libsqlite3-0 (>=",
                               "libpq5 (>=", "libmdb3 (>=", "libqt6sql6-sqlite", "libqt6svg6"}) {
        const bool found = std::any_of(depends.begin(), depends.end(), [&](const QString& entry) {
            return entry.startsWith(QLatin1String(needed));
        });
        QVERIFY2(found, qPrintable(QLatin1String(needed) + QStringLiteral(" in ") +
                                   depends.join(QStringLiteral(", "))));
    }
}

void TestPackage::holdsTheProgramAndNothingOfTheBuild()
{
    int status = 0;
    const QStringList files =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_package}, &status)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(status, 0);
    QString listing;
    for (const QString& line : files) {
        // Mode, owner, size, date, time, then the path (and a link's target).
        listing += line.simplified().section(QLatin1Char(' '), 5, 5) + u'\n';
    }
    // The line break ends each path, so that "./usr/lib/halvoren/halvoren" is not found merely
    // because "halvoren-jetread" begins the same way.
    for (const char* path :
         {"./usr/bin/halvoren\n", "./usr/lib/halvoren/halvoren\n",
          "./usr/lib/halvoren/halvoren-jetread\n", "./usr/lib/halvoren/libhalvoren-desktop.so\n",
          "./usr/share/halvoren/Halvoren.mdb\n", "./usr/share/halvoren/Halvoren.qch\n",
          "./usr/share/applications/org.halvoren.halvoren.desktop\n",
          "./usr/share/metainfo/org.halvoren.halvoren.metainfo.xml\n",
          "./usr/share/mime/packages/halvoren.xml\n", "./usr/share/man/man1/halvoren.1.gz\n",
          "./usr/share/doc/halvoren/copyright\n", "./usr/share/doc/halvoren/changelog.gz\n",
          "./usr/share/icons/hicolor/scalable/apps/halvoren.svg\n"}) {
        QVERIFY2(listing.contains(QLatin1String(path)), path);
    }
    // Nothing the build makes for itself: tests, benchmarks, tools, caches of the desktop.
    static const QRegularExpression foreign(
        QStringLiteral("tst_|bench|mksample|holder|/mime/[^p\\n]|mimeinfo.cache|/usr/local/"));
    QVERIFY2(!listing.contains(foreign), qPrintable(listing));
    // The executables are stripped of their debugging information.
    const QString file = run(QStringLiteral("file"),
                             {m_unpacked + QStringLiteral("/usr/lib/halvoren/halvoren")}, &status);
    // Without the file tool run() reports -1 and this check is left out. The comma matters: ", not
    // stripped" does not contain ", stripped".
    if (status == 0) {
        QVERIFY2(file.contains(QStringLiteral(", stripped")), qPrintable(file));
    }
}

void TestPackage::lintianFindsNoError()
{
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty()) {
        QSKIP("lintian is not installed");
    }
    int status = 0;
    const QString output = run(lintian, {m_package}, &status);
    // The verdict is taken from the lines of the output, not from the exit status. MultilineOption
    // lets ^ match at every line start, so an error tag is found anywhere, while warnings, marked
    // "W: ", are accepted.
    static const QRegularExpression error(QStringLiteral("^E: "),
                                          QRegularExpression::MultilineOption);
    QVERIFY2(!output.contains(error), qPrintable(output));
}

void TestPackage::packagedProgramStarts()
{
    // The program of the package runs from where it is unpacked, with what the system has.
    int status = 0;
    const QString version = run(m_unpacked + QStringLiteral("/usr/bin/halvoren"),
                                {QStringLiteral("--version")}, &status);
    QCOMPARE(status, 0);
    // The number only has to occur in the output, so the program may print its name or other words
    // around it.
    QVERIFY2(version.contains(field(QStringLiteral("Version"))), qPrintable(version));
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
