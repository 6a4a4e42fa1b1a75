// Cancel while compaction, conversion or repair runs: the work stops, nothing is shown after it,
// the file is as it was and no file is left behind; the status bar and the commands come back.
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "dbfiles/VelDbase.h"
#include "platform/Job.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTest>

#include <atomic>

using Platform::ScriptedServices;

namespace {

// The files in a folder, hidden ones included; the error log of the sandbox left out.
QStringList folderListing(const QString& folder)
{
    QStringList files =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    files.removeAll(QStringLiteral("Halvoren.err"));
    return files;
}

// Some 10 MB in small pages, a quarter of the rows deleted: work of a few hundred progress steps.
void makeLargeDb(const QString& path)
{
    TestSupport::execSql(
        path,
        QStringLiteral("PRAGMA page_size=1024; CREATE TABLE Filler (x INTEGER PRIMARY KEY, b BLOB);"
                       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                       "30000) INSERT INTO Filler SELECT x, randomblob(300) FROM c;"
                       "DELETE FROM Filler WHERE x % 4 = 0;"));
}

// Damage in the middle of the table's pages, so that the repair has work to do.
void damage(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(file.size() / 2 / 1024 * 1024));
    file.write(QByteArray(4096, '\xA5'));
}

// Holds the work of the next job at its first report between the bounds, inside the work, until
// released.
class Pause
{
public:
    Pause(int above, int below)
    {
        Engine::Job::watchStarts([this, above, below](Engine::Job& job) {
            QObject::connect(
                &job, &Engine::Job::progressed, &job,
                [this, above, below](int percent) {
                    if (percent > above && percent < below && !m_reached.exchange(true)) {
                        m_release.acquire();
                    }
                },
                Qt::DirectConnection);
        });
    }
    ~Pause()
    {
        release();
        Engine::Job::watchStarts({});
    }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

    bool reached() const { return m_reached; }
    void release()
    {
        if (!m_released.exchange(true)) {
            m_release.release();
        }
    }

private:
    std::atomic<bool> m_reached = false;
    std::atomic<bool> m_released = false;
    QSemaphore m_release;
};

} // namespace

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
        makeLargeDb(path);
        if (command == QLatin1String("repair")) {
            damage(path);
        }
    }
    const QByteArray before = TestSupport::readFile(path);
    const QStringList files = folderListing(sandbox.path());
    services.queueFile(path);
    services.queueAnswer(Platform::Answer::Ok); // the confirmation of a compaction
    Pause pause(above, below);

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
