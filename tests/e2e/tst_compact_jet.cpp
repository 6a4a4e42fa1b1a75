// Files of the older engine: Compact converts them into the program's own format, the original
// kept byte for byte as the backup; Repair leaves them alone; Open and the list-search window
// accept them read-only.
#include "ListSearchSupport.h"
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "core/Validation.h"
#include "dbfiles/BackupName.h"
#include "dbfiles/VelDbase.h"
#include "engine/files/Engine.h"
#include "engine/jet/JetConvert.h"
#include "listsearch/ListSearch.h"

#include <QDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QStandardPaths>
#include <QTest>

using Platform::ScriptedServices;
using TestSupport::folderListing;
using TestSupport::jetFixture;
using TestSupport::mdbTool;
using TestSupport::querySql;
using TestSupport::readFile;

namespace {

// The first entry doubles as the probe by which initTestCase decides whether the fixtures are
// there at all. compactConverts and repairIsRefused run once for each entry.
const QStringList samples = {"nwind.mdb", "Northwind_statdata.mdb", "DateTestDatabase.mdb",
                             "ASampleDatabase.accdb"};

// A sample copied into the sandbox under name: the fixtures themselves are never touched.
QString copySample(const TestSupport::Sandbox& sandbox, const QString& sample,
                   const QString& name = QString())
{
    // An empty name keeps the sample's own. openAndListSearch passes another one, so the ending of
    // the copy need not match the format inside.
    const QString target = sandbox.path(name.isEmpty() ? sample : name);
    TestSupport::writeFile(target, readFile(jetFixture(sample)));
    return target;
}

// replacing: a file of the backup name was there before.
QString confirmation(const QString& path, bool replacing = false)
{
    // The backup name comes from the program's own function, so this text cannot show a wrong
    // naming rule; failureChangesNothing does that with a literal Shop.BAK. The last line belongs
    // to a Jet source only: a file already in the program's format is confirmed without it.
    return QStringLiteral("Your existing ") + path + QStringLiteral("\r\nwill be copied to ") +
           VelDbase::backupName(path) +
           (replacing ? QStringLiteral("\r\nreplacing the file of that name that is there now.")
                      : QString()) +
           QStringLiteral("\r\nThe compacted database will be in Halvoren's own database format.");
}

void addSampleRows()
{
    // The sample's file name is both the row's tag and its only value, so a failure report names
    // the file concerned.
    QTest::addColumn<QString>("sample");
    for (const QString& sample : samples) {
        QTest::newRow(qPrintable(sample)) << sample;
    }
}

} // namespace

// Every test builds its own sandbox, scripted services and frame, so the tests may run singly or
// in any order. Two settings outlive a test and must be put back by whoever changes them: the
// engine's reader path and Globals::gsDbase.
class tst_compact_jet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void compactConverts_data() { addSampleRows(); }
    void compactConverts();
    void lessCommonFiles_data();
    void lessCommonFiles();
    void failureChangesNothing_data();
    void failureChangesNothing();
    void cancelChangesNothing();
    void repairIsRefused_data();
    void repairIsRefused();
    void openAndListSearch_data();
    void openAndListSearch();
};

void tst_compact_jet::initTestCase()
{
    // QSKIP in initTestCase skips all tests of the class. Only the first sample is looked for, so
    // the fixtures have to be present as a set.
    if (!QFile::exists(jetFixture(samples.first()))) {
        QSKIP("the Jet sample files are not in the source tree");
    }
}

