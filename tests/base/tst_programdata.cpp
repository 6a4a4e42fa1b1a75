// The program finds its sample database, help file and translations in the installation's data
// folder, and beside itself in the build tree.
#include "base/ProgramData.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestProgramData : public QObject
{
    Q_OBJECT

private slots:
    void folderOf_data();
    void folderOf();
};

void TestProgramData::folderOf_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");
    QTest::newRow("installed") << QStringList{"lib/halvoren", "share/halvoren"} << "lib/halvoren"
                               << "share/halvoren";
    QTest::newRow("build tree") << QStringList{"build/bin"} << "build/bin"
                                << "build/bin";
    // Another program's data folder of another name is not ours.
    QTest::newRow("data folder missing")
        << QStringList{"lib/halvoren", "share/other"} << "lib/halvoren"
        << "lib/halvoren";
}

void TestProgramData::folderOf()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, program);
    QFETCH(QString, expected);
    const QTemporaryDir root;
    for (const QString& folder : folders) {
        QVERIFY(QDir(root.path()).mkpath(folder));
    }
    QCOMPARE(ProgramData::folderOf(root.filePath(program)), root.filePath(expected));
}

QTEST_GUILESS_MAIN(TestProgramData)
#include "tst_programdata.moc"
