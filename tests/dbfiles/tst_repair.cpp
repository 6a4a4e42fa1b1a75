// The Repair command: a healthy file stays as it is, a damaged one is salvaged into a fresh
// database that takes its place while the damaged original is kept beside it.
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "dbfiles/VelDbase.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

using Platform::ScriptedServices;

namespace {

constexpr int customerRows = 3000;
constexpr int pageSize = 4096;

// Customers with an index built after the rows (so the two have pages of their own), a second
// table and a view.
void makeFixture(const QString& path)
{
    TestSupport::makeCustomersDb(path);
    TestSupport::execSql(
        path, QStringLiteral(
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  "INSERT INTO Customers (\"Customer Id\", \"Customer Name\", \"Contact details\", "
                  "Addr1) SELECT i, printf('Customer %05d', i), printf('Contact person number "
                  "%d, with a longer text', i), 'High Street' FROM n;"
                  "CREATE INDEX ixName ON Customers (\"Customer Name\");"
                  "CREATE TABLE Notes (id INTEGER PRIMARY KEY AUTOINCREMENT, note TEXT NOT NULL);"
                  "INSERT INTO Notes (note) VALUES ('first'), ('second');"
                  "CREATE VIEW Names AS SELECT \"Customer Name\" FROM Customers;")
                  .arg(customerRows));
}

// The page numbers of an object's leaf pages, in order.
QList<int> leafPages(const QString& path, const QString& name)
{
    QList<int> pages;
    for (const QString& page : TestSupport::querySql(
             path, QStringLiteral("SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype = "
                                  "'leaf' ORDER BY pageno")
                       .arg(name))) {
        pages << page.toInt();
    }
    return pages;
}

void overwritePage(QByteArray& bytes, int page, char fill, int from = 0)
{
    const qsizetype start = static_cast<qsizetype>(page - 1) * pageSize;
    for (qsizetype i = start + from; i < start + pageSize && i < bytes.size(); ++i) {
        bytes[i] = fill;
    }
}

QStringList folderListing(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.removeAll(QStringLiteral("Halvoren.err"));
    return files;
}

int count(const QString& path, const QString& table)
{
    return TestSupport::querySql(path, QStringLiteral("SELECT count(*) FROM ") + table)
        .value(0, QStringLiteral("-1"))
        .toInt();
}

} // namespace

class tst_repair : public QObject
{
    Q_OBJECT

private slots:
    void healthyFileUntouched();
    void damaged_data();
    void damaged();
    void schemaPageDamaged();
    void definitionsThatAreNot_data();
    void definitionsThatAreNot();
    void nothingReadable();
    void randomDamage();
    void inUseElsewhere();
};

void tst_repair::healthyFileUntouched()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    makeFixture(path);
    const QByteArray before = TestSupport::readFile(path);
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const auto boxes = services.calls(QStringLiteral("msgBox"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, QStringLiteral("Repair completed successfully."));
    QCOMPARE(boxes.first().style, 64);
    QCOMPARE(TestSupport::readFile(path), before);
    QCOMPARE(folderListing(sandbox.path()), QStringList{"Halvoren.mdb"});
    QCOMPARE(services.cursorDepth(), 0);
    QCOMPARE(frame.progress.last(), -1);
}

void tst_repair::damaged_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("fewestRows"); // of Customers after the repair
    QTest::addColumn<bool>("rowsLost");
    QTest::newRow("page in the middle of the table")
        << "table page" << customerRows * 9 / 10 << true;
    QTest::newRow("index page") << "index page" << customerRows << false;
    QTest::newRow("truncated file") << "truncated" << customerRows / 4 << true;
    // The engine keeps its log files beside a file that moved while it was open.
    QTest::newRow("write-ahead log mode") << "log mode table page" << customerRows / 2 << true;
    // Row ids that run backwards where a read also fails: the copy still ends.
    QTest::newRow("leaf pages swapped") << "swapped leaves" << customerRows / 4 << true;
}

