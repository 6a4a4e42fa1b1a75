// Cancel while compaction, conversion or repair runs: the work stops, nothing is shown after it,
// the file is as it was and no file is left behind; the status bar and the commands come back.
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "dbfiles/VelDbase.h"
#include "platform/Job.h"

#include <QDir>
#include <QFile>
#include <QTest>

using Platform::ScriptedServices;

using TestSupport::folderListing;

class tst_cancel : public QObject
{
    Q_OBJECT

private slots:
    void cancelChangesNothing_data();
    void cancelChangesNothing();
};

void tst_cancel::cancelChangesNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("above"); // where the work is held, in per cent
    QTest::addColumn<int>("below");
    QTest::newRow("compaction, during the backup copy") << "compact" << 0 << 40;
    QTest::newRow("compaction, while it compacts") << "compact" << 40 << 100;
    QTest::newRow("conversion of an older file") << "convert" << 40 << 100;
    QTest::newRow("repair") << "repair" << 0 << 100;
}

void tst_cancel::cancelChangesNothing()
{
    QFETCH(QString, command);
    QFETCH(int, above);
    QFETCH(int, below);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    QString path = sandbox.path(QStringLiteral("Shop.mdb"));
    if (command == QLatin1String("convert")) {
        const QString sample = TestSupport::jetFixture(QStringLiteral("nwind.mdb"));
        if (!QFile::exists(sample)) {
            QSKIP("no file of the older format here");
        }
        TestSupport::writeFile(path, TestSupport::readFile(sample));
    } else {
        TestSupport::makeLongWorkDb(path, command == QLatin1String("repair"));
    }
    const QByteArray before = TestSupport::readFile(path);
    const QStringList files = folderListing(sandbox.path());
    services.queueFile(path);
    services.queueAnswer(Platform::Answer::Ok); // the confirmation of a compaction
    TestSupport::JobPause pause(above, below);

    if (command == QLatin1String("repair")) {
        VelDbase::RepairDbase(frame.dialog());
    } else {
        VelDbase::CompactDbase(frame.dialog());
    }
    QTRY_VERIFY(pause.reached());
    const int shownBefore = static_cast<int>(services.messages().size());
    QVERIFY(frame.cancel);
    QVERIFY(!frame.busy.isEmpty());
    frame.cancel();
    pause.release();
    QVERIFY(TestSupport::waitForJobs());

    QCOMPARE(services.messages().size(), shownBefore); // nothing after the cancel
    QCOMPARE(TestSupport::readFile(path), before);
    QCOMPARE(folderListing(sandbox.path()), files);
    QCOMPARE(services.cursorDepth(), 0);
    QCOMPARE(frame.progress.last(), -1);
    QVERIFY(!frame.cancel);
    QVERIFY(frame.busy.isEmpty());
}

QTEST_MAIN(tst_cancel)
#include "tst_cancel.moc"
