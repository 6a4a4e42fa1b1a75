// The look at a table's pages that tells which rows another program changed: what it finds on a
// file as the engine wrote it, and that a page which makes no sense stops it rather than being
// followed.
#include "EngineSupport.h"

#include "engine/rows/PageWatch.h"
#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Statement.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QtEndian>

#include <sqlite3.h>

using Engine::PageWatch::Leaves;

namespace {

// 3,000 rows over many leaves under an interior root, row 1500 with a text on overflow pages.
void makeTable(const QString& path)
{
    TestSupport::execSql(path, "PRAGMA page_size = 4096; CREATE TABLE t (id INTEGER PRIMARY KEY, "
                               "v TEXT); WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                               "FROM k WHERE i < 3000) INSERT INTO t SELECT i, printf('%.200c', "
                               "'a') FROM k; UPDATE t SET v = printf('%.20000c', 'b') WHERE id = "
                               "1500;");
}

qint64 rootOf(const QString& path)
{
    return TestSupport::querySql(path, "SELECT rootpage FROM sqlite_schema WHERE name = 't'")
        .value(0)
        .toLongLong();
}

// The leaves as a connection's read transaction sees them.
std::optional<Leaves> look(const QString& path)
{
    Engine::Connection db = TestSupport::openRaw(path);
    db.tryExec("BEGIN; SELECT count(*) FROM sqlite_schema;");
    std::optional<Leaves> leaves = Engine::PageWatch::read(db.get(), rootOf(path));
    db.tryExec("COMMIT");
    return leaves;
}

// Writes bytes into page number of the file, at offset within it.
void damage(const QString& path, qint64 page, qint64 offset, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek((page - 1) * 4096 + offset));
    QCOMPARE(file.write(bytes), bytes.size());
}

bool covered(const std::vector<std::pair<qint64, qint64>>& ranges, qint64 key)
{
    return std::any_of(ranges.begin(), ranges.end(), [key](const auto& range) {
        return range.first <= key && key <= range.second;
    });
}

} // namespace

class TestPageWatch : public QObject
{
    Q_OBJECT

private slots:
    void changesAreFoundInTheirLeaves_data();
    void changesAreFoundInTheirLeaves();
    void senselessPagesStopTheLook_data();
    void senselessPagesStopTheLook();
};

void TestPageWatch::changesAreFoundInTheirLeaves_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<qint64>("key");    // a key the ranges must hold
    QTest::addColumn<qint64>("widest"); // the most keys the ranges may hold together
    QTest::newRow("one field of one row")
        << "UPDATE t SET v = 'x' WHERE id = 2000;" << 2000LL << 100LL;
    QTest::newRow("a row deleted") << "DELETE FROM t WHERE id = 10;" << 10LL << 100LL;
    QTest::newRow("a row added at the end")
        << "INSERT INTO t VALUES (5000, 'new');" << 5000LL << 2100LL;
    // The leaf's bytes stay the same: only the text's last overflow page changes.
    QTest::newRow("the end of a text on overflow pages")
        << "UPDATE t SET v = substr(v, 1, 19999) || 'c' WHERE id = 1500;" << 1500LL << 100LL;
}

void TestPageWatch::changesAreFoundInTheirLeaves()
{
    QFETCH(QString, sql);
    QFETCH(qint64, key);
    QFETCH(qint64, widest);
    TestSupport::TempFolder sandbox;
    const QString path = sandbox.path("t.db");
    makeTable(path);
    const std::optional<Leaves> before = look(path);
    QVERIFY(before.has_value());
    QVERIFY(before->size() > 50);
    QCOMPARE(Engine::PageWatch::changed(*before, *look(path)).size(), std::size_t{0});
    TestSupport::shellSql(path, sql);
    const std::optional<Leaves> now = look(path);
    QVERIFY(now.has_value());
    const auto ranges = Engine::PageWatch::changed(*before, *now);
    QVERIFY(covered(ranges, key));
    qint64 keys = 0;
    for (const auto& [first, last] : ranges) {
        keys += last - first + 1;
    }
    QVERIFY2(keys <= widest, qPrintable(QString::number(keys)));
}

void TestPageWatch::senselessPagesStopTheLook_data()
{
    QTest::addColumn<int>("offset"); // in the root page
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("truncated"); // the file cut to half its pages instead
    QTest::newRow("cell count past the page") << 3 << QByteArray("\xff\xff", 2) << false;
    QTest::newRow("a kind of page no table has") << 0 << QByteArray("\x0a", 1) << false;
    QTest::newRow("right child beyond the file") << 8 << QByteArray("\x7f\xff\xff\xff", 4) << false;
    QTest::newRow("right child is page 0") << 8 << QByteArray(4, '\0') << false;
    QTest::newRow("right child is the page itself") << 8 << QByteArray("self") << false;
    QTest::newRow("cell pointer past the page") << 12 << QByteArray("\xff\xff", 2) << false;
    QTest::newRow("file cut short") << 0 << QByteArray() << true;
}

void TestPageWatch::senselessPagesStopTheLook()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, truncated);
    TestSupport::TempFolder sandbox;
    const QString path = sandbox.path("t.db");
    makeTable(path);
    const qint64 root = rootOf(path);
    if (truncated) {
        QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2 / 4096 * 4096));
    } else {
        if (bytes == "self") {
            bytes = QByteArray(4, '\0');
            qToBigEndian(static_cast<quint32>(root), bytes.data());
        }
        damage(path, root, offset, bytes);
    }
    QVERIFY(!look(path).has_value());
}

QTEST_GUILESS_MAIN(TestPageWatch)
#include "tst_pagewatch.moc"
