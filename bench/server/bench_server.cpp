// Measures the list-search window on a server table of 1,000,000 rows against what the server
// itself needs in the same run, and prints one line per figure:
//   open_first_rows: opening the window until its first rows are shown and the row count is
//       known, against COPY (SELECT key FROM t ORDER BY key) TO STDOUT
//   search_last_row, search_no_match: a keystroke until the current row has moved, against
//       SELECT key FROM t WHERE upper(name) LIKE $1 ORDER BY key LIMIT 1
//   memory_growth: resident memory added by the open window after one search, against
//       pg_total_relation_size of the table
//   server_first_search_stall_1m: the longest the window does not answer during the first
//       keystroke in a column (read on a job), against one frame (16 ms)
//   gui_stall_open_server_1m: the longest the window does not answer while the table opens (on
//       jobs: the first keys, then the rest), against the whole open; for an open shorter than
//       200 ms, what it is beyond the same window's on an empty table, against one frame (16 ms)
#include "BenchSupport.h"
#include "PgServer.h"
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "engine/server/Links.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QTest>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Bench::medianOf;
using Bench::report;
using Bench::residentBytes;
using Bench::seconds;
using Bench::waitUntil;

constexpr int rowCount = 1000000;

// The server on its own, through a plain libpq connection of the benchmark.
class Baseline
{
public:
    explicit Baseline(const QString& conninfo) : m_conn(PQconnectdb(conninfo.toUtf8().constData()))
    {}
    ~Baseline() { PQfinish(m_conn); }
    Baseline(const Baseline&) = delete;
    Baseline& operator=(const Baseline&) = delete;
    bool ok() const { return PQstatus(m_conn) == CONNECTION_OK; }

    double copyKeys()
    {
        return seconds([&] {
            PQclear(PQexec(m_conn, "COPY (SELECT \"Customer Id\" FROM public.customers ORDER BY "
                                   "\"Customer Id\") TO STDOUT"));
            char* line = nullptr;
            while (PQgetCopyData(m_conn, &line, 0) > 0) {
                PQfreemem(line);
            }
            while (PGresult* rest = PQgetResult(m_conn)) {
                PQclear(rest);
            }
        });
    }

    double find(const char* pattern)
    {
        return seconds([&] {
            const char* values[] = {pattern};
            PQclear(PQexecParams(m_conn,
                                 "SELECT \"Customer Id\" FROM public.customers WHERE "
                                 "upper(\"Customer Name\") LIKE $1 ORDER BY \"Customer Id\" "
                                 "LIMIT 1",
                                 1, nullptr, values, nullptr, nullptr, 0));
        });
    }

private:
    PGconn* m_conn;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    PgServer server;
    if (!server.running()) {
        std::fprintf(stderr, "no server: %s\n", qPrintable(server.error()));
        return 2;
    }
    std::printf("# generating %d rows on the server\n", rowCount);
    std::fflush(stdout);
    // Names of hexadecimal digits: only the last row's name starts "ZZYZ", none "QQQQ".
    server.makeCustomers(QStringLiteral("public.customers"));
    server.exec(QStringLiteral("INSERT INTO public.customers SELECT i, 'Customer ' || "
                               "md5(i::text), 'Contact ' || i, i || ' High Street', 'Town', '', "
                               "'', '01632 ' || (960000 + i), NULL FROM generate_series(1, %1) "
                               "AS i; UPDATE public.customers SET \"Customer Name\" = 'Zzyzx "
                               "Last' WHERE \"Customer Id\" = %1")
                    .arg(rowCount));
    server.exec(QStringLiteral("VACUUM ANALYZE public.customers"));
    const double tableSize =
        server.query(QStringLiteral("SELECT pg_total_relation_size('public.customers')"))
            .value(0)
            .toDouble();

    Baseline baseline(server.conninfo());
    if (!baseline.ok()) {
        std::fprintf(stderr, "no baseline connection\n");
        return 2;
    }
    baseline.copyKeys(); // warms the server's cache
    const double keysBase = medianOf(5, [&] { return baseline.copyKeys(); });
    const double lastBase = medianOf(5, [&] { return baseline.find("ZZYZ%"); });
    const double noneBase = medianOf(5, [&] { return baseline.find("QQQQ%"); });
    std::printf("# server: keys %.1f ms, find last row %.1f ms, find nothing %.1f ms; table "
                "%.1f MB\n",
                keysBase * 1e3, lastBase * 1e3, noneBase * 1e3, tableSize / 1e6);

    TestSupport::Sandbox sandbox;
    Platform::ScriptedServices services;
    TestFrame frame;
    frame.window.resize(1200, 800);
    frame.window.show();
    Globals::gsDbase = sandbox.path(QStringLiteral("FRONT.MDB"));
    TestSupport::makeCustomersDb(Globals::gsDbase);
    Engine::Links::add(Globals::gsDbase, {QStringLiteral("Customers"), server.conninfo(),
                                          QStringLiteral("public.customers")});
    QCoreApplication::processEvents();

