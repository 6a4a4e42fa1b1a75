// CSV export of a table of a million rows, and import of the file it wrote, against the sqlite3
// shell's ".mode csv" export of the same columns and its ".import" into the same empty table, in
// the same run; and the memory the export takes above a data set open on the table, as a window
// holds it.
//   halvoren_bench_csv [rows] [rounds]
#include "BenchSupport.h"
#include "engine/OpenTable.h"
#include "listsearch/CsvFile.h"
#include "listsearch/DataSet.h"
#include "platform/Job.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Every field, so that the shell's import fills the same table with the same file.
const QStringList exported{"Customer Id", "Customer Name", "Contact details", "Addr1", "Addr2",
                           "Addr3",       "Addr4",         "Telephone",       "Fax"};

// True only when the program started, ended normally and returned 0; a program that can't be
// started makes waitForFinished answer false. The wait has no time limit, since generating or
// importing a million rows may take long. Its error output goes straight to this process's own.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Runs the work on a job, as the window does, sampling the resident memory meanwhile; answers
// the seconds it took and leaves the highest sample in peak.
double onJob(const std::function<void(Platform::JobControl&)>& work, double& peak)
{
    QEventLoop loop;
    Platform::Job job(work);
    QTimer sample;
    // A rise in memory shorter than 5 ms can fall between two samples. peak is only ever raised,
    // so the value the caller puts in is its lower bound.
    sample.setInterval(5);
    QObject::connect(&sample, &QTimer::timeout, &loop,
                     [&] { peak = std::max(peak, Bench::residentBytes()); });
    QObject::connect(&job, &Platform::Job::finished, &loop, &QEventLoop::quit);
    double seconds = 0;
    // The start waits for the loop to run: a quit that came before exec would be lost, and the
    // loop would then never end.
    QTimer::singleShot(0, &loop, [&] {
        sample.start();
        job.start();
    });
    seconds = Bench::seconds([&] { loop.exec(); });
    // A failed job has no meaningful time, so the whole benchmark ends here with 1.
    if (job.failure()) {
        std::fprintf(stderr, "%s\n", qPrintable(job.failure()->description()));
        std::exit(1);
    }
    return seconds;
}

} // namespace