// What can still be read comes back, the index is rebuilt, the result passes the check, and the
// damaged original is kept, as it was, under the name the message gives.
void tst_repair::damaged()
{
    QFETCH(QString, damage);
    QFETCH(int, fewestRows);
    QFETCH(bool, rowsLost);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    makeFixture(path);
    if (damage.startsWith(QLatin1String("log mode"))) {
        TestSupport::execSql(path, QStringLiteral("PRAGMA journal_mode=WAL"));
        damage = damage.mid(9);
    }
    QByteArray bytes = TestSupport::readFile(path);
    if (damage == QLatin1String("swapped leaves")) {
        const QList<int> pages = leafPages(path, QStringLiteral("Customers"));
        QVERIFY(pages.size() > 20);
        const qsizetype a = static_cast<qsizetype>(pages.at(pages.size() / 4) - 1) * pageSize;
        const qsizetype b = static_cast<qsizetype>(pages.at(pages.size() * 3 / 4) - 1) * pageSize;
        const QByteArray first = bytes.mid(a, pageSize);
        bytes.replace(a, pageSize, bytes.mid(b, pageSize));
        bytes.replace(b, pageSize, first);
        overwritePage(bytes, pages.at(pages.size() / 2), '\xff');
    } else if (damage == QLatin1String("table page")) {
        const QList<int> pages = leafPages(path, QStringLiteral("Customers"));
        QVERIFY(pages.size() > 20);
        overwritePage(bytes, pages.at(pages.size() / 2), '\xff');
    } else if (damage == QLatin1String("index page")) {
        const QList<int> pages = leafPages(path, QStringLiteral("ixName"));
        QVERIFY(pages.size() > 4);
        overwritePage(bytes, pages.at(pages.size() / 2), '\x07', 8);
    } else {
        const QList<int> pages = leafPages(path, QStringLiteral("Customers"));
        bytes.truncate(static_cast<qsizetype>(pages.at(pages.size() / 2)) * pageSize);
    }
    TestSupport::writeFile(path, bytes);
    QVERIFY(TestSupport::querySql(path, QStringLiteral("PRAGMA integrity_check")) !=
            QStringList{"ok"});
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const auto boxes = services.calls(QStringLiteral("msgBox"));
    QCOMPARE(boxes.size(), 1);
    const QString kept = path + QStringLiteral(".damaged");
    QVERIFY2(boxes.first().text.startsWith("Repair completed successfully.\r\nThe damaged original "
                                           "was kept as " +
                                           kept + "."),
             qPrintable(boxes.first().text));
    QCOMPARE(boxes.first().text.contains(QStringLiteral("could not be recovered")), rowsLost);
    QCOMPARE(boxes.first().style, rowsLost ? 48 : 64);
    QCOMPARE(TestSupport::readFile(kept), bytes);
    QCOMPARE(folderListing(sandbox.path()), (QStringList{"Halvoren.mdb", "Halvoren.mdb.damaged"}));

    QCOMPARE(TestSupport::querySql(path, QStringLiteral("PRAGMA integrity_check")),
             QStringList{"ok"});
    const int rows = count(path, QStringLiteral("Customers"));
    QVERIFY2(rows >= fewestRows && rows <= customerRows, qPrintable(QString::number(rows)));
    QCOMPARE(rows < customerRows, rowsLost);
    QCOMPARE(TestSupport::querySql(path, QStringLiteral("SELECT name FROM sqlite_schema WHERE "
                                                        "type IN ('index', 'view') ORDER BY name")),
             (QStringList{"Names", "ixName"}));
    QCOMPARE(count(path, QStringLiteral("Names")), rows);
    if (damage == QLatin1String("table page")) {
        // The rows past the damaged page are back as well.
        QCOMPARE(TestSupport::querySql(path, QStringLiteral("SELECT max(\"Customer Id\") FROM "
                                                            "Customers")),
                 QStringList{QString::number(customerRows)});
        QVERIFY(boxes.first().text.contains(QStringLiteral("Customers: rows from row id")));
    }
    if (damage == QLatin1String("truncated")) {
        QVERIFY(boxes.first().text.endsWith(QStringLiteral("\r\nNotes: no rows could be read.")));
    } else {
        QCOMPARE(TestSupport::querySql(path, QStringLiteral("SELECT note FROM Notes ORDER BY id")),
                 (QStringList{"first", "second"}));
    }
    QCOMPARE(services.cursorDepth(), 0);
}