    // The same window on an empty server table first: what the window itself holds the GUI up
    // for, whatever the table's size.
    server.makeCustomers(QStringLiteral("public.empty"));
    Engine::Links::add(Globals::gsDbase, {QStringLiteral("Empty"), server.conninfo(),
                                          QStringLiteral("public.empty")});
    // Opens the window, on the empty table or on the large one, and waits until its first rows
    // are painted (first) and every key is in (whole).
    struct Opening
    {
        double stall = 0;
        double firstRows = 0;
        double whole = 0;
        fDbEdit* form = nullptr;
    };
    auto openWindow = [&](bool empty) {
        Opening opening;
        opening.stall = Bench::longestStall([&] {
            opening.whole = seconds([&] {
                opening.firstRows = seconds([&] {
                    if (empty) {
                        ListSearch::showTableWindow(*frame.area, QStringLiteral("Empty"));
                    } else {
                        ListSearch::showListSearchWindow(*frame.area);
                    }
                    (void)waitUntil([] { return !ListSearch::listSearchWindowOpening(); }, 60000);
                    opening.form = frame.area->findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
                    if (opening.form != nullptr) {
                        opening.form->DBGList()->viewport()->repaint(); // on the screen
                    }
                });
                if (opening.form != nullptr) {
                    (void)waitUntil([&] { return opening.form->rowsComplete(); }, 60000);
                    opening.form->DBGList()->viewport()->repaint();
                }
            });
        });
        return opening;
    };
    auto closeWindow = [](fDbEdit* window) {
        Platform::Forms::unload(window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // The stalls are the medians of a few opens: one alone on a machine doing other work says
    // more of the machine than of the window.
    std::vector<double> emptyStalls;
    std::vector<double> openStalls;
    std::vector<double> opens;
    const Opening emptyOpening = openWindow(true);
    emptyStalls.push_back(emptyOpening.stall);
    closeWindow(emptyOpening.form);

    const double before = residentBytes();
    // The first rows come first; the rest of the keys are read apart and the row count is known
    // once they are in.
    const Opening first = openWindow(false);
    fDbEdit* form = first.form;
    const double firstRows = first.firstRows;
    const double open = first.whole;
    openStalls.push_back(first.stall);
    opens.push_back(first.whole);
    if (form == nullptr || form->DBGList()->model()->rowCount() <= 1) {
        std::fprintf(stderr, "the window did not open: %s\n",
                     qPrintable(services.messages().join(QLatin1Char('\n'))));
        return 2;
    }
    const int last = form->DBGList()->model()->rowCount() - 2;
    QLineEdit* search = form->txtSearch();
    // The first search in a column reads the column once, on a job: the longest the window
    // does not answer meanwhile is the figure; the time to the answer is said.
    double firstSearch = 0;
    const double firstStall = Bench::longestStall([&] {
        firstSearch = seconds([&] {
            search->setText(QStringLiteral("Zzyz"));
            (void)waitUntil([&] { return !form->searchPending(); }, 120000);
        });
    });
    if (form->DBGList()->currentIndex().row() != last) {
        std::fprintf(stderr, "the first search ended on row %d\n",
                     form->DBGList()->currentIndex().row());
    }
    // The copy is answered from while it is still being sorted; the figures below are of the
    // copy as it stays.
    (void)waitUntil([&] { return !form->busy(); }, 120000);
    const double after = residentBytes();
    std::printf("# open: first rows %.1f ms, all %d rows %.1f ms, the window held up %.1f ms at "
                "most (%.1f ms on an empty table); first search in the column %.1f ms, the window "
                "held up %.1f ms at most\n",
                firstRows * 1e3, last + 1, open * 1e3, first.stall * 1e3, emptyOpening.stall * 1e3,
                firstSearch * 1e3, firstStall * 1e3);
    std::printf("# resident memory: %.1f MB before, %.1f MB after one search\n", before / 1e6,
                after / 1e6);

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

    closeWindow(form);
    constexpr int openings = 3;
    for (int round = 1; round < openings; ++round) {
        const Opening empty = openWindow(true);
        emptyStalls.push_back(empty.stall);
        closeWindow(empty.form);
        const Opening again = openWindow(false);
        openStalls.push_back(again.stall);
        opens.push_back(again.whole);
        closeWindow(again.form);
    }
    const double openStall = Bench::median(openStalls);
    const double wholeOpen = Bench::median(opens);
    const double emptyStall = Bench::median(emptyStalls);
    std::printf("# %d opens: all rows in %.1f ms, the window held up %.1f ms at most (%.1f ms on "
                "an empty table), medians\n",
                openings, wholeOpen * 1e3, openStall * 1e3, emptyStall * 1e3);

    bool met = true;
    met = report("open_first_rows", open / keysBase, 2) && met;
    met = report("search_last_row", lastKey / lastBase, 0.05) && met;
    met = report("search_no_match", noneKey / noneBase, 0.05) && met;
    met = report("memory_growth", (after - before) / tableSize, 0.4) && met;
    met = report("server_first_search_stall_1m", firstStall / 0.016, 1) && met;
    // An open shorter than 200 ms is held to at most one frame beyond the same window's on an
    // empty table instead.
    met = (wholeOpen < 0.2 ? report("gui_stall_open_server_1m",
                                    std::max(0.0, openStall - emptyStall) / 0.016, 1)
                           : report("gui_stall_open_server_1m", openStall / wholeOpen, 0.05)) &&
          met;
    return met ? 0 : 1;
}
