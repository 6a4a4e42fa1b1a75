// The Compact command: backup name, confirmation, sole use, the safe order of the file steps.
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "dbfiles/BackupName.h"
#include "dbfiles/VelDbase.h"
#include "engine/files/Engine.h"

#include <QDir>
#include <QTest>

#include <sqlite3.h>

#include <unistd.h>

using Platform::ScriptedServices;
using TestSupport::folderListing;

namespace {

// The tests fill %1 with the expected error number, so arg(3045) gives "Error no. 3045 in VelDbase
// - CompactDbase()." and a line break; they then check how the message starts, which ties the
// report to one cause.
const QString compactTag = QStringLiteral("Error no. %1 in VelDbase - CompactDbase().\r\n");
const QString othersAdvice =
    QStringLiteral("\r\nPlease try later when no one else is using the system.");

// A database with a table of rows, half of them deleted: compaction makes it clearly smaller.
void makeSparseDb(const QString& path, int rows = 4000)
{
    // These two names are read back by compacts() to show that a table beside Filler survives the
    // compaction.
    TestSupport::makeCustomersDb(path, {{QStringLiteral("Amber")}, {QStringLiteral("Birch")}});
    // The recursive query yields x from 1 to %1, and the DELETE then removes the even ones: 4000
    // rows become 2000. Each 200-byte blob is stored in the table and again in the index, so the
    // deletions leave slack in both, and the file keeps its size until it is compacted.
    TestSupport::execSql(path,
                         QStringLiteral("CREATE TABLE Filler (x INTEGER PRIMARY KEY, b BLOB);"
                                        "CREATE INDEX FillerB ON Filler (b);"
                                        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                        "FROM c WHERE x < %1) INSERT INTO Filler SELECT x, "
                                        "randomblob(200) FROM c;"
                                        "DELETE FROM Filler WHERE x % 2 = 0;")
                             .arg(rows));
}

// Sums up Filler in one string of row count, total blob length and sum of x, to compare before and
// after. With 4000 rows made, 2000 odd ones remain, which gives "2000:400000.0:4000000.0"; total()
// returns a floating-point number, hence the ".0". Blobs changed without a change of length would
// not show here.
QString contentOf(const QString& path)
{
    return TestSupport::querySql(path, QStringLiteral("SELECT count(*) || ':' || "
                                                      "total(length(b)) || ':' || total(x) FROM "
                                                      "Filler"))
        .value(0);
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot of the same name ending in
// _data. Apart from backupName(), the tests build their own sandbox, services and frame, queue the
// path that the command will pick, run the command, and wait for its jobs before they look at
// messages or files.
class tst_compact : public QObject
{
    Q_OBJECT

private slots:
    void backupName_data();
    void backupName();

    void compacts_data();
    void compacts();
    void backupStaysInTheFolder();
    void keepsRowsOfTheWriteAheadLog();
    void cancelAtConfirmation();
    void inUse_data();
    void inUse();
    void backupWouldBeTheFileItself_data();
    void backupWouldBeTheFileItself();
    void leftoversOfAKilledRunGo_data();
    void leftoversOfAKilledRunGo();
    void failuresNameTheirOwnCause();
};

// The rows fix the rule for the name: the folder part is left alone, a leading full stop belongs
// to the name, and the rest is cut at the next full stop before ".BAK" is added.
void tst_compact::backupName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("backup");
    QTest::newRow("plain") << "/data/SHOP.MDB"
                           << "/data/SHOP.BAK";
    QTest::newRow("full stop in a folder") << "/my.data/SHOP.MDB"
                                           << "/my.data/SHOP.BAK";
    // The only full stop is in the folder, so nothing is cut and the extension is simply appended.
    QTest::newRow("user folder with a full stop") << "/home/j.doe/shop"
                                                  << "/home/j.doe/shop.BAK";
    QTest::newRow("hidden folder") << "/home/u/.config/Halvoren.mdb"
                                   << "/home/u/.config/Halvoren.BAK";
    QTest::newRow("hidden file") << "/data/.shop.mdb"
                                 << "/data/.shop.BAK";
    // The leading full stop does not start an extension; cutting there would leave a file called
    // just ".BAK".
    QTest::newRow("hidden file without extension") << "/data/.shop"
                                                   << "/data/.shop.BAK";
    // The cut is at the first full stop of the name, not the last: "a.b.mdb" gives "a.BAK", not
    // "a.b.BAK".
    QTest::newRow("two full stops in the name") << "/data/a.b.mdb"
                                                << "/data/a.BAK";
    QTest::newRow("older copy") << "/data/shop.mdb.old"
                                << "/data/shop.BAK";
    QTest::newRow("no full stop") << "SHOP"
                                  << "SHOP.BAK";
    QTest::newRow("no folder") << "shop.mdb"
                               << "shop.BAK";
    QTest::newRow("lower case kept") << "/data/shop.mdb"
                                     << "/data/shop.BAK";
}

// Checks the name alone; the test creates none of the files in the rows.
void tst_compact::backupName()
{
    QFETCH(QString, path);
    QFETCH(QString, backup);
    QCOMPARE(VelDbase::backupName(path), backup);
}

// The backup holds the database exactly as it was, the file itself the compacted database; an
// older backup is replaced without a further question; nothing else is left behind.
void tst_compact::compacts_data()
{
    QTest::addColumn<bool>("linked"); // the chosen name is a link to the file
    QTest::newRow("a file") << false;
    QTest::newRow("a link to a file") << true;
}

void tst_compact::compacts()
{
    QFETCH(bool, linked);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Shop.mdb"));
    const QString backup = sandbox.path(QStringLiteral("Shop.BAK"));
    // In the linked case the database lies in "real" and the chosen path is a link to it. The
    // backup is still expected beside the link, not beside the real file.
    const QString real = linked ? sandbox.path(QStringLiteral("real/Shop.mdb")) : path;
    // Made in both cases, so that the listing of "real" at the end reads an existing folder, which
    // must be empty when there is no link.
    QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("real"))));
    makeSparseDb(real);
    if (linked) {
        QVERIFY(QFile::link(real, path));
    }
    // An uncommon mix, writable by the owner and readable by the group but not by others, so that
    // a new file with default permissions is unlikely to match it by chance.
    const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(real, permissions));
    // With this file in place the confirmation must carry its extra line about replacing a file,
    // and the comparison with "before" shows that the old content is gone.
    TestSupport::writeFile(backup, "an older backup");
    const QByteArray before = TestSupport::readFile(path);
    const QString content = contentOf(path);
    // No answer is queued, so the test relies on the scripted services letting an unanswered
    // confirmation go ahead.
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());

    // The command leaves its work to a job, so files, messages and progress are final only after
    // this wait.
    QVERIFY(TestSupport::waitForJobs());

    const auto boxes = services.calls(QStringLiteral("msgBox"));
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0).text, "Your existing " + path + "\r\nwill be copied to " + backup +
                                   "\r\nreplacing the file of that name that is there now.");
    QCOMPARE(boxes.at(0).style, 49);
    QCOMPARE(boxes.at(0).title, QStringLiteral("Compact database"));
    QCOMPARE(boxes.at(1).text, QStringLiteral("Compact completed."));
    QCOMPARE(boxes.at(1).style, 64);
    QCOMPARE(boxes.at(1).title, QString());

    QCOMPARE(TestSupport::readFile(backup), before);
    // Half the rows are gone, so the file should come out at little more than half its size. The
    // limit of three quarters leaves room for page overhead and the Customers table.
    QVERIFY(QFileInfo(path).size() < before.size() * 3 / 4);
    QCOMPARE(TestSupport::querySql(path, QStringLiteral("PRAGMA integrity_check")),
             QStringList{"ok"});
    QCOMPARE(contentOf(path), content);
    QCOMPARE(TestSupport::querySql(path, QStringLiteral("SELECT \"Customer Name\" FROM Customers")),
             (QStringList{"Amber", "Birch"}));
    // An exact list, so a temporary file or journal left behind fails the test. The folder "real"
    // exists as well but is not expected here, as the listing holds files only.
    QCOMPARE(folderListing(sandbox.path()), (QStringList{"Shop.BAK", "Shop.mdb"}));
    // The link still leads to the file, which keeps its permissions.
    QCOMPARE(QFileInfo(path).isSymLink(), linked);
    QCOMPARE(folderListing(sandbox.path(QStringLiteral("real"))),
             linked ? QStringList{"Shop.mdb"} : QStringList());
    // The mask keeps Qt's owner, group and other bits and drops the user bits (0x0700), which
    // describe the access of whoever runs the test and would upset the comparison.
    QCOMPARE(QFile::permissions(real) & 0x7077, permissions);
    QCOMPARE(QFile::permissions(backup) & 0x7077, permissions);

    // Back at 0, the cursor has been restored as often as it was set; the maximum of 1 shows that
    // it was set, and not nested.
    QCOMPARE(services.cursorDepth(), 0);
    QCOMPARE(services.maxCursorDepth(), 1);
    // The shortest run allowed is 0, 100, -1. The closing -1 marks the end of the work and is no
    // percentage, so the order check leaves it out; repeated values pass it.
    QVERIFY(frame.progress.size() >= 3);
    QCOMPARE(frame.progress.first(), 0);
    QCOMPARE(frame.progress.at(frame.progress.size() - 2), 100);
    QCOMPARE(frame.progress.last(), -1);
    QVERIFY(std::is_sorted(frame.progress.begin(), frame.progress.end() - 1));
    QVERIFY(!services.calls(QStringLiteral("doEvents")).isEmpty());
}