// The list of tables is gone: the rows still on the file's pages are kept in one table.
void tst_repair::schemaPageDamaged()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    makeFixture(path);
    QByteArray bytes = TestSupport::readFile(path);
    overwritePage(bytes, 1, 'A', 1000);
    TestSupport::writeFile(path, bytes);
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const auto boxes = services.calls(QStringLiteral("msgBox"));
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().text.startsWith(QStringLiteral("Repair completed successfully.")));
    QVERIFY(boxes.first().text.contains(QStringLiteral("put in the table lost_and_found")));
    QCOMPARE(boxes.first().style, 48);
    QCOMPARE(TestSupport::readFile(path + QStringLiteral(".damaged")), bytes);
    QCOMPARE(TestSupport::querySql(path, QStringLiteral("PRAGMA integrity_check")),
             QStringList{"ok"});
    // Every customer, the two notes and the key counter were still on their pages.
    QCOMPARE(count(path, QStringLiteral("lost_and_found")), customerRows + 3);
    QCOMPARE(TestSupport::querySql(path, QStringLiteral("SELECT c2 || '|' || c3 FROM "
                                                        "lost_and_found WHERE row_id = 1234 AND "
                                                        "c2 LIKE 'Customer %'")),
             QStringList{"Customer 01234|Contact person number 1234, with a longer text"});
}

// A damaged file whose list of tables holds text that is not one definition: a second statement
// after it, or a command in its place. None of it is run, so nothing is written outside the
// repaired file, and the rest is rebuilt.
void tst_repair::definitionsThatAreNot_data()
{
    QTest::addColumn<QString>("sql"); // %1: a file the text would write
    QTest::addColumn<QString>("why");

    QTest::newRow("a second statement") << "CREATE VIEW Extra AS SELECT 1; COMMIT; VACUUM INTO '%1'"
                                        << "more than one statement";
    QTest::newRow("a command") << "VACUUM INTO '%1'"
                               << "its text is not a definition";
}

void tst_repair::definitionsThatAreNot()
{
    QFETCH(QString, sql);
    QFETCH(QString, why);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    const QString written = sandbox.path(QStringLiteral("written.db"));
    makeFixture(path);
    const QList<int> pages = leafPages(path, QStringLiteral("Customers"));
    QVERIFY(pages.size() > 20);
    TestSupport::execSql(
        path, QStringLiteral("PRAGMA writable_schema=ON; INSERT INTO sqlite_schema "
                             "VALUES ('view', 'Extra', 'Extra', 0, '%1')")
                  .arg(sql.arg(written).replace(QLatin1Char('\''), QStringLiteral("''"))));
    QByteArray bytes = TestSupport::readFile(path);
    overwritePage(bytes, pages.at(pages.size() / 2), '\xff');
    TestSupport::writeFile(path, bytes);
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const auto boxes = services.calls(QStringLiteral("msgBox"));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().text.startsWith(QStringLiteral("Repair completed successfully.")),
             qPrintable(boxes.first().text));
    QVERIFY2(boxes.first().text.contains(
                 QStringLiteral("The view Extra could not be rebuilt: %1.").arg(why)),
             qPrintable(boxes.first().text));
    QVERIFY(!QFileInfo::exists(written));
    QCOMPARE(TestSupport::querySql(path, QStringLiteral("PRAGMA integrity_check")),
             QStringList{"ok"});
    QCOMPARE(TestSupport::querySql(path, QStringLiteral("SELECT name FROM sqlite_schema WHERE "
                                                        "type IN ('index', 'view') ORDER BY name")),
             (QStringList{"Names", "ixName"}));
    QCOMPARE(TestSupport::querySql(path, QStringLiteral("SELECT note FROM Notes ORDER BY id")),
             (QStringList{"first", "second"}));
}

