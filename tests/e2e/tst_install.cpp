// Installing puts the program's folder together, with a link on the path and a desktop entry.
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void installsProgramFolder();
};

void TestInstall::installsProgramFolder()
{
    const QString build = QDir::cleanPath(TestSupport::binDir() + QStringLiteral("/.."));
    if (!QFileInfo(build + QStringLiteral("/bin/halvoren")).isExecutable()) {
        QSKIP("the program itself is not built in this tree");
    }
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    QVERIFY(!cmake.isEmpty());
    const QTemporaryDir prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(cmake,
                  {QStringLiteral("--install"), build, QStringLiteral("--prefix"), prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    const QString app = prefix.path() + QStringLiteral("/lib/halvoren");
    QVERIFY(QFileInfo(app + QStringLiteral("/halvoren")).isExecutable());
    QVERIFY(QFileInfo(app + QStringLiteral("/Halvoren.mdb")).isFile());
    const QFileInfo link(prefix.path() + QStringLiteral("/bin/halvoren"));
    QVERIFY(link.isSymLink());
    // The link resolves to the program's folder, where the program finds its sample database.
    QCOMPARE(link.symLinkTarget(), app + QStringLiteral("/halvoren"));
    const QString desktop = QString::fromUtf8(TestSupport::readFile(
        prefix.path() + QStringLiteral("/share/applications/halvoren.desktop")));
    QVERIFY(desktop.contains(QStringLiteral("\nExec=halvoren\n")));
    QVERIFY(desktop.contains(QStringLiteral("\nIcon=halvoren\n")));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
