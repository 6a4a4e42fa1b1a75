// Measures the list-search window on a large "Customers" table that another program (the
// sqlite3 shell) changes meanwhile, against reading the table's key list once in the same run:
// the GUI thread's time to bring the view up to date after another process changed 100 rows,
// and the processor time an open window takes while nothing changes.
//   halvoren_bench_multiuser [rows] [cache folder]
// The table (1,000,000 rows unless told, keys with gaps) is generated once into the cache folder
// and kept; the benchmark works on a copy. Lines "name: ratio (target <= T)" give the figures;
// lines starting with "#" the times behind them. It exits with 1 when a target is missed.
#include "BenchSupport.h"
#include "TestFrame.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Statement.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

namespace {

using Bench::median;
using Bench::report;
using Bench::seconds;
using Bench::sizeName;

double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The baseline: every key of the table read once, in order, on a connection of its own.
std::vector<qint64> readKeys(const QByteArray& path)
{
    std::vector<qint64> keys;
    int rc = SQLITE_OK;
    const Engine::Connection db =
        Engine::Connection::tryOpen(QFile::decodeName(path), SQLITE_OPEN_READONLY, &rc);
    Engine::Statement stmt(db.get(), QStringLiteral("SELECT rowid FROM Customers ORDER BY rowid"));
    while (stmt.step() == SQLITE_ROW) {
        keys.push_back(stmt.columnInt64(0));
    }
    return keys;
}

QString keyList(const std::vector<qint64>& keys)
{
    QStringList texts;
    for (const qint64 key : keys) {
        texts.append(QString::number(key));
    }
    return texts.join(QLatin1Char(','));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const long rows = args.size() > 1 ? args.at(1).toLong() : 1000000;
    const QString cache = args.size() > 2 ? args.at(2) : QStringLiteral(HALVOREN_BENCH_CACHE);
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (rows < 10000 || shell.isEmpty()) {
        std::fprintf(stderr, "usage: halvoren_bench_multiuser [rows >= 10000] [cache folder]; "
                             "the sqlite3 shell must be installed\n");
        return 2;
    }
    const QString suffix = sizeName(rows);

    QDir().mkpath(cache);
    const QString pristine = QDir(cache).filePath(QStringLiteral("customers-%1.mdb").arg(rows));
    if (!QFileInfo::exists(pristine)) {
        const QString partial = pristine + QStringLiteral(".partial");
        QFile::remove(partial);
        std::printf("# generating %ld rows into %s\n", rows, qPrintable(pristine));
        std::fflush(stdout);
        QProcess::execute(QStringLiteral(HALVOREN_MKSAMPLE),
                          {partial, QString::number(rows), QStringLiteral("--mixed")});
        if (!QFile::rename(partial, pristine)) {
            std::fprintf(stderr, "cannot generate the database\n");
            return 2;
        }
    }
    QTemporaryDir temporary(QDir(cache).filePath(QStringLiteral("work-XXXXXX")));
    const QString path = temporary.filePath(QStringLiteral("Customers.mdb"));
    if (!QFile::copy(pristine, path)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(pristine));
        return 2;
    }
    const QByteArray file = QFile::encodeName(path);

    // The baseline, with the file in the system's cache (the first read warms it).
    std::vector<qint64> keys = readKeys(file);
    std::vector<double> reads;
    for (int i = 0; i < 5; ++i) {
        reads.push_back(seconds([&] { keys = readKeys(file); }));
    }
    const double keyRead = median(reads);
    std::printf("# %zu rows; reading the key list once: %.1f ms\n", keys.size(), keyRead * 1e3);

    Platform::ScriptedServices services;
    TestFrame frame;
    frame.window.resize(1200, 800);
    frame.window.show();
    Globals::gsDbase = path;
    ListSearch::showListSearchWindow(*frame.area);
    auto* form = frame.area->findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
    if (form == nullptr) {
        std::fprintf(stderr, "the window did not open: %s\n",
                     qPrintable(services.messages().join(QLatin1Char('\n'))));
        return 2;
    }
    ListSearch::DBGrid* grid = form->DBGList();
    QAbstractItemModel* model = grid->model();
    QTimer* watch = nullptr;
    for (QTimer* timer : form->findChildren<QTimer*>()) {
        if (timer->isActive() && timer->interval() > 0) {
            watch = timer;
        }
    }
    if (watch == nullptr) {
        std::fprintf(stderr, "the window does not watch the file\n");
        return 2;
    }
    // A change made in the window puts the change log into the file, as a user's first save does.
    model->setData(model->index(0, 7), QStringLiteral("01632 000000"), Qt::EditRole);
    if (!form->commitPendingWork()) {
        std::fprintf(stderr, "the window could not save a row\n");
        return 2;
    }
    // The user has searched: the search copy of the names follows every change too.
    form->txtSearch()->setText(QStringLiteral("Oak"));
    grid->scrollTo(model->index(model->rowCount() / 2, 1), QAbstractItemView::PositionAtTop);
    grid->setCurrentIndex(model->index(model->rowCount() / 2 + 3, 1));
    QCoreApplication::processEvents();

