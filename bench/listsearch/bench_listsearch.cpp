// Measures the list-search window on a large "Customers" table (keys with gaps, names beyond
// ASCII) against SQLite itself on the same file in the same run, timing what the user waits for:
// every keystroke until the grid has repainted on the new current row.
//   halvoren_bench_listsearch [rows] [cache folder] [--wide]
// With --wide the window is one of Edit, Open Table on "Ledger": the same rows in a table of
// another name with a text primary key and 20 columns, held to the same targets.
// The table (10,000,000 rows unless told) is generated once into the cache folder and kept; the
// benchmark works on a copy of it. Lines "name: ratio (target <= T)" give the figures; lines
// starting with "#" the times behind them. It exits with 1 when a target is missed.
#include "BenchSupport.h"
#include "TestFrame.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "engine/rows/PageWatch.h"
#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Statement.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

using Bench::longestStall;
using Bench::median;
using Bench::medianOf;
using Bench::quantile;
using Bench::report;
using Bench::residentBytes;
using Bench::seconds;

// The competent SQLite baseline: one connection opened once, statements prepared once.
class Baseline
{
public:
    Baseline(const QString& path, const QByteArray& table) : m_table('"' + table + '"')
    {
        int rc = SQLITE_OK;
        m_db = Engine::Connection::tryOpen(path, SQLITE_OPEN_READONLY, &rc);
    }

    // The first row whose field starts with prefix (LIKE is case-insensitive for ASCII), then
    // its position in table order, which a grid needs to scroll to it. Seconds; the position in
    // *position (-1: none).
    double find(const QString& field, const QByteArray& prefix, qint64* position = nullptr)
    {
        const QByteArray pattern = prefix + '%';
        qint64 found = -1;
        const double elapsed = seconds([&] {
            Engine::Statement& first = statement("SELECT rowid FROM " + m_table + " WHERE \"" +
                                                 field.toUtf8() + "\" LIKE ?1 LIMIT 1");
            first.bindText(1, pattern);
            if (first.step() == SQLITE_ROW) {
                const qint64 key = first.columnInt64(0);
                Engine::Statement& before =
                    statement("SELECT count(*) FROM " + m_table + " WHERE rowid < ?1");
                before.bindInt64(1, key);
                before.step();
                found = before.columnInt64(0);
                before.reset();
            }
            first.reset();
        });
        if (position != nullptr) {
            *position = found;
        }
        return elapsed;
    }

    qint64 count()
    {
        Engine::Statement& stmt = statement("SELECT count(*) FROM " + m_table);
        stmt.step();
        const qint64 rows = stmt.columnInt64(0);
        stmt.reset();
        return rows;
    }

    // SELECT count(*) plus reading the first 40 rows. The rows are counted where they are
    // stored, as the window reads its keys: SQLite would rather count a smaller index where the
    // table has one (a text key's), which holds the rows in another order and so cannot give the
    // window its keys. fromIndex: let it.
    double countAndFirstRows(bool fromIndex = false)
    {
        return seconds([&] {
            Engine::Statement& count =
                statement("SELECT count(*) FROM " + m_table + (fromIndex ? "" : " NOT INDEXED"));
            count.step();
            count.reset();
            Engine::Statement& rows =
                statement("SELECT * FROM " + m_table + " ORDER BY rowid LIMIT 40");
            while (rows.step() == SQLITE_ROW) {
                for (int i = 0; i < rows.columnCount(); ++i) {
                    rows.columnUtf8(i);
                }
            }
            rows.reset();
        });
    }

    std::vector<qint64> keys(qint64 offset, int n)
    {
        std::vector<qint64> found;
        Engine::Statement& stmt =
            statement("SELECT rowid FROM " + m_table + " ORDER BY rowid LIMIT ?2 OFFSET ?1");
        stmt.bindInt64(1, offset);
        stmt.bindInt64(2, n);
        while (stmt.step() == SQLITE_ROW) {
            found.push_back(stmt.columnInt64(0));
        }
        stmt.reset();
        return found;
    }

private:
    Engine::Statement& statement(const QByteArray& sql)
    {
        Engine::Statement& stmt = m_statements[sql];
        if (stmt.get() == nullptr) {
            stmt = Engine::Statement(m_db.get(), QString::fromUtf8(sql),
                                     Engine::Statement::Persistent);
        }
        return stmt;
    }

    QByteArray m_table; // quoted
    Engine::Connection m_db;
    std::map<QByteArray, Engine::Statement> m_statements; // finalised before the connection
};

