// A bounded load test: 20 clients, each a thread with its own connection through the program's
// own row source, make 500 random edits each on one server table of 200 rows. Every edit appends
// a token of its own to the name it read and saves only if the name is still what it read. At
// the end every saved token is in the table, exactly once, and every other edit was reported to
// its client as a conflict. Prints the saves' median and 99th-percentile times.
#include "PgServer.h"

#include "base/Error.h"
#include "engine/server/ServerSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int clients = 20;
constexpr int editsEach = 500;
constexpr int rows = 200;

const QStringList nineFields{"Customer Id", "Customer Name", "Contact details", "Addr1", "Addr2",
                             "Addr3",       "Addr4",         "Telephone",       "Fax"};

struct Outcome
{
    QStringList saved; // tokens saved
    int conflicts = 0; // edits reported as conflicts
    int failures = 0;  // edits that failed otherwise
    std::vector<double> saveMs;
    QString firstFailure;
};

Outcome runClient(const QString& conninfo, int client)
{
    Outcome outcome;
    try {
        Engine::Server::ServerSource source(
            {QStringLiteral("Customers"), conninfo, QStringLiteral("public.customers")},
            nineFields);
        std::mt19937 random(static_cast<unsigned>(client * 7919 + 1));
        std::uniform_int_distribution<qsizetype> pick(0, source.count() - 1);
        for (int edit = 0; edit < editsEach; ++edit) {
            const qsizetype position = pick(random);
            const QString token = QStringLiteral("[%1.%2]").arg(client).arg(edit);
            try {
                const QVariant read = source.fetch(position, 1).front().at(1);
                QElapsedTimer timer;
                timer.start();
                const auto checked =
                    source.update(position, {{1, read.toString() + token}}, {{1, read}});
                outcome.saveMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                if (checked.outcome == Engine::RowSource::Saved::Outcome::Saved) {
                    outcome.saved.append(token);
                } else {
                    ++outcome.conflicts;
                }
            } catch (const VelError::Error& e) {
                ++outcome.failures;
                if (outcome.firstFailure.isEmpty()) {
                    outcome.firstFailure = e.description();
                }
            }
        }
    } catch (const VelError::Error& e) {
        outcome.failures = editsEach;
        outcome.firstFailure = e.description();
    }
    return outcome;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[at];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PgServer server;
    if (!server.running()) {
        std::fprintf(stderr, "no server: %s\n", qPrintable(server.error()));
        return 2;
    }
    server.makeCustomers(QStringLiteral("public.customers"));
    server.exec(QStringLiteral("INSERT INTO public.customers (\"Customer Name\") SELECT 'Row ' || "
                               "i FROM generate_series(1, %1) AS i")
                    .arg(rows));
    // Enough connections for every client and the checks.
    std::vector<Outcome> outcomes(clients);
    std::vector<std::thread> threads;
    QElapsedTimer wall;
    wall.start();
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back(
            [&, client] { outcomes[client] = runClient(server.conninfo(), client); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double seconds = static_cast<double>(wall.elapsed()) / 1e3;

    // Every saved token is in the table exactly once; no token of a conflict is.
    const QString all = server
                            .query(QStringLiteral("SELECT string_agg(\"Customer Name\", '') FROM "
                                                  "public.customers"))
                            .value(0);
    int saved = 0;
    int conflicts = 0;
    int failures = 0;
    int missing = 0;
    std::vector<double> times;
    for (int client = 0; client < clients; ++client) {
        const Outcome& outcome = outcomes[client];
        saved += static_cast<int>(outcome.saved.size());
        conflicts += outcome.conflicts;
        failures += outcome.failures;
        times.insert(times.end(), outcome.saveMs.begin(), outcome.saveMs.end());
        for (const QString& token : outcome.saved) {
            missing += all.count(token) == 1 ? 0 : 1;
        }
        if (!outcome.firstFailure.isEmpty()) {
            std::fprintf(stderr, "client %d: %s\n", client, qPrintable(outcome.firstFailure));
        }
    }
    const int tokensInTable = static_cast<int>(all.count(QLatin1Char('[')));
    std::printf("# %d clients x %d edits on %d rows in %.1f s: %d saved, %d conflicts, %d "
                "failed\n",
                clients, editsEach, rows, seconds, saved, conflicts, failures);
    std::printf("save_median_ms: %.3f\n", percentile(times, 0.5));
    std::printf("save_p99_ms: %.3f\n", percentile(times, 0.99));
    const bool sound = failures == 0 && missing == 0 && tokensInTable == saved &&
                       saved + conflicts == clients * editsEach;
    std::printf("every_edit_saved_or_reported: %s (%d saved tokens missing, %d tokens in the "
                "table)\n",
                sound ? "yes" : "no", missing, tokensInTable);
    return sound ? 0 : 1;
}
