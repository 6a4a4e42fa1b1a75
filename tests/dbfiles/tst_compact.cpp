// The Compact command: backup name, confirmation, sole use, the safe order of the file steps.
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "dbfiles/BackupName.h"
#include "dbfiles/VelDbase.h"
#include "engine/Engine.h"

#include <QDir>
#include <QTest>

#include <sqlite3.h>

#include <unistd.h>

using Platform::ScriptedServices;

namespace {

const QString compactTag = QStringLiteral("Error no. %1 in VelDbase - CompactDbase().\r\n");
const QString othersAdvice =
    QStringLiteral("\r\nPlease try later when no one else is using the system.");

// A database with a table of rows, half of them deleted: compaction makes it clearly smaller.
void makeSparseDb(const QString& path, int rows = 4000)
{
    TestSupport::makeCustomersDb(path, {{QStringLiteral("Amber")}, {QStringLiteral("Birch")}});
    TestSupport::execSql(path,
                         QStringLiteral("CREATE TABLE Filler (x INTEGER PRIMARY KEY, b BLOB);"
                                        "CREATE INDEX FillerB ON Filler (b);"
                                        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                        "FROM c WHERE x < %1) INSERT INTO Filler SELECT x, "
                                        "randomblob(200) FROM c;"
                                        "DELETE FROM Filler WHERE x % 2 = 0;")
                             .arg(rows));
}

QString contentOf(const QString& path)
{
    return TestSupport::querySql(path, QStringLiteral("SELECT count(*) || ':' || "
                                                      "total(length(b)) || ':' || total(x) FROM "
                                                      "Filler"))
        .value(0);
}

// The files in a folder, hidden ones included; the error log of the sandbox left out.
QStringList folderListing(const QString& folder)
{
    QStringList files =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    files.removeAll(QStringLiteral("Halvoren.err"));
    return files;
}

} // namespace

class tst_compact : public QObject
{
    Q_OBJECT

private slots:
    void backupName_data();
    void backupName();

    void compacts_data();
    void compacts();
    void keepsRowsOfTheWriteAheadLog();
    void cancelAtConfirmation();
    void inUse_data();
    void inUse();
    void backupWouldBeTheFileItself_data();
    void backupWouldBeTheFileItself();
};

void tst_compact::backupName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("backup");
    QTest::newRow("plain") << "/data/SHOP.MDB"
                           << "/data/SHOP.BAK";
    QTest::newRow("full stop in a folder") << "/my.data/SHOP.MDB"
                                           << "/my.BAK";
    QTest::newRow("hidden folder") << "/home/u/.config/Halvoren.mdb"
                                   << "/home/u/.BAK";
    QTest::newRow("two full stops in the name") << "/data/a.b.mdb"
                                                << "/data/a.BAK";
    QTest::newRow("no full stop") << "SHOP"
                                  << "BAK";
    QTest::newRow("lower case kept") << "/data/shop.mdb"
                                     << "/data/shop.BAK";
}

void tst_compact::backupName()
{
    QFETCH(QString, path);
    QFETCH(QString, backup);
    QCOMPARE(VelDbase::sBackupName(path), backup);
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
    const QString real = linked ? sandbox.path(QStringLiteral("real/Shop.mdb")) : path;
    QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("real"))));
    makeSparseDb(real);
    if (linked) {
        QVERIFY(QFile::link(real, path));
    }
    const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(real, permissions));
    TestSupport::writeFile(backup, "an older backup");
    const QByteArray before = TestSupport::readFile(path);
    const QString content = contentOf(path);
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());

    const auto boxes = services.calls(QStringLiteral("msgBox"));
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0).text, "Your existing " + path + "\r\nwill be copied to " + backup);
    QCOMPARE(boxes.at(0).style, 49);
    QCOMPARE(boxes.at(0).title, QStringLiteral("Compact database"));
    QCOMPARE(boxes.at(1).text, QStringLiteral("Compact completed."));
    QCOMPARE(boxes.at(1).style, 64);
    QCOMPARE(boxes.at(1).title, QString());

    QCOMPARE(TestSupport::readFile(backup), before);
    QVERIFY(QFileInfo(path).size() < before.size() * 3 / 4);
    QCOMPARE(TestSupport::querySql(path, QStringLiteral("PRAGMA integrity_check")),
             QStringList{"ok"});
    QCOMPARE(contentOf(path), content);
    QCOMPARE(TestSupport::querySql(path, QStringLiteral("SELECT \"Customer Name\" FROM Customers")),
             (QStringList{"Amber", "Birch"}));
    QCOMPARE(folderListing(sandbox.path()), (QStringList{"Shop.BAK", "Shop.mdb"}));
    // The link still leads to the file, which keeps its permissions.
    QCOMPARE(QFileInfo(path).isSymLink(), linked);
    QCOMPARE(folderListing(sandbox.path(QStringLiteral("real"))),
             linked ? QStringList{"Shop.mdb"} : QStringList());
    QCOMPARE(QFile::permissions(real) & 0x7077, permissions);
    QCOMPARE(QFile::permissions(backup) & 0x7077, permissions);

    QCOMPARE(services.cursorDepth(), 0);
    QCOMPARE(services.maxCursorDepth(), 1);
    QVERIFY(frame.progress.size() >= 3);
    QCOMPARE(frame.progress.first(), 0);
    QCOMPARE(frame.progress.at(frame.progress.size() - 2), 100);
    QCOMPARE(frame.progress.last(), -1);
    QVERIFY(std::is_sorted(frame.progress.begin(), frame.progress.end() - 1));
    QVERIFY(!services.calls(QStringLiteral("doEvents")).isEmpty());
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
    Engine::Connection writer = TestSupport::openRaw(path);
    QVERIFY(writer);
    QCOMPARE(writer.tryExec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                            "INSERT INTO Customers (\"Customer Name\") VALUES ('Logged');"),
             SQLITE_OK);
    QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());
    writer.close();

    QCOMPARE(services.messages().value(1), QStringLiteral("Compact completed."));
    const QString copy = sandbox.path(QStringLiteral("copy.mdb"));
    QVERIFY(QFile::copy(backup, copy));
    for (const QString& file : {path, copy}) {
        QCOMPARE(TestSupport::querySql(file, QStringLiteral("SELECT count(*) FROM Customers "
                                                            "WHERE \"Customer Name\" = "
                                                            "'Logged'")),
                 QStringList{"1"});
    }
}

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

    const QStringList messages = services.messages();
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
    QTest::newRow("extension BAK") << "Shop.BAK" << false;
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
    const QStringList listing = folderListing(sandbox.path());
    services.queueFile(path);

    VelDbase::CompactDbase(frame.dialog());

    const QStringList messages = services.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().startsWith(compactTag.arg(75)));
    QVERIFY(messages.first().contains(QStringLiteral("would have the name of the database")));
    QCOMPARE(TestSupport::readFile(path), before);
    QCOMPARE(folderListing(sandbox.path()), listing);
    QCOMPARE(services.cursorDepth(), 0);
}

QTEST_MAIN(tst_compact)
#include "tst_compact.moc"
