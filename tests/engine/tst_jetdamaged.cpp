// Damaged Jet files and a misbehaving reader: every case ends, in time, with the data read or a
// clear error naming the file; never a hang, a crash or a flood.
#include "EngineSupport.h"

#include "base/Error.h"
#include "engine/files/Engine.h"
#include "engine/jet/JetConvert.h"
#include "engine/jet/JetReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

using namespace TestSupport;
using Engine::Jet::JetReader;

namespace {

// With the variable unset the path starts at /tests, where no sample is expected, and initTestCase
// then skips the slots.
QString fixture(const QString& name)
{
    return qEnvironmentVariable("HALVOREN_SOURCE_DIR") + QStringLiteral("/tests/fixtures/jet/") +
           name;
}

QString realTool()
{
    return binDir() + QStringLiteral("/halvoren-jetread");
}

// Keeps just two counters and lets the data go, so a long stream does not pile up in memory here.
// tableCount is left to the base class.
class CountingSink : public Engine::Jet::Sink
{
public:
    void beginTable(const Engine::Jet::Table&) override { ++tables; }
    void row(const Engine::Jet::Row&) override { ++rows; }
    void endTable() override {}
    int tables = 0;
    qint64 rows = 0;
};

// Room enough to read a sample in full, yet finite: 15 seconds in all, 5 without progress and 64
// MiB of output. The 25 second check in damagedFiles leaves 10 seconds beyond the total.
Engine::Jet::Limits tightLimits()
{
    Engine::Jet::Limits limits;
    limits.totalMs = 15000;
    limits.stallMs = 5000;
    limits.maxOutput = 64 * 1024 * 1024;
    return limits;
}

// Reads path; answers the error text, or "" when the file read to its end.
QString readOutcome(const QString& path, const Engine::Jet::Limits& limits)
{
    JetReader reader(path);
    reader.setLimits(limits);
    CountingSink sink;
    // Just the engine's own error counts as an answer. Another kind of exception is not caught
    // here, so it fails the test.
    try {
        reader.read(sink);
        return QString();
    } catch (const VelError::Error& e) {
        return e.description();
    }
}

// A stand-in reader tool: a shell script that misbehaves in one way.
QString fakeTool(const TempFolder& box, const QByteArray& script)
{
    // The name is fixed, so a second call with the same box replaces the first script.
    const QString path = box.path(QStringLiteral("fake-reader"));
    writeFile(path, "#!/bin/sh\n" + script + "\n");
    // Without the execute bit the script could not be started, and the tests would see that error
    // instead of the misbehaviour they are after.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

class TestJetDamaged : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QFile::exists(fixture(QStringLiteral("nwind.mdb")))) {
            QSKIP("the Jet sample files are not in the source tree");
        }
    }

    // Runs after each slot and each data row, also after a failed one, so the slots here can
    // change the reader path without setting it back.
    void cleanup() { Engine::setJetReaderPath(realTool()); }

    void damagedFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("truncate");
        // Four samples with two kinds of damage give 8 rows, and damagedFiles does 12 rounds for
        // each: 96 damaged files.
        for (const char* name : {"nwind.mdb", "Northwind_statdata.mdb", "DateTestDatabase.mdb",
                                 "ASampleDatabase.accdb"}) {
            QTest::addRow("truncated %s", name) << QString::fromLatin1(name) << true;
            QTest::addRow("bit-flipped %s", name) << QString::fromLatin1(name) << false;
        }
    }

    void damagedFiles()
    {
        QFETCH(QString, file);
        QFETCH(bool, truncate);
        TempFolder box;
        const QByteArray original = readFile(fixture(file));
        // Makes sure that the sample has at least four pages of 2048 bytes, so the random bound on
        // the page number below is not zero.
        QVERIFY(original.size() > 8192);
        // Fixed seeds give the same damage in each run, so a failure can be repeated.
        QRandomGenerator random(truncate ? 7 : 11);
        const QString path = box.path(QStringLiteral("damaged.mdb"));
        for (int round = 0; round < 12; ++round) {
            QByteArray bytes = original;
            if (truncate) {
                // Mostly at page boundaries, which pass the size check and reach the pages.
                const qsizetype cut = round < 2 ? random.bounded(original.size())
                                                : random.bounded(original.size() / 2048) * 2048;
                // bounded(n) answers 0 to n - 1, so at least one byte goes, or one whole page in
                // the page rounds. A cut at 0 leaves an empty file, which must be handled too.
                bytes.truncate(cut);
            } else {
                for (int flip = 0; flip < 40; ++flip) {
                    const qsizetype at = random.bounded(original.size());
                    // The shift picks one of the eight bits and the exclusive or flips it. Hitting
                    // the same bit twice restores it, so a round changes at most 40 bits.
                    bytes[at] = static_cast<char>(bytes.at(at) ^ (1 << random.bounded(8)));
                }
            }
            writeFile(path, bytes);
            QElapsedTimer clock;
            clock.start();
            const QString outcome = readOutcome(path, tightLimits());
            QVERIFY2(clock.elapsed() < 25000, qPrintable(QString::number(clock.elapsed())));
            // Both endings are allowed, since the damage may fall where the reader does not notice
            // it. What is required is that an error names the file.
            if (!outcome.isEmpty()) {
                QVERIFY2(outcome.contains(QStringLiteral("damaged.mdb")), qPrintable(outcome));
            }
        }
    }

    void damagedFileThroughTheEngine()
    {
        TempFolder box;
        const QString path = box.path(QStringLiteral("cut.mdb"));
        // Jet 3 pages have 2048 bytes, so 3000 leaves the first page whole and 952 bytes of the
        // second. The header is still recognised as Jet and the failure comes later, at the pages.
        writeFile(path, readFile(fixture(QStringLiteral("nwind.mdb"))).left(3000));
        try {
            // Opening and handle() share the try block, so the damage may be reported by either.
            const auto db = Engine::OpenDatabase(path);
            db->handle();
            QFAIL("a file cut after its first page was read");
        } catch (const VelError::Error& e) {
            QCOMPARE(e.number(), VelError::Number::DatabaseDamaged);
            QVERIFY2(e.description().contains(QStringLiteral("cut.mdb")),
                     qPrintable(e.description()));
        }
        // Shows that the target was absent beforehand, which gives the same check after the
        // conversion its meaning.
        QVERIFY(!QFile::exists(box.path(QStringLiteral("out.sqlite"))));
        QVERIFY_THROWS_EXCEPTION(
            VelError::Error,
            Engine::convertJetDatabase(path, box.path(QStringLiteral("out.sqlite"))));
        QVERIFY(!QFile::exists(box.path(QStringLiteral("out.sqlite"))));
        // Nor is the half-written file left behind under its temporary name.
        QCOMPARE(QDir(box.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("cut.mdb")});
    }

    void misbehavingReader_data()
    {
        QTest::addColumn<QByteArray>("script");
        // A piece of the error text that tells which guard ended the read: "far more" for the
        // output limit, "progress" for the stall limit, "longer" for the total time.
        QTest::addColumn<QString>("says");
        QTest::newRow("floods its output") << QByteArray("exec yes") << QStringLiteral("far more");
        // exec leaves no shell in between, so stopping the started process stops the sleep as
        // well.
        QTest::newRow("hangs") << QByteArray("exec sleep 60") << QStringLiteral("progress");
        // The end of the output is not the end of the process; the stall limit must still apply
        // while the tool keeps running.
        QTest::newRow("closes its output and hangs")
            << QByteArray("exec 1>&-; exec sleep 60") << QStringLiteral("progress");
        // A byte every 0.2 seconds stays well inside the stall limit of 1 second, so it takes the
        // total limit of 3 seconds to end this one.
        QTest::newRow("dribbles for ever")
            << QByteArray("while :; do printf x; sleep 0.2; done") << QStringLiteral("longer");
        QTest::newRow("crashes") << QByteArray("kill -SEGV $$") << QStringLiteral("damaged");
        QTest::newRow("says nothing") << QByteArray("exit 0") << QStringLiteral("damaged");
        // The length bytes, lowest first, make 2147483647, and no payload follows. The announced
        // size must not be believed before the data is there.
        QTest::newRow("huge length")
            << QByteArray(R"(printf 'H\377\377\377\177'; exit 0)") << QStringLiteral("damaged");
        // The length of 5 and the closing record are right, so the four wrong magic bytes are the
        // one thing to object to.
        QTest::newRow("wrong magic")
            << QByteArray(R"(printf 'H\005\000\000\000XXXX\001Z\000\000\000\000')")
            << QStringLiteral("damaged");
        QTest::newRow("end before header")
            << QByteArray(R"(printf 'Z\000\000\000\000')") << QStringLiteral("damaged");
        QTest::newRow("records after the end")
            << QByteArray(R"(printf 'H\005\000\000\000HJR1\001Z\000\000\000\000Z\000\000\000\000')")
            << QStringLiteral("damaged");
        // The record itself is well formed: octal 011 is 9 bytes, 4 for the name length, 1 for the
        // name and 4 for the column count. That count claims 4294967295 columns, with no data
        // behind it.
        QTest::newRow("table with hostile counts")
            << QByteArray(
                   R"(printf 'H\005\000\000\000HJR1\001T\011\000\000\000\001\000\000\000t\377\377\377\377')")
            << QStringLiteral("damaged");
        // An X record carries the tool's own message, length first: 4 + 4 = 8 bytes. Its text must
        // reach the user's error.
        QTest::newRow("reports failure")
            << QByteArray(R"(printf 'X\010\000\000\000\004\000\000\000oops'; exit 2)")
            << QStringLiteral("oops");
    }

    void misbehavingReader()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, says);
        TempFolder box;
        Engine::setJetReaderPath(fakeTool(box, script));
        Engine::Jet::Limits limits;
        // Short limits keep the hanging scripts quick. The check at 10 seconds lies well above the
        // 3 second total, to allow for a slow machine.
        limits.totalMs = 3000;
        limits.stallMs = 1000;
        limits.maxOutput = 1024 * 1024;
        QElapsedTimer clock;
        clock.start();
        const QString outcome =
            readOutcome(fixture(QStringLiteral("DateTestDatabase.mdb")), limits);
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(outcome.contains(says), qPrintable(outcome));
        QVERIFY2(outcome.contains(QStringLiteral("DateTestDatabase.mdb")), qPrintable(outcome));
    }

    // Cut and corrupted copies of a real stream: parsed or refused, never more.
    void damagedStream()
    {
        TempFolder box;
        QProcess tool;
        tool.start(realTool(), {fixture(QStringLiteral("nwind.mdb"))});
        QVERIFY(tool.waitForFinished(30000));
        const QByteArray stream = tool.readAllStandardOutput();
        // Makes sure that a real stream was caught; an empty one would leave nothing to damage.
        QVERIFY(stream.size() > 100000);
        const QString copy = box.path(QStringLiteral("stream.bin"));
        // Set up once for all rounds, since the script reads the copy anew at each start.
        Engine::setJetReaderPath(fakeTool(box, "exec cat " + QFile::encodeName(copy)));
        QRandomGenerator random(5);
        for (int round = 0; round < 30; ++round) {
            QByteArray bytes = stream;
            if (round % 2 == 0) {
                // At least the last byte is lost, so the stream cannot end properly, and the check
                // below can demand "damaged" for each cut.
                bytes.truncate(random.bounded(stream.size()));
            } else {
                for (int flip = 0; flip < 4; ++flip) {
                    const qsizetype at = random.bounded(stream.size());
                    // The new byte may equal the old one or merely alter a stored value, which the
                    // parser cannot notice. The odd rounds therefore ask for no particular
                    // outcome, just that the read returns.
                    bytes[at] = static_cast<char>(random.bounded(256));
                }
            }
            writeFile(copy, bytes);
            const QString outcome =
                readOutcome(fixture(QStringLiteral("nwind.mdb")), tightLimits());
            if (round % 2 == 0) {
                QVERIFY2(outcome.contains(QStringLiteral("damaged")), qPrintable(outcome));
            }
        }
    }

    void missingReader()
    {
        // The sample itself is sound, so the error can come from nothing but the reader that does
        // not exist.
        Engine::setJetReaderPath(QStringLiteral("/nonexistent/halvoren-jetread"));
        try {
            JetReader(fixture(QStringLiteral("DateTestDatabase.mdb"))).readSchema();
            QFAIL("a missing reader was not reported");
        } catch (const VelError::Error& e) {
            QVERIFY2(e.description().contains(QStringLiteral("could not be started")),
                     qPrintable(e.description()));
        }
    }
};

QTEST_GUILESS_MAIN(TestJetDamaged)
#include "tst_jetdamaged.moc"