// A full stop in a folder's name never takes the backup out of the database's folder, where it
// would replace an unrelated file; with no older backup, the confirmation says nothing of one.
void tst_compact::backupStaysInTheFolder()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("my.data"))));
    const QString path = sandbox.path(QStringLiteral("my.data/Shop.mdb"));
    const QString backup = sandbox.path(QStringLiteral("my.data/Shop.BAK"));
    // The name that results if the path is cut at the full stop of "my.data" instead of the one in
    // the file name.
    const QString unrelated = sandbox.path(QStringLiteral("my.BAK"));
    makeSparseDb(path, 200);
    TestSupport::writeFile(unrelated, "not a backup");
    const QByteArray before = TestSupport::readFile(path);
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());
    QVERIFY(TestSupport::waitForJobs());

    // The whole text is compared, so a line about replacing a file would fail here: there is no
    // Shop.BAK beforehand.
    QCOMPARE(services.messages(),
             (QStringList{"Your existing " + path + "\r\nwill be copied to " + backup,
                          "Compact completed."}));
    QCOMPARE(TestSupport::readFile(backup), before);
    QCOMPARE(TestSupport::readFile(unrelated), QByteArray("not a backup"));
}

// Rows another program has committed to a write-ahead log but not yet into the file itself
// belong in the backup and in the compacted database.
void tst_compact::keepsRowsOfTheWriteAheadLog()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Shop.mdb"));
    const QString backup = sandbox.path(QStringLiteral("Shop.BAK"));
    makeSparseDb(path, 200);
    // This connection must stay open during the compaction: when the last connection closes,
    // SQLite moves the log into the file and deletes it, and nothing would be left to test.
    Engine::Connection writer = TestSupport::openRaw(path);
    QVERIFY(writer);
    // With automatic checkpoints off, the inserted row stays in the log.
    QCOMPARE(writer.tryExec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                            "INSERT INTO Customers (\"Customer Name\") VALUES ('Logged');"),
             SQLITE_OK);
    // Makes sure that the log holds something before the run; otherwise the test could pass
    // without testing anything.
    QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());
    writer.close();

    // value(1) gives an empty string if there is no second message, so the comparison fails
    // without reading past the end of the list.
    QCOMPARE(services.messages().value(1), QStringLiteral("Compact completed."));
    // Only the backup file itself is copied, so the copy has no log beside it, and a row found in
    // it must have been in the backup proper.
    const QString copy = sandbox.path(QStringLiteral("copy.mdb"));
    QVERIFY(QFile::copy(backup, copy));
    for (const QString& file : {path, copy}) {
        QCOMPARE(TestSupport::querySql(file, QStringLiteral("SELECT count(*) FROM Customers "
                                                            "WHERE \"Customer Name\" = "
                                                            "'Logged'")),
                 QStringList{"1"});
    }
}