// Nothing can be read at all: a clear report, and nothing is touched.
void tst_repair::nothingReadable()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    makeFixture(path);
    QByteArray bytes = TestSupport::readFile(path);
    overwritePage(bytes, 1, 'A', 100);
    for (int page = 2; page <= bytes.size() / pageSize; ++page) {
        overwritePage(bytes, page, 'A');
    }
    TestSupport::writeFile(path, bytes);
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const QStringList messages = services.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(
                 QStringLiteral("Error no. 3049 in VelDbase - RepairDbase().\r\n")),
             qPrintable(messages.first()));
    QVERIFY(messages.first().contains(QStringLiteral("list of tables cannot be read")));
    QCOMPARE(TestSupport::readFile(path), bytes);
    QCOMPARE(folderListing(sandbox.path()), QStringList{"Halvoren.mdb"});
}

// Random bytes over random pages, header excepted: whatever the damage, one message, and either
// a result that passes the check with the damaged original kept, or the file untouched.
void tst_repair::randomDamage()
{
    TestSupport::Sandbox sandbox;
    const QString pristine = sandbox.path(QStringLiteral("pristine.mdb"));
    makeFixture(pristine);
    const QByteArray clean = TestSupport::readFile(pristine);
    const int pages = static_cast<int>(clean.size() / pageSize);
    const QString folder = sandbox.path(QStringLiteral("work"));
    int repaired = 0;
    for (quint32 seed = 1; seed <= 40; ++seed) {
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Halvoren.mdb");
        QRandomGenerator random(seed);
        QByteArray bytes = clean;
        for (int n = 0; n < 3; ++n) {
            const int page = random.bounded(1, pages + 1);
            const int from = page == 1 ? 100 : random.bounded(pageSize);
            const int to = random.bounded(from, pageSize + 1);
            for (int i = from; i < to; ++i) {
                bytes[(page - 1) * pageSize + i] = static_cast<char>(random.bounded(256));
            }
        }
        TestSupport::writeFile(path, bytes);
        ScriptedServices services;
        TestFrame frame;
        services.queueFile(path);

        VelDbase::RepairDbase(frame.dialog());

        QVERIFY(TestSupport::waitForJobs());

        const QString context = QStringLiteral("seed %1").arg(seed);
        const QStringList messages = services.messages();
        QVERIFY2(messages.size() == 1, qPrintable(context));
        if (messages.first().startsWith(QLatin1String("Repair completed successfully."))) {
            ++repaired;
            QVERIFY2(TestSupport::querySql(path, QStringLiteral("PRAGMA integrity_check")) ==
                         QStringList{"ok"},
                     qPrintable(context));
            if (messages.first().contains(QLatin1String("kept as"))) {
                QVERIFY2(TestSupport::readFile(path + QStringLiteral(".damaged")) == bytes,
                         qPrintable(context));
            }
        } else {
            QVERIFY2(messages.first().startsWith(QLatin1String("Error no. ")), qPrintable(context));
            QVERIFY2(TestSupport::readFile(path) == bytes, qPrintable(context));
            QVERIFY2(QDir(folder).entryList(QDir::Files | QDir::Hidden).size() == 1,
                     qPrintable(context));
        }
        QVERIFY2(services.cursorDepth() == 0, qPrintable(context));
    }
    qInfo("%d of 40 damaged files repaired, the others reported and left as they were", repaired);
}

void tst_repair::inUseElsewhere()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    makeFixture(path);
    const QByteArray before = TestSupport::readFile(path);
    TestSupport::Holder other(path, false);
    QVERIFY(other.started());
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const QStringList messages = services.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().startsWith(
        QStringLiteral("Error no. 3045 in VelDbase - RepairDbase().\r\n")));
    QVERIFY(messages.first().endsWith(
        QStringLiteral("\r\nPlease try later when no one else is using the system.")));
    QCOMPARE(TestSupport::readFile(path), before);
    QCOMPARE(folderListing(sandbox.path()), QStringList{"Halvoren.mdb"});
}

QTEST_MAIN(tst_repair)
#include "tst_repair.moc"
