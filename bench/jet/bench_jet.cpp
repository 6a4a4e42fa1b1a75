// Converting nwind.mdb into SQLite against exporting all its tables to CSV with mdb-export, the
// baseline, on the same machine in the same run. Rounds alternate so that both see the same load;
// the medians are compared.
#include "BenchSupport.h"
#include "engine/jet/JetConvert.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Bench::median;

QString run(const QString& program, const QStringList& arguments, const QString& outputFile = {})
{
    QProcess process;
    if (!outputFile.isEmpty()) {
        process.setStandardOutputFile(outputFile);
    }
    process.start(program, arguments);
    process.waitForFinished(-1);
    return outputFile.isEmpty() ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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
    return 0;
}