// One message, the confirmation itself, and no Shop.BAK: the backup is not begun until the user
// agrees.
void tst_compact::cancelAtConfirmation()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Shop.mdb"));
    makeSparseDb(path, 200);
    const QByteArray before = TestSupport::readFile(path);
    services.queueFile(path);
    services.queueAnswer(Platform::Answer::Cancel);

    VelDbase::CompactDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    QCOMPARE(services.messages().size(), 1);
    QCOMPARE(TestSupport::readFile(path), before);
    QCOMPARE(folderListing(sandbox.path()), QStringList{"Shop.mdb"});
    QCOMPARE(services.cursorDepth(), 0);
}

void tst_compact::inUse_data()
{
    QTest::addColumn<QString>("holder"); // who has the file open
    QTest::newRow("another Halvoren") << "process";
    QTest::newRow("a window of this one") << "window";
}

// Sole use is proved by an exclusive open: a database open elsewhere is reported once, with the
// advice about other users, and no file is touched.
void tst_compact::inUse()
{
    QFETCH(QString, holder);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Shop.mdb"));
    makeSparseDb(path, 200);
    const QByteArray before = TestSupport::readFile(path);
    // Both are declared outside the branches so that whichever is set keeps the database open
    // until the test ends; inside a branch it would be released before the command runs.
    std::unique_ptr<TestSupport::Holder> other;
    std::unique_ptr<Engine::Database> window;
    if (holder == QLatin1String("process")) {
        other = std::make_unique<TestSupport::Holder>(path, false);
        QVERIFY(other->started());
    } else {
        window = Engine::OpenDatabase(path);
    }
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const QStringList messages = services.messages();
    // A single message means that sole use is checked before the confirmation: the user is not
    // asked about work that cannot start.
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().startsWith(compactTag.arg(3045)));
    QVERIFY(messages.first().endsWith(othersAdvice));
    QCOMPARE(TestSupport::readFile(path), before);
    QCOMPARE(folderListing(sandbox.path()), QStringList{"Shop.mdb"});
    QCOMPARE(services.cursorDepth(), 0);
}