    // The window's own look at the file, run at once rather than when its timer is due.
    watch->stop();
    auto follow = [&] {
        return seconds([&] {
            QMetaObject::invokeMethod(watch, "timeout", Qt::DirectConnection);
            grid->viewport()->repaint();
            grid->verticalHeader()->viewport()->repaint();
        });
    };
    follow();

    std::mt19937 random(14);
    auto pick = [&](std::size_t n) {
        std::vector<qint64> chosen;
        std::sample(keys.begin(), keys.end(), std::back_inserter(chosen), n, random);
        return chosen;
    };
    bool met = true;
    bool followed = true;

    // 100 rows changed by another process, in one commit.
    std::vector<double> changed;
    for (int round = 0; round < 9; ++round) {
        const QString sql = QStringLiteral("UPDATE Customers SET \"Customer Name\" = 'Changed "
                                           "%1 ' || rowid WHERE rowid IN (%2);")
                                .arg(round)
                                .arg(keyList(pick(100)));
        QProcess::execute(shell,
                          {QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), path, sql});
        int shown = 0;
        const auto counting =
            QObject::connect(model, &QAbstractItemModel::dataChanged, [&shown] { ++shown; });
        changed.push_back(follow());
        QObject::disconnect(counting);
        followed = followed && shown > 0;
    }
    const double changeTime = median(changed);
    std::printf("# 100 rows changed elsewhere: %.2f ms on the GUI thread (worst %.2f ms, limit "
                "50 ms)\n",
                changeTime * 1e3, *std::max_element(changed.begin(), changed.end()) * 1e3);
    met = report("refresh_100_changed_" + suffix, changeTime / keyRead, 0.25) && met;

    // 50 rows deleted and 50 added back in their places, scattered through the table.
    std::vector<double> moved;
    std::vector<qint64> away;
    const int before = model->rowCount();
    for (int round = 0; round < 9; ++round) {
        std::vector<qint64> going = pick(50);
        QString sql =
            QStringLiteral("BEGIN; DELETE FROM Customers WHERE rowid IN (%1);").arg(keyList(going));
        for (const qint64 key : away) {
            sql += QStringLiteral("INSERT INTO Customers (\"Customer Id\", \"Customer Name\") "
                                  "VALUES (%1, 'Back %1');")
                       .arg(key);
        }
        sql += QStringLiteral("COMMIT;");
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [&](qint64 key) {
                                      return std::binary_search(going.begin(), going.end(), key);
                                  }),
                   keys.end());
        keys.insert(keys.end(), away.begin(), away.end());
        std::sort(keys.begin(), keys.end());
        QProcess::execute(shell,
                          {QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), path, sql});
        const int expected = model->rowCount() - 50 + static_cast<int>(away.size());
        moved.push_back(follow());
        followed = followed && model->rowCount() == expected;
        away = std::move(going);
    }
    const double moveTime = median(moved);
    std::printf("# 50 rows deleted and 50 added elsewhere: %.2f ms on the GUI thread (worst "
                "%.2f ms, limit 50 ms); %d rows shown, %d before\n",
                moveTime * 1e3, *std::max_element(moved.begin(), moved.end()) * 1e3,
                model->rowCount(), before);
    met = report("refresh_100_moved_" + suffix, moveTime / keyRead, 0.25) && met;
    if (!followed) {
        std::fprintf(stderr, "the window did not show what the other process committed\n");
        return 2;
    }

    // An open window while nothing changes: its timer looks at the file, nothing more.
    watch->start();
    {
        QEventLoop settle; // what is still going on from the last change ends first
        QTimer::singleShot(2000, &settle, &QEventLoop::quit);
        settle.exec();
    }
    QEventLoop idle;
    const double idleFrom = processorSeconds();
    const double idleWall = seconds([&] {
        QTimer::singleShot(10000, &idle, &QEventLoop::quit);
        idle.exec();
    });
    const double idleShare = (processorSeconds() - idleFrom) / idleWall;
    std::printf("# idle window: %.3f%% of a core over %.0f s\n", idleShare * 100, idleWall);
    met = report("idle_window_cpu_share", idleShare, 0.01) && met;
    return met ? 0 : 1;
}
