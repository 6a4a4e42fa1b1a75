// A compaction killed at any moment: the file holds the original or the complete compacted
// database, never less, and the backup is intact.
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>

namespace {

QString compactor()
{
    return TestSupport::binDir() + QStringLiteral("/../tools/halvoren_compactor");
}

// A database of some size with half its rows deleted, so that the compacted file differs.
void makeSparseDb(const QString& path, int rows)
{
    TestSupport::execSql(path,
                         QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                                        "CREATE TABLE Filler (x INTEGER PRIMARY KEY, b BLOB);"
                                        "CREATE INDEX FillerB ON Filler (substr(b, 1, 8));"
                                        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                        "FROM c WHERE x < %1) INSERT INTO Filler SELECT x, "
                                        "randomblob(300) FROM c;"
                                        "DELETE FROM Filler WHERE x % 2 = 0;")
                             .arg(rows));
}

} // namespace

class tst_crash : public QObject
{
    Q_OBJECT

private slots:
    void killedAtManyPoints();
};

void tst_crash::killedAtManyPoints()
{
    TestSupport::Sandbox sandbox;
    const QString folder = sandbox.path(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Shop.mdb");
    const QString backup = folder + QStringLiteral("/Shop.BAK");
    makeSparseDb(path, 60000);
    const QByteArray original = TestSupport::readFile(path);
    const QString content = TestSupport::querySql(path, QStringLiteral("SELECT count(*) || ':' || "
                                                                       "total(x) FROM Filler"))
                                .value(0);
    auto restore = [&] {
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            QFile::remove(folder + QLatin1Char('/') + name);
        }
        TestSupport::writeFile(path, original);
    };

    // One undisturbed run gives the length of the work.
    QElapsedTimer clock;
    clock.start();
    QProcess run;
    run.start(compactor(), {path});
    QVERIFY(run.waitForFinished(60000));
    const qint64 length = std::max<qint64>(clock.elapsed(), 20);
    QVERIFY(run.readAllStandardOutput().endsWith("\nCompact completed.\n"));
    const QByteArray compacted = TestSupport::readFile(path);
    QVERIFY(compacted.size() < original.size());

    int sawOriginal = 0;
    int sawCompacted = 0;
    constexpr int points = 24;
    for (int point = 0; point < points; ++point) {
        restore();
        QProcess child;
        child.start(compactor(), {path});
        QVERIFY(child.waitForStarted(10000));
        // The points run a little past the undisturbed length, so a slower run is covered too.
        QThread::msleep(static_cast<unsigned long>(length * point * 3 / (points * 2)));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished(10000);

        const QByteArray now = TestSupport::readFile(path);
        const bool isOriginal = now == original;
        if (isOriginal) {
            ++sawOriginal;
        } else {
            QCOMPARE(TestSupport::querySql(path, QStringLiteral("PRAGMA integrity_check")),
                     QStringList{"ok"});
            QCOMPARE(TestSupport::querySql(path, QStringLiteral("SELECT count(*) || ':' || "
                                                                "total(x) FROM Filler"))
                         .value(0),
                     content);
            QCOMPARE(now.size(), compacted.size());
            ++sawCompacted;
        }
        // The backup is either not there yet or complete, and it is there before the file is
        // replaced.
        if (QFile::exists(backup) || !isOriginal) {
            QVERIFY2(TestSupport::readFile(backup) == original,
                     qPrintable(QStringLiteral("backup damaged at point %1").arg(point)));
        }
    }
    qInfo("original %d times, compacted %d times", sawOriginal, sawCompacted);
    QVERIFY(sawOriginal > 0);
    QVERIFY(sawCompacted > 0);
}

QTEST_MAIN(tst_crash)
#include "tst_crash.moc"