void tst_compact::backupWouldBeTheFileItself_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("linked"); // the backup name is a link to the file
    // backupName("Shop.BAK") is "Shop.BAK" again, so the two names are equal.
    QTest::newRow("extension BAK") << "Shop.BAK" << false;
    // Here the names differ, and comparing them as text would miss that Shop.BAK leads back to
    // Shop.mdb.
    QTest::newRow("backup name links to the file") << "Shop.mdb" << true;
}

// The chosen file is never deleted or overwritten: one clear report, nothing touched.
void tst_compact::backupWouldBeTheFileItself()
{
    QFETCH(QString, name);
    QFETCH(bool, linked);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(name);
    makeSparseDb(path, 200);
    if (linked) {
        QVERIFY(QFile::link(path, sandbox.path(QStringLiteral("Shop.BAK"))));
    }
    const QByteArray before = TestSupport::readFile(path);
    // Taken after the link is made, because the expected files differ between the two rows.
    const QStringList listing = folderListing(sandbox.path());
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const QStringList messages = services.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().startsWith(compactTag.arg(75)));
    QVERIFY(messages.first().contains(QStringLiteral("would have the name of the database")));
    QCOMPARE(TestSupport::readFile(path), before);
    QCOMPARE(folderListing(sandbox.path()), listing);
    QCOMPARE(services.cursorDepth(), 0);
}

void tst_compact::leftoversOfAKilledRunGo_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("compaction") << "compact";
    QTest::newRow("repair") << "repair";
}

