/*
 * Times work, watches for event loop stalls, summarises samples and reads memory figures from
 * /proc. Repeated measurements flow through medianOf and median into quantile, which does the
 * sorting. The two memory functions share one parser of the status text. No state is kept between
 * calls.
 */
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Bench {

double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double longestStall(const std::function<void()>& work, int interval)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(interval);
    // Each tick closes the gap since the one before. With ticks at 3, 5 and 40 ms and work ending
    // at 42, the gaps are 3, 2, 35 and 2, so the answer is 0.035 s.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start();
    QCoreApplication::processEvents();
    // Restarts the gap here, so events already pending before work are not charged to it.
    last = clock.elapsed();
    work();
    // Counts the stretch after the last tick; if work never returns to the loop, this is its whole
    // duration.
    longest = std::max(longest, clock.elapsed() - last);
    return static_cast<double>(longest) / 1e3;
}

bool waitUntil(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= milliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

double median(std::vector<double> values)
{
    return quantile(std::move(values), 0.5);
}

double quantile(std::vector<double> values, double q)
{
    // Without this, size() - 1 would wrap around, as the size is unsigned.
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Ten values at q 0.95 give 8.55, rounded to index 9, the largest.
    const auto at =
        static_cast<std::size_t>(std::lround(q * static_cast<double>(values.size() - 1)));
    return values[std::min(at, values.size() - 1)];
}

double medianOf(int runs, const std::function<double()>& measure)
{
    std::vector<double> values;
    for (int i = 0; i < runs; ++i) {
        values.push_back(measure());
    }
    return median(std::move(values));
}

namespace {

// A size in bytes from a "Vm...:" line of a process's status under /proc.
double statusBytes(const QString& process, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            // The kernel's kB is 1024 bytes: "VmRSS:  2000 kB" gives 2048000.
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() * 1024;
        }
    }
    return 0;
}

} // namespace

double residentBytes()
{
    return statusBytes(QStringLiteral("self"), "VmRSS:");
}

double peakResidentBytes(qint64 pid)
{
    return statusBytes(QString::number(pid), "VmHWM:");
}

bool report(const QString& name, double ratio, double target)
{
    std::printf("%s: %.4f (target <= %g)\n", qPrintable(name), ratio, target);
    std::fflush(stdout);
    return ratio <= target;
}

QString sizeName(long rows)
{
    // 1500000 is not a whole number of millions, so it becomes "1500k".
    return rows % 1000000 == 0 ? QStringLiteral("%1M").arg(rows / 1000000)
                               : QStringLiteral("%1k").arg(rows / 1000);
}

} // namespace Bench
