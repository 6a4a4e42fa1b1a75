// Measures what one very large value costs the list-search window, against the same window over
// short values in the same run, and prints one line per figure:
//   big_cell_open: opening the window until its rows are painted
//   big_cell_paint: painting the grid again (scrolling, a window moved over it)
// The row holds a text of ten million characters and a blob of ten million bytes.
#include "BenchSupport.h"
#include "ListSearchSupport.h"
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QMdiArea>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Bench::medianOf;
using Bench::report;
using Bench::seconds;

struct Figures
{
    double open = 0;
    double paint = 0;
};

// Opens the window on path, paints it, and closes it again.
bool measure(TestFrame& frame, const QString& path, Figures& figures)
{
    Globals::gsDbase = path;
    fDbEdit* form = nullptr;
    figures.open = seconds([&] {
        ListSearch::showListSearchWindow(*frame.area);
        form = frame.area->findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
        if (form != nullptr) {
            form->DBGList()->viewport()->repaint();
        }
    });
    if (form == nullptr) {
        return false;
    }
    figures.paint =
        medianOf(5, [&] { return seconds([&] { form->DBGList()->viewport()->repaint(); }); });
    Platform::Forms::unload(form);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    TestSupport::Sandbox sandbox;
    const QString small = sandbox.path(QStringLiteral("Small.mdb"));
    const QString large = sandbox.path(QStringLiteral("Large.mdb"));
    for (const QString& path : {small, large}) {
        TestSupport::makeCustomersDb(path, TestSupport::awkwardCustomers());
    }
    TestSupport::execSql(large, QStringLiteral("UPDATE Customers SET \"Contact details\" = "
                                               "replace(hex(zeroblob(5000000)), '00', 'ab'), "
                                               "Addr1 = randomblob(10000000) WHERE rowid = 2"));

    Platform::ScriptedServices services;
    TestFrame frame;
    frame.window.resize(1200, 800);
    frame.window.show();
    QCoreApplication::processEvents();

    Figures base;
    Figures big;
    // The first open warms the caches of both.
    if (!measure(frame, small, base) || !measure(frame, small, base) ||
        !measure(frame, large, big)) {
        std::fprintf(stderr, "the window did not open: %s\n",
                     qPrintable(services.messages().join(QLatin1Char('\n'))));
        return 2;
    }
    std::printf("# short values: open %.1f ms, paint %.2f ms; ten-megabyte values: open %.1f ms, "
                "paint %.2f ms\n",
                base.open * 1e3, base.paint * 1e3, big.open * 1e3, big.paint * 1e3);
    // Reading the two values from the file is part of opening; drawing them is not.
    bool met = report("big_cell_open", big.open / base.open, 10);
    met = report("big_cell_paint", big.paint / base.paint, 3) && met;
    return met ? 0 : 1;
}