// The hidden files a killed compaction or repair left beside the database go with the next run
// on that file; nothing else does, and nothing another process holds open.
void tst_compact::leftoversOfAKilledRunGo()
{
    QFETCH(QString, command);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Shop.mdb"));
    makeSparseDb(path, 200);
    // The pattern is a full stop, the database's name, the kind of work and six letters or digits,
    // with or without "-journal" after them.
    const QStringList leftovers{".Shop.mdb.compact-a1B2c3", ".Shop.mdb.compact-a1B2c3-journal",
                                ".Shop.mdb.repair-Zz9yX8", ".Shop.mdb.convert-000000"};
    // Near misses, each off in one respect: no leading full stop, another database, too long or
    // too short an ending, an unknown kind of work. The last one fits the pattern and is kept
    // because it is held open.
    QStringList kept{"Shop.mdb",
                     "Shop.mdb.compact-a1B2c3",
                     ".Other.mdb.compact-a1B2c3",
                     ".Shop.mdb.compact-notes.txt",
                     ".Shop.mdb.compact-abc",
                     ".Shop.mdb.mine-a1B2c3",
                     ".Shop.mdb.repair-held01"};
    // The backup's own leftovers belong to a compaction.
    kept << (command == QLatin1String("compact") ? "Shop.BAK" : ".Shop.BAK.backup-q1w2e3");
    for (const QStringList& names : {leftovers, kept}) {
        for (const QString& name : names) {
            // Passes over Shop.mdb, which would otherwise be overwritten with the word "left".
            if (!QFileInfo::exists(sandbox.path(name))) {
                TestSupport::writeFile(sandbox.path(name), "left");
            }
        }
    }
    TestSupport::writeFile(sandbox.path(QStringLiteral(".Shop.BAK.backup-q1w2e3")), "left");
    // A database another program has open under a name of that pattern is not a leftover.
    const QString held = sandbox.path(QStringLiteral(".Shop.mdb.repair-held01"));
    // The loop above wrote plain text under this name; it has to go before a real database can be
    // made there.
    QFile::remove(held);
    TestSupport::makeCustomersDb(held);
    TestSupport::Holder holder(held, false);
    QVERIFY(holder.started());
    TestSupport::execSql(path, QStringLiteral("PRAGMA integrity_check"));
    services.queueFile(path);

    if (command == QLatin1String("compact")) {
        VelDbase::CompactDbase(frame.dialog());
        QVERIFY(TestSupport::waitForJobs());
        QCOMPARE(services.messages().value(1), QStringLiteral("Compact completed."));
    } else {
        VelDbase::RepairDbase(frame.dialog());
        QVERIFY(TestSupport::waitForJobs());
        // A repair asks for no confirmation, so its result is the only message.
        QCOMPARE(services.messages(), QStringList{"Repair completed successfully."});
    }

    // The listing comes sorted by name while "kept" was put together by hand. Comparing the full
    // lists shows both that the leftovers went and that the near misses stayed.
    kept.sort();
    QCOMPARE(folderListing(sandbox.path()), kept);
}

// The advice about other users follows only failures that are about them; a read-only disk is
// named as such, and a read-only database in a writable folder compacts.
void tst_compact::failuresNameTheirOwnCause()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Shop.mdb"));
    makeSparseDb(path, 200);

    // A read-only database: the backup and the compacted copy are new files of the folder.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    services.queueFile(path);
    VelDbase::CompactDbase(frame.dialog());
    QVERIFY(TestSupport::waitForJobs());
    QCOMPARE(services.messages().value(1), QStringLiteral("Compact completed."));
    // The compacted file takes the place of the read-only one and must be read-only in turn, as
    // must its backup.
    QCOMPARE(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::ReadGroup);
    QCOMPARE(QFile::permissions(sandbox.path(QStringLiteral("Shop.BAK"))) & 0x7077,
             QFile::ReadOwner | QFile::ReadGroup);

    // A folder that cannot take the backup, for a reason that is not another user.
    if (geteuid() == 0) {
        QSKIP("the superuser writes into read-only folders");
    }
    // Drops the messages of the first run, so that the positions below count from the second.
    services.clear();
    // Must come before the folder is made read-only, since removing a file needs write permission
    // on its folder.
    QVERIFY(QFile::remove(sandbox.path(QStringLiteral("Shop.BAK"))));
    // Files in the folder can still be opened and read, but none can be created, so the backup is
    // what fails.
    QVERIFY(QFile::setPermissions(sandbox.path(), QFile::ReadOwner | QFile::ExeOwner));
    services.queueFile(path);
    VelDbase::CompactDbase(frame.dialog());
    QVERIFY(TestSupport::waitForJobs());
    // Put back before the checks, because a failed check returns at once and would leave a folder
    // whose files cannot be removed.
    QFile::setPermissions(sandbox.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList messages = services.messages();
    // The confirmation comes first and the failure second, unlike a database in use, which is
    // reported before any question.
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages.at(1).contains(QStringLiteral("permission denied")),
             qPrintable(messages.at(1)));
    QVERIFY(!messages.at(1).contains(othersAdvice));
}

// TestFrame owns a QMainWindow, which needs a QApplication; this macro creates one when the test
// is built with Qt Widgets.
QTEST_MAIN(tst_compact)
#include "tst_compact.moc"