// The sqlite3 shell running one statement on the file, as a user would from a terminal.
double shell(const QString& sqlite3, const QString& path, const QString& sql)
{
    return seconds([&] { QProcess::execute(sqlite3, {path, sql}); });
}

// Another program writing while the window reads: like any program sharing a file, it waits
// for a reader's moment rather than giving up at once. Says so when its change did not land.
void otherProgramWrites(const QString& sqlite3, const QString& path, const QString& sql)
{
    if (QProcess::execute(
            sqlite3, {QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), path, sql}) != 0) {
        std::fprintf(stderr, "the other program's change did not land\n");
    }
}

// The window under test and the ways a user drives it.
struct Window
{
    fDbEdit* form = nullptr;
    ListSearch::DBGrid* grid = nullptr;
    QLineEdit* search = nullptr;

    void paint() const
    {
        grid->viewport()->repaint();
        grid->verticalHeader()->viewport()->repaint();
    }
    int row() const { return grid->currentIndex().row(); }
    void chooseColumn(const QString& caption) const
    {
        form->cboSearch()->setCurrentIndex(form->cboSearch()->findText(caption));
    }
    // Runs the event loop until the search typed last has its answer.
    void awaitAnswer() const
    {
        QElapsedTimer limit;
        limit.start();
        while (form->searchPending() && limit.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
    }
    // Runs the event loop until the row left has been saved (a save runs apart).
    void awaitSaved() const
    {
        QElapsedTimer limit;
        limit.start();
        while (form->saving() && limit.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
    }
    // One key into the search box, until the grid shows the answer (which may come later, when
    // the column's search copy or the keys up to the row found are still being read).
    double key(const std::function<void()>& press) const
    {
        QCoreApplication::processEvents();
        return seconds([&] {
            press();
            awaitAnswer();
            paint();
        });
    }
    double type(QChar c) const
    {
        return key([&] { QTest::keyClick(search, c.toLatin1()); });
    }
    double backspace() const
    {
        return key([&] { QTest::keyClick(search, Qt::Key_Backspace); });
    }
};

// The fields of the wide table after its text key: the example's eight searchable ones, so the
// same searches apply, and twelve more.
const char* const wideExtras[] = {"Region",  "Country", "Email",  "Web",    "Notes", "Account",
                                  "Balance", "Credit",  "Opened", "Status", "Owner", "Terms"};

// "Ledger" beside "Customers" in the file: the same rows under the same row ids, keyed by a text
// code, with twelve more fields; "Customers" goes, so only the window's table is there.
bool makeWide(const QString& path)
{
    int rc = SQLITE_OK;
    Engine::Connection db = Engine::Connection::tryOpen(path, SQLITE_OPEN_READWRITE, &rc);
    if (!db) {
        return false;
    }
    QStringList columns{QStringLiteral("Code TEXT PRIMARY KEY")};
    QStringList values{QStringLiteral("printf('K%09d', \"Customer Id\")")};
    for (const char* field : {"Customer Name", "Contact details", "Addr1", "Addr2", "Addr3",
                              "Addr4", "Telephone", "Fax"}) {
        columns.append(QStringLiteral("\"%1\" TEXT").arg(QLatin1String(field)));
        values.append(QStringLiteral("\"%1\"").arg(QLatin1String(field)));
    }
    for (const char* extra : wideExtras) {
        columns.append(QStringLiteral("\"%1\"").arg(QLatin1String(extra)));
        values.append(QStringLiteral("substr(\"Customer Name\", 1, 3) || ' %1 ' || "
                                     "(\"Customer Id\" % 97)")
                          .arg(QLatin1String(extra)));
    }
    const QString sql =
        QStringLiteral("BEGIN; CREATE TABLE Ledger (%1); INSERT INTO Ledger (rowid, %2) SELECT "
                       "\"Customer Id\", %3 FROM Customers ORDER BY \"Customer Id\"; DROP TABLE "
                       "Customers; COMMIT; VACUUM;")
            .arg(
                columns.join(QStringLiteral(", ")),
                QStringLiteral("Code, \"Customer Name\", \"Contact details\", Addr1, Addr2, "
                               "Addr3, Addr4, Telephone, Fax, ") +
                    [] {
                        QStringList names;
                        for (const char* extra : wideExtras) {
                            names.append(QStringLiteral("\"%1\"").arg(QLatin1String(extra)));
                        }
                        return names.join(QStringLiteral(", "));
                    }(),
                values.join(QStringLiteral(", ")));
    return db.tryExec(sql) == SQLITE_OK;
}

// A file at emptyPath holding table of path as it is made, without its rows: the same window
// over it is what any open costs.
bool makeEmptyLike(const QString& path, const QByteArray& table, const QString& emptyPath)
{
    int rc = SQLITE_OK;
    const Engine::Connection source = Engine::Connection::tryOpen(path, SQLITE_OPEN_READONLY, &rc);
    Engine::Connection empty =
        Engine::Connection::tryOpen(emptyPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
    if (!source || !empty) {
        return false;
    }
    Engine::Statement schema(source.get(),
                             QStringLiteral("SELECT sql FROM sqlite_schema WHERE tbl_name = ?1 AND "
                                            "sql IS NOT NULL ORDER BY type DESC"));
    schema.bindText(1, table);
    QStringList sql;
    while (schema.step() == SQLITE_ROW) {
        sql.append(schema.columnText(0));
    }
    return !sql.isEmpty() && empty.tryExec(sql.join(QStringLiteral(";\n"))) == SQLITE_OK;
}

QString sizeName(long rows)
{
    if (rows % 1000000 == 0) {
        return QStringLiteral("%1m").arg(rows / 1000000);
    }
    return QStringLiteral("%1rows").arg(rows);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool wide = args.contains(QStringLiteral("--wide"));
    QStringList given = args;
    given.removeAll(QStringLiteral("--wide"));
    const long rows = given.size() > 1 ? given.at(1).toLong() : 10000000;
    const QString cache = given.size() > 2 ? given.at(2) : QStringLiteral(HALVOREN_BENCH_CACHE);
    const QString suffix = (wide ? QStringLiteral("wide_") : QString()) + sizeName(rows);
    const QByteArray table = wide ? QByteArrayLiteral("Ledger") : QByteArrayLiteral("Customers");
    const QString shellProgram = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (rows < 100000 || shellProgram.isEmpty()) {
        std::fprintf(stderr, "usage: halvoren_bench_listsearch [rows >= 100000] [cache folder] "
                             "[--wide]; the sqlite3 shell must be installed\n");
        return 2;
    }

    // The table, made once.
    QDir().mkpath(cache);
    const QString pristine = QDir(cache).filePath(
        QStringLiteral("%1-%2.mdb").arg(wide ? "ledger" : "customers").arg(rows));
    if (!QFileInfo::exists(pristine)) {
        const QString partial = pristine + QStringLiteral(".partial");
        QFile::remove(partial);
        std::printf("# generating %ld rows into %s\n", rows, qPrintable(pristine));
        std::fflush(stdout);
        const double made = seconds([&] {
            QProcess::execute(QStringLiteral(HALVOREN_MKSAMPLE),
                              {partial, QString::number(rows), QStringLiteral("--mixed")});
        });
        if ((wide && !makeWide(partial)) || !QFile::rename(partial, pristine)) {
            std::fprintf(stderr, "cannot generate the database\n");
            return 2;
        }
        std::printf("# generated in %.0f s\n", made);
    }
    // The benchmark deletes and edits rows: it works on a copy.
    QTemporaryDir temporary(QDir(cache).filePath(QStringLiteral("work-XXXXXX")));
    const QString path = temporary.filePath(QStringLiteral("Customers.mdb"));
    if (!QFile::copy(pristine, path)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(pristine));
        return 2;
    }
    const double fileSize = static_cast<double>(QFileInfo(path).size());
    std::printf("# %ld rows, file %.0f MB\n", rows, fileSize / 1e6);

    // SQLite on its own, with the file in the system's cache (the first run warms it).
    Baseline base(path, table);
    const QString name = QStringLiteral("Customer Name");
    base.find(name, "QQQQ");
    const double openBase = medianOf(5, [&] { return base.countAndFirstRows(); });
    const double openIndexed = medianOf(5, [&] { return base.countAndFirstRows(true); });
    qint64 lastRow = -1;
    const double lastBase = medianOf(3, [&] { return base.find(name, "ZZYZX", &lastRow); });
    const double noneBase = medianOf(3, [&] { return base.find(name, "QQQQ"); });
    std::printf("# sqlite: count and first 40 rows %.1f ms (%.1f ms counting the smallest index); "
                "find the last row %.1f ms, find nothing %.1f ms\n",
                openBase * 1e3, openIndexed * 1e3, lastBase * 1e3, noneBase * 1e3);

    Platform::ScriptedServices services;
    TestFrame frame;
    QMdiArea* area = frame.area;
    frame.window.resize(1200, 800);
    frame.window.show();
    Globals::gsDbase = path;
    QCoreApplication::processEvents();

    // The Edit command that shows the table measured.
    const auto showWindow = [&] {
        if (wide) {
            ListSearch::showTableWindow(*area, QString::fromLatin1(table));
        } else {
            ListSearch::showListSearchWindow(*area);
        }
    };

    // Opening: the Edit command until the first rows are painted; then until every key is held
    // (the rest are read apart), with the longest freeze of the GUI over the whole of it.
    struct Opening
    {
        Window w;
        double open = 0;
        double whole = 0;
        double stall = 0;
        double loadingStall = 0;
        int firstRows = 0;
    };
    const auto openWindow = [&] {
        Opening o;
        o.stall = longestStall(
            [&] {
                QElapsedTimer clock;
                clock.start();
                showWindow();
                o.w.form = area->findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
                if (o.w.form == nullptr) {
                    return;
                }
                o.w.grid = o.w.form->DBGList();
                o.w.paint();
                o.open = static_cast<double>(clock.nsecsElapsed()) / 1e9;
                o.firstRows = o.w.grid->model()->rowCount() - 1;
                // Apart: the command's own freeze above is most of the figure where the rest
                // loads quickly.
                o.loadingStall = longestStall(
                    [&] {
                        while (!o.w.form->rowsComplete() && clock.elapsed() < 120000) {
                            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                        }
                        o.w.paint();
                    },
                    10);
                o.whole = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            },
            10);
        return o;
    };

    // The same window over an empty table of the same shape: the freeze any open has. Opened
    // once first, so that neither it nor the open measured after pays for the first window.
    const QString emptyPath = temporary.filePath(QStringLiteral("Empty.mdb"));
    if (!makeEmptyLike(path, table, emptyPath)) {
        std::fprintf(stderr, "cannot make the empty table\n");
        return 2;
    }
    std::vector<double> emptyStalls;
    Globals::gsDbase = emptyPath;
    for (int round = 0; round < 6; ++round) {
        const Opening empty = openWindow();
        if (empty.w.form == nullptr) {
            std::fprintf(stderr, "the window did not open on the empty table: %s\n",
                         qPrintable(services.messages().join(QLatin1Char('\n'))));
            return 2;
        }
        if (round > 0) {
            emptyStalls.push_back(empty.stall);
        }
        Platform::Forms::unload(empty.w.form);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double emptyStall = median(emptyStalls);
    Globals::gsDbase = path;

    const double before = residentBytes();
    const Opening opening = openWindow();
    Window w = opening.w;
    const double open = opening.open;
    const double whole = opening.whole;
    const double openStall = opening.stall;
    const double loadingStall = opening.loadingStall;
    const int firstRows = opening.firstRows;
    if (w.form == nullptr || w.grid->model()->rowCount() != base.count() + 1) {
        std::fprintf(stderr, "the window did not open with every row: %s\n",
                     qPrintable(services.messages().join(QLatin1Char('\n'))));
        return 2;
    }
    w.search = w.form->txtSearch();
    const double opened = residentBytes();
    std::printf(
        "# open %.1f ms with %d rows shown, all %d rows after %.1f ms, the GUI frozen up to "
        "%.1f ms (%.1f ms after the first rows were painted); %.1f MB resident before, %.1f MB "
        "open\n",
        open * 1e3, firstRows, w.grid->model()->rowCount() - 1, whole * 1e3, openStall * 1e3,
        loadingStall * 1e3, before / 1e6, opened / 1e6);

    bool met = true;
    met = report("open_" + suffix, open / openBase, 2) && met;
    // An open shorter than 200 ms is held instead to one frame beyond the empty table's freeze.
    std::printf("# the same window on an empty table: the GUI frozen up to %.1f ms\n",
                emptyStall * 1e3);
    const bool stallMet = report("gui_stall_open_" + suffix, openStall / whole, 0.05);
    const bool beyondMet = report("gui_stall_open_beyond_empty_" + suffix,
                                  std::max(0.0, openStall - emptyStall) / 0.016, 1);
    met = (stallMet || (whole < 0.2 && beyondMet)) && met;

    // First keystrokes in columns never searched before, against SQLite finding nothing in the
    // same column; the worst counts. The GUI's longest freeze meanwhile is reported beside.
    struct First
    {
        QString column;
        char key;
        QByteArray none;
    };
    double firstWorst = 0;
    double stallWorst = 0;
    for (const First& first : {First{name, 'z', "9"}, First{QStringLiteral("Telephone"), '9', "9"},
                               First{QStringLiteral("Addr1"), 'q', "Q"}}) {
        // Emptied while the column searched before is chosen: emptying searches too.
        w.search->clear();
        w.awaitAnswer();
        w.chooseColumn(first.column);
        QCoreApplication::processEvents();
        const double baseline = medianOf(3, [&] { return base.find(first.column, first.none); });
        double elapsed = 0;
        const double stall = longestStall([&] { elapsed = w.type(QLatin1Char(first.key)); });
        if (first.key == 'z' && w.row() != lastRow) {
            std::fprintf(stderr, "the first search for z ended on row %d, not %lld\n", w.row(),
                         static_cast<long long>(lastRow));
        }
        std::printf("# first keystroke in %s: %.1f ms, sqlite finding nothing %.1f ms, GUI "
                    "frozen up to %.0f ms\n",
                    qPrintable(first.column), elapsed * 1e3, baseline * 1e3, stall * 1e3);
        firstWorst = std::max(firstWorst, elapsed / baseline);
        stallWorst = std::max(stallWorst, stall);
    }
    std::printf("# GUI stall during first searches: %.0f ms (limit 50 ms)\n", stallWorst * 1e3);
    met = report("first_search_" + suffix, firstWorst, 1) && met;

    // The scripted keystrokes: prefixes that match early, late, only the last row, nothing;
    // backspaces; another column every 50 keys. The first keystroke after each change counts.
    const std::vector<std::pair<QString, QStringList>> script{
        {name, {"Zzyzx", "amber", "Yarrow Bakery 99", "qqq", "Willow Imports 12", "b"}},
        {QStringLiteral("Telephone"), {"01632 9", "01632 1", "9999", "0163", "01632 99999"}},
        {QStringLiteral("Addr1"), {"97 Bridge", "1 Mill", "q", "55 Orchard", "5"}},
        {name, {"\u00C5ngstr", "m\u00FCller", "\u0436\u0443\u043A", "zz", "Oak Tools 4"}},
        {QStringLiteral("Telephone"), {"01632 5", "x", "01632 123456", "0"}},
    };
    std::vector<double> strokes;
    double lastKey = 0;
    for (const auto& [column, texts] : script) {
        w.chooseColumn(column);
        w.search->clear();
        int keys = 0;
        for (int t = 0; keys < 50; t = (t + 1) % static_cast<int>(texts.size())) {
            for (const QChar c : texts.at(t)) {
                if (keys < 50) {
                    strokes.push_back(w.key([&] {
                        QTest::sendKeyEvent(QTest::Click, w.search, Qt::Key_unknown, QString(c),
                                            Qt::NoModifier);
                    }));
                    ++keys;
                }
            }
            while (!w.search->text().isEmpty() && keys < 50) {
                strokes.push_back(w.backspace());
                ++keys;
            }
            w.search->clear();
        }
    }
    // The last row, as the old figures had it.
    w.chooseColumn(name);
    w.search->setText(QStringLiteral("Zzyz"));
    lastKey = medianOf(9, [&] {
        w.search->setText(QStringLiteral("Zzyz"));
        w.grid->setCurrentIndex(w.grid->model()->index(0, 1));
        return w.type(QLatin1Char('x'));
    });
    if (w.row() != lastRow) {
        std::fprintf(stderr, "the search for Zzyzx ended on row %d, not %lld\n", w.row(),
                     static_cast<long long>(lastRow));
        met = false;
    }
    const double noneKey = medianOf(9, [&] {
        w.search->setText(QStringLiteral("Qqq"));
        return w.type(QLatin1Char('q'));
    });
    const double median = quantile(strokes, 0.5);
    const double p99 = quantile(strokes, 0.99);
    std::printf("# %zu scripted keystrokes to the repaint: median %.2f ms, 99th percentile "
                "%.2f ms, slowest %.2f ms; last row %.2f ms, nothing %.2f ms\n",
                strokes.size(), median * 1e3, p99 * 1e3, quantile(strokes, 1) * 1e3, lastKey * 1e3,
                noneKey * 1e3);
    met = report("keystroke_p99_" + suffix, p99 / 0.016, 1) && met;
    met = report("keystroke_median_" + suffix, median / 0.004, 1) && met;
    met = report("search_last_row_" + suffix, lastKey / lastBase, 0.05) && met;
    met = report("search_no_match_" + suffix, noneKey / noneBase, 0.05) && met;

    // Every searchable column searched: the memory the window holds then, and the most it held
    // on the way (sampled while the copies are made).
    double peak = residentBytes();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentBytes()); });
    sampler.start(5);
    for (int i = 0; i < w.form->cboSearch()->count(); ++i) {
        w.search->clear();
        w.awaitAnswer();
        w.form->cboSearch()->setCurrentIndex(i);
        w.search->setText(QStringLiteral("A"));
        w.awaitAnswer();
    }
    w.search->clear();
    w.awaitAnswer();
    // The copies still being made finish first: their working memory is not kept.
    const double settling = seconds([&] {
        while (w.form->busy()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
    });
    std::printf("# the last copies were made %.1f s after the last search\n", settling);
    QCoreApplication::processEvents();
    sampler.stop();
    const double after = residentBytes();
    peak = std::max(peak, after);
    std::printf("# resident memory after searching every column: %.1f MB (%.1f MB more than "
                "before the window)\n",
                after / 1e6, (after - before) / 1e6);
    std::printf("# resident memory at most %.1f MB while the copies were made (%.1f MB more "
                "than before the window)\n",
                peak / 1e6, (peak - before) / 1e6);
    met = report("memory_peak_" + suffix, (peak - before) / fileSize, 0.6) && met;
    met = report("memory_all_columns_" + suffix, (after - before) / fileSize, 0.4) && met;

    // Another program commits 100 changed rows to the file: the longest freeze until the window
    // has taken them in, then a keystroke in a column searched.
    auto* model = w.grid->model();
    auto searchOnce = [&](const QString& column, const QString& text) {
        w.chooseColumn(column);
        w.search->setText(text.left(text.size() - 1));
        w.awaitAnswer();
        return w.type(text.back());
    };
    {
        bool moved = false;
        const QMetaObject::Connection seen =
            QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { moved = true; });
        QStringList changed;
        for (int i = 0; i < 100; ++i) {
            changed.append(QString::number(1000 + 7919 * static_cast<qint64>(i) % rows));
        }
        otherProgramWrites(shellProgram, path,
                           QStringLiteral("UPDATE %1 SET Addr2 = 'Changed elsewhere' WHERE rowid "
                                          "IN (%2)")
                               .arg(QString::fromLatin1(table), changed.join(QLatin1Char(','))));
        double followed = 0;
        const double stall = longestStall([&] {
            followed = seconds([&] {
                QElapsedTimer limit;
                limit.start();
                while (!moved && limit.elapsed() < 60000) {
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                }
            });
        });
        QObject::disconnect(seen);
        const double next = searchOnce(name, QStringLiteral("Willow Imports 1"));
        std::printf("# another program's 100 changed rows taken in after %.0f ms, the GUI frozen "
                    "up to %.1f ms; the next keystroke in a column searched %.2f ms\n",
                    followed * 1e3, stall * 1e3, next * 1e3);
        met = report("others_change_stall_" + suffix, stall / 0.016, 1) && met;
        met = report("keystroke_after_others_change_" + suffix, next / 0.016, 1) && met;
    }

