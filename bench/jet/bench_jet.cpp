// Converting nwind.mdb into SQLite against exporting all its tables to CSV with mdb-export, the
// baseline, on the same machine in the same run. Rounds alternate so that both see the same load;
// the medians are compared. Then the GUI's longest freeze while the list-search window opens a
// table of the file, which converts it.
#include "BenchSupport.h"
#include "ScriptedServices.h"
#include "TestFrame.h"
#include "TestSupport.h"
#include "core/Globals.h"
#include "engine/jet/JetConvert.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Bench::longestStall;
using Bench::median;

// Blocks until the program has ended, however long it takes (-1 switches off the 30-second
// default). With outputFile, the output goes to that file and the result is empty; without it, the
// output is returned as text.
QString run(const QString& program, const QStringList& arguments, const QString& outputFile = {})
{
    QProcess process;
    // The redirection takes effect only if it is set before start().
    if (!outputFile.isEmpty()) {
        process.setStandardOutputFile(outputFile);
    }
    process.start(program, arguments);
    process.waitForFinished(-1);
    return outputFile.isEmpty() ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

struct Opening
{
    double stall = 0; // seconds the event loop did not run
    double whole = 0; // seconds from the command until every row is held
};

// The Open Table command's window over table of path, from the command until its rows are all
// held, with a 10 ms timer ticking meanwhile; the window is closed again after.
Opening openTable(QMdiArea& area, const QString& path, const QString& table)
{
    Globals::gsDbase = path;
    Opening opening;
    QElapsedTimer clock;
    clock.start();
    fDbEdit* form = nullptr;
    opening.stall = longestStall(
        [&] {
            if (!ListSearch::showTableWindow(area, table)) {
                return;
            }
            while (clock.elapsed() < 60000) {
                form = ListSearch::listSearchWindowOpening()
                           ? nullptr
                           : area.findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
                if (form != nullptr && form->rowsComplete()) {
                    break;
                }
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            }
        },
        10);
    opening.whole = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (form == nullptr) {
        std::fprintf(stderr, "the window over %s did not open\n", qPrintable(table));
        std::exit(2);
    }
    Platform::Forms::unload(form);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Globals::gsDbase.clear();
    return opening;
}

// gui_stall_jet_open: the longest freeze against the whole open (target 0.05), or, for an open
// shorter than 200 ms, the freeze beyond the same window's over an empty table of the program's
// own format, against one frame of 16 ms (target 1).
bool guiStallJetOpen(const QString& jet, const QTemporaryDir& dir)
{
    const QString empty = dir.filePath(QStringLiteral("empty.mdb"));
    TestSupport::makeCustomersDb(empty);
    TestSupport::execSql(empty, QStringLiteral("DELETE FROM Customers"));
    Platform::ScriptedServices services;
    TestFrame frame;
    frame.window.resize(1200, 800);
    frame.window.show();
    QCoreApplication::processEvents();

    constexpr int rounds = 5;
    std::vector<double> stalls;
    std::vector<double> wholes;
    std::vector<double> emptyStalls;
    for (int round = 0; round < rounds; ++round) {
        const Opening onJet = openTable(*frame.area, jet, QStringLiteral("Customers"));
        stalls.push_back(onJet.stall);
        wholes.push_back(onJet.whole);
        emptyStalls.push_back(openTable(*frame.area, empty, QStringLiteral("Customers")).stall);
    }
    if (!services.messages().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(services.messages().join(QLatin1Char('\n'))));
        return false;
    }
    const double stall = median(stalls);
    const double whole = median(wholes);
    const double emptyStall = median(emptyStalls);
    std::printf("# open Customers of nwind.mdb: %.1f ms, the GUI frozen up to %.1f ms; the same "
                "window on an empty table frozen up to %.1f ms\n",
                whole * 1e3, stall * 1e3, emptyStall * 1e3);
    if (whole < 0.2) {
        return Bench::report(QStringLiteral("gui_stall_jet_open"),
                             std::max(0.0, stall - emptyStall) / 0.016, 1);
    }
    return Bench::report(QStringLiteral("gui_stall_jet_open"), stall / whole, 0.05);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QString exporter = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    const QString lister = QStandardPaths::findExecutable(QStringLiteral("mdb-tables"));
    if (exporter.isEmpty() || lister.isEmpty()) {
        std::printf("jet_convert_vs_mdb_export: skipped (mdb-export is not installed)\n");
        return 0;
    }
    Engine::setJetReaderPath(QStringLiteral(HALVOREN_BIN_DIR "/halvoren-jetread"));
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("nwind.mdb"));
    QFile::copy(QStringLiteral(HALVOREN_SAMPLE), source);
    const QStringList tables =
        run(lister, {QStringLiteral("-1"), source}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    constexpr int rounds = 7;
    std::vector<double> convert;
    std::vector<double> baseline;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (qsizetype i = 0; i < tables.size(); ++i) {
            run(exporter, {source, tables.at(i)},
                dir.filePath(QStringLiteral("table%1.csv").arg(i)));
        }
        baseline.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);

        const QString target = dir.filePath(QStringLiteral("converted%1.sqlite").arg(round));
        clock.restart();
        Engine::convertJetDatabase(source, target);
        convert.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QFile::remove(target);
    }
    const double ours = median(convert);
    const double theirs = median(baseline);
    std::printf("convert nwind.mdb: %.1f ms, mdb-export of %lld tables: %.1f ms\n", ours,
                static_cast<long long>(tables.size()), theirs);
    std::printf("jet_convert_vs_mdb_export: %.2f (target <= 2)\n", ours / theirs);
    return guiStallJetOpen(source, dir) ? 0 : 1;
}
