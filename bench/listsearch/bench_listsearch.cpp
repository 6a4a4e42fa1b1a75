// Measures the list-search window on a large "Customers" table against what SQLite itself needs
// on the same file in the same run, and prints one line per figure:
//   search_last_row, search_no_match: a keystroke until the current row has moved, against
//       SELECT rowid FROM Customers WHERE upper("Customer Name") LIKE ? LIMIT 1
//   open_first_rows: opening the window until its first rows are shown and the row count is
//       known, against stepping once through SELECT rowid FROM Customers
//   memory_growth: resident memory added by the open window after one search, against the
//       database file's size
#include "TestFrame.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "engine/Connection.h"
#include "engine/Statement.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double medianOf(int runs, const std::function<double()>& run)
{
    std::vector<double> values;
    for (int i = 0; i < runs; ++i) {
        values.push_back(run());
    }
    return median(values);
}

// Resident memory in bytes (Linux); 0 where it cannot be read.
double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
        }
    }
    return 0;
}

// The floor: the engine's own work, timed from the prepare to the last step; the statement is
// finalised outside the timing.
double sqliteStepKeys(const QString& path)
{
    int rc = SQLITE_OK;
    const Engine::Connection db = Engine::Connection::tryOpen(path, SQLITE_OPEN_READONLY, &rc);
    Engine::Statement stmt;
    return seconds([&] {
        stmt = Engine::Statement(db.get(), QStringLiteral("SELECT rowid FROM Customers"));
        while (stmt.step() == SQLITE_ROW) {
        }
    });
}

double sqliteFind(const QString& path, const QByteArray& pattern)
{
    int rc = SQLITE_OK;
    const Engine::Connection db = Engine::Connection::tryOpen(path, SQLITE_OPEN_READONLY, &rc);
    Engine::Statement stmt;
    return seconds([&] {
        stmt = Engine::Statement(
            db.get(),
            QStringLiteral("SELECT rowid FROM Customers WHERE upper(\"Customer Name\") LIKE ? "
                           "LIMIT 1"));
        stmt.bindText(1, pattern);
        while (stmt.step() == SQLITE_ROW) {
        }
    });
}

bool report(const char* name, double ratio, double target)
{
    std::printf("%s: %.4f (target <= %g)\n", name, ratio, target);
    return ratio <= target;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();

    // The benchmark deletes rows: it works on a copy, never on the file it was given.
    QTemporaryDir temporary;
    QString path = temporary.filePath(QStringLiteral("Customers.mdb"));
    if (!args.value(1).isEmpty()) {
        if (!QFile::copy(args.value(1), path)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(args.value(1)));
            return 2;
        }
    } else {
        std::printf("# generating 1000000 rows in %s\n", qPrintable(path));
        std::fflush(stdout);
        if (QProcess::execute(QStringLiteral(HALVOREN_MKSAMPLE),
                              {path, QStringLiteral("1000000")}) != 0) {
            std::fprintf(stderr, "cannot generate the database\n");
            return 2;
        }
    }
    if (!QFileInfo::exists(path)) {
        std::fprintf(stderr, "no database %s\n", qPrintable(path));
        return 2;
    }
    const double fileSize = static_cast<double>(QFileInfo(path).size());

    // SQLite on its own, with the file in the system's cache (the first run warms it).
    sqliteStepKeys(path);
    const double keysBase = medianOf(5, [&] { return sqliteStepKeys(path); });
    const double lastBase = medianOf(5, [&] { return sqliteFind(path, "ZZYZ%"); });
    const double noneBase = medianOf(5, [&] { return sqliteFind(path, "QQQQ%"); });
    std::printf("# sqlite: keys %.1f ms, find last row %.1f ms, find nothing %.1f ms\n",
                keysBase * 1e3, lastBase * 1e3, noneBase * 1e3);

    Platform::ScriptedServices services;
    TestFrame frame;
    QMdiArea* area = frame.area;
    frame.window.resize(1200, 800);
    frame.window.show();
    Globals::gsDbase = path;
    QCoreApplication::processEvents();

    const double before = residentBytes();
    fDbEdit* form = nullptr;
    const double open = seconds([&] {
        ListSearch::showListSearchWindow(*area);
        form = area->findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
        if (form != nullptr) {
            form->DBGList()->viewport()->repaint(); // the first rows on the screen
        }
    });
    if (form == nullptr || form->DBGList()->model()->rowCount() <= 1) {
        std::fprintf(stderr, "the window did not open: %s\n",
                     qPrintable(services.messages().join(QLatin1Char('\n'))));
        return 2;
    }
    const double opened = residentBytes();
    const int last = form->DBGList()->model()->rowCount() - 2;
    QLineEdit* search = form->txtSearch();

    // The first search in a column reads the column once.
    const double firstSearch = seconds([&] { search->setText(QStringLiteral("Zzyz")); });
    const double after = residentBytes();
    std::printf("# open %.1f ms with %d rows; first search in the column %.1f ms\n", open * 1e3,
                last + 1, firstSearch * 1e3);
    std::printf("# resident memory: %.1f MB before, %.1f MB open, %.1f MB after one search\n",
                before / 1e6, opened / 1e6, after / 1e6);

    auto keystroke = [&](const QString& start, char key, int expectedRow) {
        return medianOf(9, [&] {
            search->setText(start);
            form->DBGList()->setCurrentIndex(form->DBGList()->model()->index(0, 1));
            const double elapsed = seconds([&] { QTest::keyClick(search, key); });
            if (form->DBGList()->currentIndex().row() != expectedRow) {
                std::fprintf(stderr, "the search for %s%c ended on row %d\n", qPrintable(start),
                             key, form->DBGList()->currentIndex().row());
            }
            return elapsed;
        });
    };
    const double lastKey = keystroke(QStringLiteral("Zzy"), 'z', last);
    const double noneKey = keystroke(QStringLiteral("Qqq"), 'q', 0);
    std::printf("# keystroke: last row %.3f ms, nothing %.3f ms\n", lastKey * 1e3, noneKey * 1e3);

    // Deleting 10,000 rows picked by their selectors: one confirmation, one transaction.
    DBGrid* grid = form->DBGList();
    grid->setFocus();
    grid->selectionModel()->select(
        QItemSelection(grid->model()->index(1000, 0), grid->model()->index(10999, 8)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    services.queueAnswer(Platform::Answer::Ok);
    const double remove = seconds([&] { QTest::keyClick(grid, Qt::Key_Delete); });
    std::printf("# delete 10000 selected rows: %.1f ms, %d rows left\n", remove * 1e3,
                grid->model()->rowCount() - 1);

    bool met = true;
    met = report("search_last_row", lastKey / lastBase, 0.05) && met;
    met = report("search_no_match", noneKey / noneBase, 0.05) && met;
    met = report("open_first_rows", open / keysBase, 2) && met;
    met = report("memory_growth", (after - before) / fileSize, 0.4) && met;

    Platform::Forms::unload(form);
    return met ? 0 : 1;
}