// The backup is the original byte for byte, the chosen path an SQLite database with every table
// and row of it, and nothing else is left in the folder.
void tst_compact_jet::compactConverts()
{
    QFETCH(QString, sample);
    // Locals are destroyed in reverse order: the frame goes first and the sandbox folder last, so
    // no window or service outlives the files it was given.
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = copySample(sandbox, sample);
    const QString backup = VelDbase::backupName(path);
    // Occupying the backup name makes the confirmation carry its extra line, and the comparison
    // with the original below then proves that the older file was replaced.
    TestSupport::writeFile(backup, "an older backup");
    // Taken before the run, because afterwards this path holds the converted database.
    const QByteArray original = readFile(path);
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());

    // Nothing is compared before the jobs have ended; until then the file, the progress list and
    // the cursor depth may still be changing.
    QVERIFY(TestSupport::waitForJobs());

    const auto boxes = services.calls(QStringLiteral("msgBox"));
    // No answer was queued for the confirmation, so the scripted default must let the work go on.
    // Exactly two boxes may appear.
    QCOMPARE(services.messages(),
             (QStringList{confirmation(path, true), QStringLiteral("Compact completed.")}));
    QCOMPARE(boxes.at(0).style, 49);
    QCOMPARE(boxes.at(0).title, QStringLiteral("Compact database"));
    QCOMPARE(boxes.at(1).style, 64);

    QCOMPARE(readFile(backup), original);
    QCOMPARE(Engine::detectFormat(path), Engine::FileFormat::SQLite);
    QCOMPARE(querySql(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    // An exact list rather than a search for the two names: a temporary file left by the
    // conversion would fail here.
    QCOMPARE(folderListing(sandbox.path()),
             (QStringList{QFileInfo(backup).fileName(), QFileInfo(path).fileName()}));
    QCOMPARE(services.cursorDepth(), 0);
    // At least one step, then 100, then the closing -1. The size check also keeps the index size()
    // - 2 below in range.
    QVERIFY(frame.progress.size() >= 3);
    QCOMPARE(frame.progress.at(frame.progress.size() - 2), 100);
    QCOMPARE(frame.progress.last(), -1);
    // The closing -1 is left out of the order check, as it is lower than what precedes it: 0, 40,
    // 100, -1 passes, while 40, 0, 100, -1 does not.
    QVERIFY(std::is_sorted(frame.progress.begin(), frame.progress.end() - 1));

    // The tables are listed from the backup, since only that is still a Jet file. The checks above
    // have no need of the external tools and have been made by the time the test is skipped.
    const QString listing = mdbTool(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), backup});
    if (listing.isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("mdb-count")).isEmpty()) {
        QSKIP("mdb-tables / mdb-count are not installed");
    }
    QStringList tables = listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // SQLite's own bookkeeping would show up here as well: an AUTOINCREMENT column adds the table
    // sqlite_sequence, which the comparison would report as one too many.
    QStringList stored = querySql(
        path, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY 1"));
    // Both lists are sorted again by the same QString rule, because the tool and SQLite each have
    // their own order.
    tables.sort();
    stored.sort();
    QCOMPARE(stored, tables);
    for (const QString& table : tables) {
        const QString expected = mdbTool(QStringLiteral("mdb-count"), {backup, table}).trimmed();
        // Table names can contain spaces or other characters that plain SQL would not accept,
        // hence the quoting.
        QCOMPARE(querySql(path,
                          QStringLiteral("SELECT count(*) FROM ") + Engine::quoteIdentifier(table)),
                 QStringList{expected});
    }
}

// A damaged file gets a clear report and the chosen file stays as it was: a truncated file fails
// the test open; a file that fails only while its rows are read (a reader whose output breaks off)
// is reported by Compact, after the backup, which stays, was written.
void tst_compact_jet::lessCommonFiles_data()
{
    // The first message line also decides the expected box style: lessCommonFiles takes an ending
    // colon to mean an incomplete conversion.
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QStringList>("message"); // its lines
    QTest::addColumn<QStringList>("tables");  // "name rows", every table of the result
    const QString converted = QStringLiteral("Compact completed.");
    const QString partly =
        QStringLiteral("Compact completed, but not everything could be converted:");
    QTest::newRow("no tables, older format")
        << "empty2003.mdb" << QStringList{converted} << QStringList{};
    QTest::newRow("no tables, newer format")
        << "empty2016.accdb" << QStringList{converted} << QStringList{};
    // The only table is dropped as a whole when its rows cannot all be read, so the result is a
    // valid database with no table, not one with part of the rows.
    QTest::newRow("calculated fields")
        << "calcFieldTestV2010.accdb"
        << QStringList{partly, "The table Table1 was not converted: its rows could not all be "
                               "read."}
        << QStringList{};
    // The name of such a side table is the owning table, an underscore and the column: Table1 and
    // VersionHistory_F5F8... give Table1_VersionHistory_F5F8...
    const QString history = QStringLiteral("Table1_VersionHistory_F5F8918F-0A3F-4DA9-AE71-"
                                           "184EE5012880");
    // Nothing is lost here, so the message starts as a complete one although notes follow. The
    // expected tables stand in sort order, as the test sorts what it finds: the space in "Table1
    // 4" comes before an underscore, and V before a and m.
    QTest::newRow("attachment, multi-value and version-history columns")
        << "complexDataTestV2007.accdb"
        << QStringList{converted,
                       "The contents of the column Table1.attach-data are in the table "
                       "Table1_attach-data; the column holds the number of their rows there.",
                       "The contents of the column Table1.multi-value-data are in the table "
                       "Table1_multi-value-data; the column holds the number of their rows there.",
                       "The contents of the column Table1.VersionHistory_F5F8918F-0A3F-4DA9-AE71-"
                       "184EE5012880 are in the table " +
                           history + "; the column holds the number of their rows there."}
        << QStringList{"Table1 4", history + " 5", "Table1_attach-data 3",
                       "Table1_multi-value-data 6"};
    // Columns that cannot be read cost only their own values: the table keeps all 9 rows and the
    // two columns are named in the message.
    QTest::newRow("Date/Time Extended column")
        << "extDateTestV2019.accdb"
        << QStringList{partly, "Table1: left empty, as their values cannot be read: DateExt "
                               "(Date/Time Extended), DateNormalCalc (a calculated column)."}
        << QStringList{"Table1 9"};
}

