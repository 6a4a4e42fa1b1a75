// Repairs a file of 1,000,000 rows whose damage is spread over 1% of its pages and compares it,
// in the same run, with the engine's integrity check of the undamaged file. It counts the rows
// recovered intact against the rows on the table's leaf pages that the damage left whole.
//   halvoren_bench_repair [rows] [damaged share]
#include "engine/files/Engine.h"
#include "engine/sqlite/Statement.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

#include <unistd.h>

namespace {

// A connection that closes itself; every statement of a script must succeed.
class Db
{
public:
    explicit Db(const QString& path)
    {
        int rc = SQLITE_OK;
        m_db = Engine::Connection::tryOpen(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
        if (rc != SQLITE_OK) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
            std::exit(1);
        }
    }

    void exec(const QString& sql)
    {
        if (m_db.tryExec(sql) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(sql.left(60)),
                         qPrintable(m_db.errorMessage()));
            std::exit(1);
        }
    }

    // Each row of the first two columns of a query.
    QList<QPair<qint64, qint64>> pairs(const QString& sql)
    {
        QList<QPair<qint64, qint64>> rows;
        Engine::Statement stmt(m_db.get(), sql);
        if (!stmt.ok()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(sql.left(60)), qPrintable(stmt.message()));
            std::exit(1);
        }
        while (stmt.step() == SQLITE_ROW) {
            rows.append({stmt.columnInt64(0), stmt.columnCount() > 1 ? stmt.columnInt64(1) : 0});
        }
        return rows;
    }

private:
    Engine::Connection m_db;
};

// Writes a file the set-up made to disk before anything is timed: a repair ends by flushing its
// own file, which would otherwise queue behind the set-up's writes still in flight.
void flushToDisk(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || ::fsync(file.handle()) != 0) {
        std::fprintf(stderr, "cannot flush %s\n", qPrintable(path));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 rows = args.size() > 1 ? args.at(1).toLongLong() : 1000000;
    const double share = args.size() > 2 ? args.at(2).toDouble() : 0.01;
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-repair-XXXXXX"));
    const QString pristine = folder.filePath(QStringLiteral("pristine.mdb"));
    const QString work = folder.filePath(QStringLiteral("Halvoren.mdb"));

    std::fprintf(stderr, "generating %lld rows...\n", static_cast<long long>(rows));
    QList<QPair<qint64, qint64>> leaves; // page, cells
    quint32 pageSize = 0;
    quint32 pages = 0;
    {
        Db db(pristine);
        db.exec(QStringLiteral(
                    "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                    "CREATE TABLE Customers (\"Customer Id\" INTEGER PRIMARY KEY, \"Customer "
                    "Name\" TEXT, \"Contact details\" TEXT, Addr1 TEXT, Addr2 TEXT, Addr3 TEXT, "
                    "Addr4 TEXT, Telephone TEXT, Fax TEXT);"
                    "CREATE INDEX ixName ON Customers (\"Customer Name\");"
                    "BEGIN;"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO Customers SELECT i, printf('Customer %07d', i), printf('Contact "
                    "%d', i), printf('%d High Street', i % 997), 'Town', NULL, NULL, "
                    "printf('01632 %06d', i), NULL FROM n;"
                    "COMMIT;")
                    .arg(rows));
        leaves = db.pairs(QStringLiteral("SELECT pageno, ncell FROM dbstat WHERE name = "
                                         "'Customers' AND pagetype = 'leaf'"));
        pageSize = quint32(db.pairs(QStringLiteral("PRAGMA page_size")).value(0).first);
        pages = quint32(db.pairs(QStringLiteral("PRAGMA page_count")).value(0).first);
    }

    // The floor: the engine's own check of the undamaged file, the best of three.
    flushToDisk(pristine);
    qint64 check = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 3; ++round) {
        Db db(pristine);
        QElapsedTimer timer;
        timer.start();
        const auto result = db.pairs(QStringLiteral("PRAGMA integrity_check"));
        check = std::min(check, timer.nsecsElapsed());
        if (result.size() != 1) {
            std::fprintf(stderr, "the undamaged file does not pass the check\n");
            return 1;
        }
    }

    // Damage: random bytes over a share of the pages, page 1 (the list of tables) spared.
    QFile::remove(work);
    QFile::copy(pristine, work);
    QFile file(work);
    if (!file.open(QIODevice::ReadWrite)) {
        return 1;
    }
    QRandomGenerator random(12);
    QSet<qint64> damaged;
    const qint64 wanted = std::max<qint64>(1, qint64(double(pages) * share));
    while (damaged.size() < wanted) {
        damaged.insert(random.bounded(2, int(pages) + 1));
    }
    QByteArray noise(int(pageSize), '\0');
    for (const qint64 page : damaged) {
        for (char& byte : noise) {
            byte = char(random.bounded(256));
        }
        file.seek((page - 1) * pageSize);
        file.write(noise);
    }
    file.close();
    flushToDisk(work);
    qint64 intact = 0;
    for (const auto& [page, cells] : leaves) {
        intact += damaged.contains(page) ? 0 : cells;
    }

    QElapsedTimer timer;
    timer.start();
    Engine::RepairReport report;
    try {
        report = Engine::RepairDatabase(work);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the repair failed: %s\n", e.what());
        return 1;
    }
    const qint64 repair = timer.nsecsElapsed();

    // Rows recovered whole: each row as it was generated, under its own key.
    qint64 recovered = 0;
    {
        Db db(work);
        recovered =
            db.pairs(QStringLiteral(
                         "SELECT count(*) FROM Customers WHERE \"Customer Name\" = "
                         "printf('Customer %07d', \"Customer Id\") AND \"Contact details\" = "
                         "printf('Contact %d', \"Customer Id\") AND Addr1 = printf('%d High "
                         "Street', \"Customer Id\" % 997) AND Addr2 = 'Town' AND Telephone = "
                         "printf('01632 %06d', \"Customer Id\") AND Addr3 IS NULL AND Fax IS "
                         "NULL"))
                .value(0)
                .first;
    }
    std::fprintf(stderr,
                 "%u pages of %u bytes, %lld damaged; %lld rows on intact leaf pages, %lld "
                 "recovered; check %.0f ms, repair %.0f ms; %lld lines of loss reported\n",
                 pages, pageSize, static_cast<long long>(damaged.size()),
                 static_cast<long long>(intact), static_cast<long long>(recovered),
                 double(check) / 1e6, double(repair) / 1e6,
                 static_cast<long long>(report.notRecovered.size()));
    std::printf("repair_recovered: %.4f (target >= 0.99)\n",
                double(recovered) / double(std::max<qint64>(1, intact)));
    std::printf("repair_time: %.2f (target <= 3)\n", double(repair) / double(check));
    return 0;
}
