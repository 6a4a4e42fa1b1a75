#include "base/OleDate.h"

#include <cmath>

namespace OleDate {

namespace {
const QDate epoch(1899, 12, 30);
constexpr double msPerDay = 86400000.0;
} // namespace

double fromDateTime(const QDateTime& when)
{
    if (!when.isValid()) {
        return 0.0;
    }
    const auto days = static_cast<double>(epoch.daysTo(when.date()));
    const double fraction = when.time().msecsSinceStartOfDay() / msPerDay;
    // Negative dates keep the time as a positive fraction: -1.25 is 29 Dec 1899, 06:00.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime toDateTime(double value)
{
    const double whole = std::trunc(value);
    const double fraction = std::fabs(value - whole);
    QDate date = epoch.addDays(static_cast<qint64>(whole));
    auto ms = static_cast<int>(std::llround(fraction * msPerDay));
    if (ms >= static_cast<int>(msPerDay)) {
        // Rounded up to the next midnight.
        date = date.addDays(1);
        ms = 0;
    }
    // The time of day is a wall-clock time: built directly, so a change to or from summer time
    // on that day does not shift it.
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms));
}

} // namespace OleDate