    // The look at the table's pages that tells which rows another program changed, taken on
    // each of its commits, against the shell counting the table's rows.
    {
        const Engine::Connection db = Engine::Connection::open(path, SQLITE_OPEN_READONLY, path);
        sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr);
        Engine::Statement root(db.get(), QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE "
                                                        "name = '%1'")
                                             .arg(QString::fromLatin1(table)));
        const qint64 rootPage = root.step() == SQLITE_ROW ? root.columnInt64(0) : 0;
        std::size_t leaves = 0;
        const double pass = seconds([&] {
            const std::optional<Engine::PageWatch::Leaves> read =
                Engine::PageWatch::read(db.get(), rootPage);
            leaves = read ? read->size() : 0;
        });
        sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
        const double count = seconds([&] {
            QProcess shell;
            shell.setStandardOutputFile(QProcess::nullDevice());
            shell.start(
                shellProgram,
                {path, QStringLiteral("SELECT count(*) FROM %1").arg(QString::fromLatin1(table))});
            shell.waitForFinished(-1);
        });
        std::printf("# the look at %zu leaves %.0f ms (%.1f MB kept), the shell's count %.0f ms\n",
                    leaves, pass * 1e3,
                    static_cast<double>(leaves * sizeof(Engine::PageWatch::Leaf)) / 1e6,
                    count * 1e3);
        report("others_change_pass_" + suffix, pass / count, 1);
    }

    // Saving an edited row: the pending edit is saved when the current row moves on. The first:
    // the longest freeze then, and the keystroke after it in a column already searched.
    std::vector<double> saves;
    double firstSaveStall = 0;
    for (int i = 0; i < 7; ++i) {
        const int row = 100 + 10 * i;
        w.grid->setCurrentIndex(model->index(row, 1));
        model->setData(model->index(row, 1), QStringLiteral("Edited %1").arg(i), Qt::EditRole);
        auto save = [&] {
            saves.push_back(seconds([&] {
                w.grid->setCurrentIndex(model->index(row + 1, 1));
                w.awaitSaved();
                w.paint();
            }));
        };
        if (i == 0) {
            firstSaveStall = longestStall(save);
        } else {
            save();
        }
    }
    const double save = quantile(saves, 0.5);
    const double afterSave = searchOnce(QStringLiteral("Telephone"), QStringLiteral("01632 12"));
    std::printf("# the first save froze the GUI up to %.1f ms; the next keystroke in a column "
                "searched %.2f ms\n",
                firstSaveStall * 1e3, afterSave * 1e3);
    met = report("first_save_stall_" + suffix, firstSaveStall / 0.016, 1) && met;
    met = report("keystroke_after_save_" + suffix, afterSave / 0.016, 1) && met;

    // The mixed script: every column in turn, typing prefixes of values the table holds, while
    // an edit is saved every 50 keys and another program commits 100 changed rows every 50
    // keys (offset by 25), so that copies are brought up to date, and dropped by the memory
    // budget and made again.
    {
        const int columns = w.form->cboSearch()->count();
        std::map<QString, int> columnOf;
        for (int c = 0; c < model->columnCount(); ++c) {
            columnOf[model->headerData(c, Qt::Horizontal).toString()] = c;
        }
        std::vector<double> mixed;
        int keys = 0;
        int saved = 0;
        int committed = 0;
        const int total = 320;
        // A save when 50 more keys are typed, a commit by another program 25 keys after it.
        auto beforeKey = [&] {
            if (keys >= 50 * saved) {
                const int row = 200 + saved;
                w.grid->setCurrentIndex(model->index(row, 5));
                model->setData(model->index(row, 5), QStringLiteral("Mixed %1").arg(saved),
                               Qt::EditRole);
                w.grid->setCurrentIndex(model->index(row + 1, 5));
                w.awaitSaved();
                ++saved;
            }
            if (keys >= 50 * committed + 25) {
                otherProgramWrites(shellProgram, path,
                                   QStringLiteral("UPDATE %1 SET Addr4 = 'Other %2' WHERE rowid IN "
                                                  "(SELECT rowid FROM %1 ORDER BY rowid LIMIT 100 "
                                                  "OFFSET %3)")
                                       .arg(QString::fromLatin1(table))
                                       .arg(committed)
                                       .arg(300000 * (committed + 1)));
                ++committed;
            }
        };
        for (int round = 0; keys < total; ++round) {
            const int choice = round % columns;
            w.search->clear();
            w.awaitAnswer();
            w.form->cboSearch()->setCurrentIndex(choice);
            const auto column = columnOf.find(w.form->cboSearch()->itemText(choice));
            for (const long sample : {5000L + 1000L * round, rows / 2 + 777L * round}) {
                const QString value = column == columnOf.end()
                                          ? QStringLiteral("A")
                                          : model->index(static_cast<int>(sample), column->second)
                                                .data()
                                                .toString()
                                                .left(8);
                for (const QChar c : value) {
                    beforeKey();
                    mixed.push_back(w.key([&] {
                        QTest::sendKeyEvent(QTest::Click, w.search, Qt::Key_unknown, QString(c),
                                            Qt::NoModifier);
                    }));
                    ++keys;
                }
                while (!w.search->text().isEmpty()) {
                    beforeKey();
                    mixed.push_back(w.backspace());
                    ++keys;
                }
            }
        }
        const double mixedMedian = quantile(mixed, 0.5);
        const double mixedP99 = quantile(mixed, 0.99);
        std::printf("# %zu mixed keystrokes over %d columns, %d saves and %d commits by another "
                    "program: median %.2f ms, 99th percentile %.2f ms, slowest %.2f ms\n",
                    mixed.size(), columns, saved, committed, mixedMedian * 1e3, mixedP99 * 1e3,
                    quantile(mixed, 1) * 1e3);
        met = report("keystroke_p99_mixed_" + suffix, mixedP99 / 0.016, 1) && met;
        met = report("keystroke_median_mixed_" + suffix, mixedMedian / 0.004, 1) && met;
    }

    // Deleting 10,000 selected rows: one confirmation, one unit of work. The copies made again
    // after the mixed script are in first: the shell's DELETE has the machine to itself too.
    while (w.form->busy()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    const int firstDeleted = 1000;
    w.grid->setFocus();
    w.grid->selectionModel()->select(
        QItemSelection(model->index(firstDeleted, 0), model->index(firstDeleted + 9999, 8)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    services.queueAnswer(Platform::Answer::Ok);
    const int rowsBefore = model->rowCount();
    const double remove = seconds([&] {
        QTest::keyClick(w.grid, Qt::Key_Delete);
        w.paint();
    });
    if (model->rowCount() != rowsBefore - 10000) {
        std::fprintf(stderr, "the delete left %d rows of %d\n", model->rowCount(), rowsBefore);
        met = false;
    }
    // The copies follow: a deleted name is no longer found.
    Platform::Forms::unload(w.form);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    // A save while the keys are still being read: opened again, a row edited and left at once.
    {
        showWindow();
        Window again;
        again.form = area->findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
        again.grid = again.form->DBGList();
        again.paint();
        auto* rowsAgain = again.grid->model();
        again.grid->setCurrentIndex(rowsAgain->index(5, 1));
        rowsAgain->setData(rowsAgain->index(5, 1), QStringLiteral("Saved while loading"),
                           Qt::EditRole);
        const bool loading = !again.form->rowsComplete();
        double saved = 0;
        const double stall = longestStall([&] {
            saved = seconds([&] {
                again.grid->setCurrentIndex(rowsAgain->index(6, 1));
                again.awaitSaved();
                again.paint();
            });
        });
        QElapsedTimer clock;
        clock.start();
        while (!again.form->rowsComplete() && clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        std::printf("# a save while the keys load%s: %.1f ms, the GUI frozen up to %.1f ms\n",
                    loading ? "" : " (they were in already)", saved * 1e3, stall * 1e3);
        met = report("gui_stall_save_keys_loading_" + suffix, stall / 0.016, 1) && met;
        Platform::Forms::unload(again.form);
        QCoreApplication::processEvents();
    }

    // The shell doing the same: one UPDATE of one row; a DELETE of 10,000 rows of the same
    // shape (the same count of consecutive rows, further down) by their keys.
    std::vector<double> shellSaves;
    const std::vector<qint64> editKeys = base.keys(200, 7);
    for (std::size_t i = 0; i < editKeys.size(); ++i) {
        shellSaves.push_back(
            shell(shellProgram, path,
                  QStringLiteral("UPDATE %1 SET \"Customer Name\" = 'Edited %2' WHERE "
                                 "rowid = %3")
                      .arg(QString::fromLatin1(table))
                      .arg(i)
                      .arg(editKeys[i])));
    }
    const double shellSave = quantile(shellSaves, 0.5);
    QStringList keys;
    for (qint64 key : base.keys(rows / 5, 10000)) {
        keys.append(QString::number(key));
    }
    // On a plain copy of the file, as generated: without what this program puts into it.
    const QString plain = temporary.filePath(QStringLiteral("Plain.mdb"));
    QFile::copy(pristine, plain);
    const double shellDelete =
        shell(shellProgram, plain,
              QStringLiteral("DELETE FROM %1 WHERE rowid IN (%2)")
                  .arg(QString::fromLatin1(table), keys.join(QLatin1Char(','))));
    QFile::remove(plain);
    std::printf("# save an edited row %.1f ms, the shell's UPDATE %.1f ms; delete 10000 rows "
                "%.1f ms, the shell's DELETE on a plain copy %.1f ms\n",
                save * 1e3, shellSave * 1e3, remove * 1e3, shellDelete * 1e3);
    met = report("save_edit_" + suffix, save / shellSave, 3) && met;
    met = report("delete_10k_" + suffix, remove / shellDelete, 3) && met;
    return met ? 0 : 1;
}