// Files with no tables, or with columns and tables the reader cannot give as they are: the
// result is a database that opens, holding all that could be read, and the message names the
// rest.
void tst_compact_jet::lessCommonFiles()
{
    QFETCH(QString, sample);
    QFETCH(QStringList, message);
    QFETCH(QStringList, tables);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = copySample(sandbox, sample);
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());
    const auto boxes = services.calls(QStringLiteral("msgBox"));
    // Guards the at(1) calls below. The first box is the confirmation, whose text compactConverts
    // checks.
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(1).text.split(QStringLiteral("\r\n")), message);
    // 48 goes with the heading that ends in a colon, 64 with a complete conversion. Notes after
    // "Compact completed." do not change the style.
    QCOMPARE(boxes.at(1).style, message.first().endsWith(QLatin1Char(':')) ? 48 : 64);
    QCOMPARE(Engine::detectFormat(path), Engine::FileFormat::SQLite);
    QCOMPARE(querySql(path, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    // SQLite's own check says nothing about what the program's engine expects of a file, so the
    // engine has to open the result too.
    Engine::OpenDatabase(path)->Close();
    QStringList found;
    for (const QString& table :
         querySql(path, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table'"))) {
        // Builds entries such as "Table1 4". value(0) gives an empty string if the count returned
        // nothing, so the test then fails in the comparison instead of on an index.
        found << table + QLatin1Char(' ') +
                     querySql(path, QStringLiteral("SELECT count(*) FROM ") +
                                        Engine::quoteIdentifier(table))
                         .value(0);
    }
    found.sort();
    QCOMPARE(found, tables);
}

void tst_compact_jet::failureChangesNothing_data()
{
    QTest::addColumn<bool>("truncated"); // else the reading breaks off
    QTest::newRow("truncated file") << true;
    QTest::newRow("reading breaks off") << false;
}

void tst_compact_jet::failureChangesNothing()
{
    QFETCH(bool, truncated);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    // A fixed name, so that the backup can be written out as Shop.BAK below.
    const QString path = sandbox.path(QStringLiteral("Shop.mdb"));
    QByteArray bytes = readFile(jetFixture(QStringLiteral("nwind.mdb")));
    // Integer division keeps about a fifth of the file in whole pages: 1,000,000 bytes give
    // 200,000, that is 48 pages of 4096, so 196,608 bytes remain.
    if (truncated) {
        // At a page boundary, so that the size looks right and the reading reaches the pages.
        bytes.truncate(bytes.size() / 5 / 4096 * 4096);
    } else {
        QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("tools"))));
        const QString tool = sandbox.path(QStringLiteral("tools/reader"));
        const QByteArray real = QFile::encodeName(TestSupport::binDir() + "/halvoren-jetread");
        // A call with --schema is handed to the real reader untouched, so the conversion gets
        // started; other output is cut after 100,000 bytes. The status of a shell pipe is that of
        // its last command, here head, so the break does not show as a failed exit.
        TestSupport::writeFile(tool, "#!/bin/sh\n"
                                     "[ \"$1\" = --schema ] && exec '" +
                                         real + "' \"$@\"\n'" + real +
                                         "' \"$@\" | head -c 100000\n");
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // This path holds for the whole process, so it is put back as soon as the jobs are done
        // and before the comparisons, a failing one of which returns at once.
        Engine::setJetReaderPath(tool);
    }
    TestSupport::writeFile(path, bytes);
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());
    Engine::setJetReaderPath(TestSupport::binDir() + "/halvoren-jetread");

    const QStringList messages = services.messages();
    // The truncated file is turned down while it is being chosen, before any confirmation. The
    // other passes the test open, is confirmed, and fails during the conversion.
    QCOMPARE(messages.size(), truncated ? 1 : 2);
    if (!truncated) {
        QCOMPARE(messages.at(0), confirmation(path));
    }
    // The report names the procedure that met the error, which shows at what stage the file was
    // refused.
    const QString tag = truncated ? QStringLiteral("VelDbase - sSelectDbase()")
                                  : QStringLiteral("VelDbase - CompactDbase()");
    QVERIFY2(messages.last().contains(tag) &&
                 messages.last().contains(QDir::toNativeSeparators(path)) &&
                 messages.last().contains(QStringLiteral("damaged")),
             qPrintable(messages.last()));
    QCOMPARE(readFile(path), bytes);
    if (truncated) {
        QCOMPARE(folderListing(sandbox.path()), QStringList{"Shop.mdb"});
    } else {
        // The backup is written before the rows are read, and a failed conversion does not take it
        // away again.
        QCOMPARE(readFile(sandbox.path(QStringLiteral("Shop.BAK"))), bytes);
        QCOMPARE(folderListing(sandbox.path()), (QStringList{"Shop.BAK", "Shop.mdb"}));
    }
    QCOMPARE(services.cursorDepth(), 0);
}

