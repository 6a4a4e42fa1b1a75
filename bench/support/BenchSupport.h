#pragma once

#include <QString>

#include <functional>
#include <vector>

// What every benchmark measures with and how it says the result.
namespace Bench {

// The wall-clock time of work, in seconds.
double seconds(const std::function<void()>& work);

// The middle one of values (the upper middle for an even count).
double median(std::vector<double> values);

// The value at quantile q (0 to 1) of values: the nearest rank.
double quantile(std::vector<double> values, double q);

// The longest time, in seconds, that the event loop of this thread did not run while work ran
// (work runs the loop itself while it waits; a timer of interval ms tells each return to it).
double longestStall(const std::function<void()>& work, int interval = 1);

// Lets the event loop run as the program's own does, without sleeping between its passes, until
// done() answers true; false after the time limit. (QTest::qWaitFor sleeps 10 ms between passes,
// which a stall measured around it would count as the window's.)
bool waitUntil(const std::function<bool()>& done, int milliseconds);

// The median of runs measurements.
double medianOf(int runs, const std::function<double()>& measure);

// Resident memory of this process in bytes (Linux); 0 where it cannot be read.
double residentBytes();

// The high mark of another running process's resident memory in bytes; 0 where it cannot be read.
double peakResidentBytes(qint64 pid);

// Prints "name: ratio (target <= T)" and answers whether the target is met.
bool report(const QString& name, double ratio, double target);

// A row count as the figures name it: "1M", "10M", "100k".
QString sizeName(long rows);

} // namespace Bench
