// Compaction on a disk that is or becomes full: one clear report, the original intact.
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "dbfiles/VelDbase.h"
#include "platform/Job.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using Platform::ScriptedServices;

namespace {

const QString compactTag = QStringLiteral("Error no. %1 in VelDbase - CompactDbase().\r\n");
const QString othersAdvice =
    QStringLiteral("Please try later when no one else is using the system.");

// About 10 MB, half of it free pages: more than the engine keeps in memory, so the compacted
// copy grows on disk while it is written.
void makeSparseDb(const QString& path)
{
    TestSupport::execSql(
        path, QStringLiteral(
                  "PRAGMA journal_mode=OFF; CREATE TABLE Filler (x INTEGER PRIMARY KEY, b BLOB);"
                  "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                  "FROM c WHERE x < 30000) INSERT INTO Filler SELECT x, "
                  "randomblob(300) FROM c;"
                  "DELETE FROM Filler WHERE x % 2 = 0;"));
}

QStringList folderListing(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class tst_fulldisk : public QObject
{
    Q_OBJECT

private slots:
    void diskFillsDuringTheWork_data();
    void diskFillsDuringTheWork();
    void notEnoughRoomBeforehand();
    void fileSizeLimitInAnotherProcess();
    void readOnlyDisk();
};

void tst_fulldisk::diskFillsDuringTheWork_data()
{
    QTest::addColumn<QString>("phase");
    QTest::newRow("during the backup copy") << "backup";
    QTest::newRow("during the compaction") << "compaction";
}

void tst_fulldisk::diskFillsDuringTheWork()
{
    QFETCH(QString, phase);
    TestSupport::Sandbox sandbox;
    const QString folder = sandbox.path(QStringLiteral("disk"));
    const TestSupport::SmallDisk disk(folder, 40);
    if (!disk.mounted()) {
        QSKIP("no small file system can be mounted here");
    }
    ScriptedServices services;
    TestFrame frame;
    const QString path = folder + QStringLiteral("/Shop.mdb");
    const QString backup = folder + QStringLiteral("/Shop.BAK");
    makeSparseDb(path);
    const QByteArray before = TestSupport::readFile(path);
    QVERIFY(before.size() > 8 * 1024 * 1024);
    std::atomic<bool> filled = false;
    // The backup copy takes the status bar from 0 to 40 per cent, the compaction the rest. The
    // disk fills inside the work, as the phase reports, so that the phase is still writing.
    Platform::Job::watchStarts([&](Platform::Job& job) {
        QObject::connect(
            &job, &Platform::Job::progressed, &job,
            [&](int percent) {
                const bool inPhase = phase == QLatin1String("backup")
                                         ? percent > 0 && percent < 40
                                         : percent > 40 && percent < 100;
                if (inPhase && !filled) {
                    disk.fill();
                    filled = true;
                }
            },
            Qt::DirectConnection);
    });
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());
    Platform::Job::watchStarts({});

    QVERIFY(filled);
    const QStringList messages = services.messages();
    QCOMPARE(messages.size(), 2); // the confirmation and the report
    QVERIFY2(messages.at(1).contains(QStringLiteral(" is full.")), qPrintable(messages.at(1)));
    // A full disk is no other user's doing.
    QVERIFY2(!messages.at(1).contains(othersAdvice), qPrintable(messages.at(1)));
    QVERIFY(
        messages.at(1).startsWith(compactTag.arg(phase == QLatin1String("backup") ? 61 : 3026)));
    QCOMPARE(TestSupport::readFile(path), before);
    if (phase == QLatin1String("backup")) {
        QCOMPARE(folderListing(folder), (QStringList{"Shop.mdb", "filler"}));
    } else {
        QCOMPARE(TestSupport::readFile(backup), before);
        QCOMPARE(folderListing(folder), (QStringList{"Shop.BAK", "Shop.mdb", "filler"}));
    }
    QCOMPARE(services.cursorDepth(), 0);
    QCOMPARE(frame.progress.last(), -1);
}

// Too little room for the backup and the compacted copy: one report that says how much is
// needed, before the confirmation, and nothing is touched.
void tst_fulldisk::notEnoughRoomBeforehand()
{
    TestSupport::Sandbox sandbox;
    const QString folder = sandbox.path(QStringLiteral("disk"));
    const TestSupport::SmallDisk disk(folder, 14);
    if (!disk.mounted()) {
        QSKIP("no small file system can be mounted here");
    }
    ScriptedServices services;
    TestFrame frame;
    const QString path = folder + QStringLiteral("/Shop.mdb");
    makeSparseDb(path);
    const QByteArray before = TestSupport::readFile(path);
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const QStringList messages = services.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().startsWith(compactTag.arg(61)));
    QVERIFY2(messages.first().contains(QStringLiteral("There is not enough free space to compact")),
             qPrintable(messages.first()));
    QVERIFY(messages.first().contains(QStringLiteral("needs about")));
    QCOMPARE(TestSupport::readFile(path), before);
    QCOMPARE(folderListing(folder), QStringList{"Shop.mdb"});
}

// A process that may write no file as large as the database (a full disk without a file
// system of its own): the backup copy fails with a clear report and the original stays.
void tst_fulldisk::fileSizeLimitInAnotherProcess()
{
    TestSupport::Sandbox sandbox;
    const QString folder = sandbox.path(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Shop.mdb");
    makeSparseDb(path);
    const QByteArray before = TestSupport::readFile(path);
    QProcess child;
    child.start(TestSupport::binDir() + QStringLiteral("/../tools/halvoren_compactor"),
                {path, QString::number(before.size() / 2)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);

    const QList<QByteArray> shown = child.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.at(1).startsWith("Error no. 61 in VelDbase - CompactDbase().|"),
             shown.at(1).constData());
    QVERIFY(shown.at(1).contains("cannot grow any larger"));
    QCOMPARE(TestSupport::readFile(path), before);
    QCOMPARE(folderListing(folder), QStringList{"Shop.mdb"});
}

// A database on a read-only disk: the report says so, in place of "permission denied" and of
// the advice about other users, and nothing is touched.
void tst_fulldisk::readOnlyDisk()
{
    TestSupport::Sandbox sandbox;
    const QString folder = sandbox.path(QStringLiteral("disk"));
    const TestSupport::SmallDisk disk(folder, 4);
    if (!disk.mounted()) {
        QSKIP("no small file system can be mounted here");
    }
    ScriptedServices services;
    TestFrame frame;
    const QString path = folder + QStringLiteral("/Shop.mdb");
    TestSupport::makeCustomersDb(path, {{QStringLiteral("Amber")}});
    const QByteArray before = TestSupport::readFile(path);
    QVERIFY(disk.makeReadOnly());
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const QStringList messages = services.messages();
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages.at(1).startsWith(compactTag.arg(70)), qPrintable(messages.at(1)));
    QVERIFY2(messages.at(1).contains(QStringLiteral("the disk it is on is read-only")),
             qPrintable(messages.at(1)));
    QVERIFY(!messages.at(1).contains(QStringLiteral("permission denied")));
    QVERIFY(!messages.at(1).contains(othersAdvice));
    QCOMPARE(TestSupport::readFile(path), before);
    QCOMPARE(folderListing(folder), QStringList{"Shop.mdb"});
}

QTEST_MAIN(tst_fulldisk)
#include "tst_fulldisk.moc"