void tst_compact_jet::cancelChangesNothing()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = copySample(sandbox, QStringLiteral("nwind.mdb"));
    services.queueFile(path);
    // Answers the confirmation box; the file dialog has its own queue entry above.
    services.queueAnswer(Platform::Answer::Cancel);

    VelDbase::CompactDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    QCOMPARE(services.messages(), QStringList{confirmation(path)});
    QCOMPARE(readFile(path), readFile(jetFixture(QStringLiteral("nwind.mdb"))));
    // No backup either: it may be made only once the user has agreed.
    QCOMPARE(folderListing(sandbox.path()), QStringList{"nwind.mdb"});
}

// One message, the file unchanged byte for byte, no other file made.
// A damaged one too: its test open fails as "damaged", which Repair otherwise goes ahead with.
void tst_compact_jet::repairIsRefused_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<bool>("truncated");
    for (const QString& sample : samples) {
        QTest::newRow(qPrintable(sample)) << sample << false;
    }
    // Needs a tag of its own, since the loop has already used the plain name for the undamaged
    // file.
    QTest::newRow("truncated nwind.mdb") << "nwind.mdb" << true;
}

void tst_compact_jet::repairIsRefused()
{
    QFETCH(QString, sample);
    QFETCH(bool, truncated);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    QByteArray bytes = readFile(jetFixture(sample));
    if (truncated) {
        bytes.truncate(bytes.size() / 5 / 4096 * 4096);
    }
    const QString path = sandbox.path(sample);
    TestSupport::writeFile(path, bytes);
    // Rewriting the file with the same bytes would pass the byte comparison; the modification time
    // can give it away.
    const QDateTime modified = QFileInfo(path).lastModified();
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    // One message and no confirmation: the refusal comes before the user is asked anything.
    QCOMPARE(services.messages(), QStringList{Engine::jetRepairNotSupportedText()});
    QCOMPARE(services.calls(QStringLiteral("msgBox")).at(0).style, 48);
    QCOMPARE(readFile(path), bytes);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    QCOMPARE(folderListing(sandbox.path()), QStringList{sample});
    QCOMPARE(services.cursorDepth(), 0);
}

// File, Open takes a Jet file named as the demonstration requires; the list-search window says
// why when its Customers table does not fit (no sample has one that does), the file untouched.
void tst_compact_jet::openAndListSearch_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("words"); // of the report
    QTest::newRow("nwind.mdb") << "nwind.mdb"
                               << "has no field 'Customer Id'";
    QTest::newRow("Northwind_statdata.mdb") << "Northwind_statdata.mdb"
                                            << "has no field 'Customer Id'";
    QTest::newRow("ASampleDatabase.accdb") << "ASampleDatabase.accdb"
                                           << "has no table 'Customers'";
}

void tst_compact_jet::openAndListSearch()
{
    QFETCH(QString, sample);
    QFETCH(QString, words);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = copySample(sandbox, sample, QStringLiteral("Halvoren.mdb"));
    services.queueFile(path);

    // The chosen path comes back as the return value, so the selection can be tested here without
    // the main window's Open command.
    QCOMPARE(VelDbase::sSelectDbase(frame.dialog(), QStringLiteral("Open")), path);
    QVERIFY(Globals::bValidDbase(path));
    QVERIFY2(services.messages().isEmpty(), qPrintable(services.messages().join('|')));

    // Only the selection ran, so the current database has to be set by hand before the list-search
    // window is shown. It is cleared again below for the next row.
    Globals::gsDbase = path;
    // The static_cast relies on the test frame's widget being a QMainWindow. A central widget of
    // another type gives null and is caught by the check after it.
    auto* area =
        qobject_cast<QMdiArea*>(static_cast<QMainWindow*>(frame.widget())->centralWidget());
    QVERIFY(area);
    TestSupport::showListSearch(*area);
    QCOMPARE(services.messages().size(), 1);
    QVERIFY2(services.messages().at(0).contains(QStringLiteral("fDbEdit - Form_Load()")) &&
                 services.messages().at(0).contains(words),
             qPrintable(services.messages().at(0)));
    // A form that fails to load must not leave an empty window behind.
    QVERIFY(area->subWindowList().isEmpty());
    qDeleteAll(area->subWindowList());
    Globals::gsDbase.clear();
    QCOMPARE(readFile(path), readFile(jetFixture(sample)));
    QCOMPARE(folderListing(sandbox.path()), QStringList{"Halvoren.mdb"});
}

// The class with Q_OBJECT is declared in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(tst_compact_jet)
#include "tst_compact_jet.moc"