// Each round runs four timed steps in a fixed order: shell export, our export, shell import, our
// import. Each import reads the file its own side exported in that round. The best time of each
// step over the rounds goes into the ratios.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        std::printf("csv: skipped (no sqlite3 shell to measure against)\n");
        return 0;
    }
    const QStringList args = app.arguments();
    // Text that isn't a number converts to 0 and so becomes 1, for the rows as for the rounds.
    const long rows = args.size() > 1 ? std::max(1L, args.at(1).toLong()) : 1000000;
    const int rounds = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 3;
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-csv-XXXXXX"));
    const QString database = folder.filePath(QStringLiteral("Halvoren.mdb"));
    std::fprintf(stderr, "generating %ld rows...\n", rows);
    if (!run(QStringLiteral(HALVOREN_MKSAMPLE), {database, QString::number(rows)})) {
        return 1;
    }
    const QString columns = [] {
        QStringList quoted;
        for (const QString& field : exported) {
            // Some names hold a space, so each is quoted for the SELECT: "Customer Id","Customer
            // Name" and so on.
            quoted.append(QLatin1Char('"') + field + QLatin1Char('"'));
        }
        return quoted.join(QLatin1Char(','));
    }();
    // An empty table of the same design for each import.
    const QString design = folder.filePath(QStringLiteral("design.sql"));
    {
        QProcess schema;
        schema.setStandardOutputFile(design);
        schema.start(shell, {database, QStringLiteral(".schema Customers")});
        if (!schema.waitForFinished(-1) || schema.exitCode() != 0) {
            return 1;
        }
    }
    const auto emptyCopy = [&](const QString& path) {
        // A file left from the round before already has the table and its rows, so the CREATE
        // statement read below would fail on it.
        QFile::remove(path);
        return run(shell, {path, QStringLiteral(".read %1").arg(design)});
    };

    // The window's own hold on the table: what the export's memory is measured above.
    ListSearch::DataSet open(Engine::openTable(database, QStringLiteral("Customers"), exported));
    open.loadKeys();
    // The keys arrive through the event loop, so it has to run until they are complete; measuring
    // earlier would count their memory as the export's.
    while (!open.keysComplete()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Reads the first 60 rows, or all of them in a shorter table.
    for (qsizetype i = 0; i < std::min<qsizetype>(open.count(), 60); ++i) {
        open.row(i);
    }

    const QString theirs = folder.filePath(QStringLiteral("shell.csv"));
    const QString ours = folder.filePath(QStringLiteral("ours.csv"));
    const QString shellTarget = folder.filePath(QStringLiteral("shell-import.mdb"));
    const QString ourTarget = folder.filePath(QStringLiteral("our-import.mdb"));
    // Starting at the largest double lets the first round's time replace it: 2.4, 2.1 and 2.6 s
    // leave 2.1.
    double shellExport = std::numeric_limits<double>::max();
    double ourExport = std::numeric_limits<double>::max();
    double shellImport = std::numeric_limits<double>::max();
    double ourImport = std::numeric_limits<double>::max();
    double above = 0;
    for (int round = 0; round < rounds; ++round) {
        QFile::remove(theirs);
        shellExport = std::min(
            shellExport, Bench::seconds([&] {
                // The shell carries out its arguments in order. The .once applies to the next
                // output alone, so it must come right before the SELECT.
                run(shell,
                    {database, QStringLiteral(".headers on"), QStringLiteral(".mode csv"),
                     QStringLiteral(".once %1").arg(theirs),
                     QStringLiteral("SELECT %1 FROM Customers ORDER BY rowid").arg(columns)});
            }));

        ListSearch::CsvFile::Export out;
        out.database = database;
        out.table = QStringLiteral("Customers");
        out.fields = exported;
        out.target = ours;
        // Taken anew each round with the data set still open, so its memory is in the figure
        // subtracted. With 180 MB before and a peak of 230 MB, the export took 50 MB; the largest
        // round counts.
        const double before = Bench::residentBytes();
        double peak = before;
        ourExport = std::min(
            ourExport,
            onJob([&](Platform::JobControl& control) { ListSearch::CsvFile::write(out, control); },
                  peak));
        above = std::max(above, peak - before);

        if (!emptyCopy(shellTarget)) {
            return 1;
        }
        // Making the empty table stays outside the timing. The skip drops the header line, which
        // an import into an existing table would otherwise take as a row.
        shellImport = std::min(
            shellImport, Bench::seconds([&] {
                run(shell, {shellTarget,
                            QStringLiteral(".import --csv --skip 1 %1 Customers").arg(theirs)});
            }));

        if (!emptyCopy(ourTarget)) {
            return 1;
        }
        ListSearch::CsvFile::Import in;
        in.database = ourTarget;
        in.table = QStringLiteral("Customers");
        in.fields = exported;
        in.source = ours;
        // onJob needs somewhere to leave its peak, but only the export's memory is reported.
        double ignored = 0;
        ourImport = std::min(
            ourImport,
            onJob([&](Platform::JobControl& control) { ListSearch::CsvFile::read(in, control); },
                  ignored));
    }
    std::printf("csv export %s: %.2f s, shell %.2f s; import: %.2f s, shell %.2f s; export "
                "memory %.1f MB above the open table\n",
                qPrintable(Bench::sizeName(rows)), ourExport, shellExport, ourImport, shellImport,
                above / (1024.0 * 1024.0));
    // 3.0 s against the shell's 2.4 s gives 1.25, within the limit of 1.5.
    bool met = Bench::report(QStringLiteral("csv_export_%1").arg(Bench::sizeName(rows)),
                             ourExport / shellExport, 1.5);
    // The call stands left of the && so that its figure is printed even when an earlier target was
    // missed.
    met = Bench::report(QStringLiteral("csv_import_%1").arg(Bench::sizeName(rows)),
                        ourImport / shellImport, 1.5) &&
          met;
    // In units of 100 MB, so the limit of 1.0 means 100 MB: a growth of 50 MB reports 0.5.
    met = Bench::report(QStringLiteral("csv_export_memory_mb_per_100"),
                        above / (100.0 * 1024 * 1024), 1.0) &&
          met;
    return met ? 0 : 1;
}
