/*
 * Formats a day count as text by splitting it into whole days and seconds, then carrying and
 * clamping after rounding.
 */
#include "engine/jet/JetDate.h"

#include <QDate>

#include <cmath>

namespace Engine::Jet {

QString dateText(double value)
{
    // 1 January 100 and 31 December 9999, the range the format allows.
    constexpr double first = -657434.0;
    constexpr double last = 2958466.0;
    if (!std::isfinite(value) || value <= first - 1.0 || value >= last) {
        return {};
    }
    // Truncating toward zero keeps the time positive: -1.25 gives day -1 and 0.25 of a day, so
    // 1899-12-29 06:00:00.
    const double whole = std::trunc(value);
    qint64 seconds = std::llround(std::fabs(value - whole) * 86400.0);
    qint64 days = static_cast<qint64>(whole);
    // Rounding can reach 86400, which would print as 24:00:00.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
    }
    QDate date = QDate(1899, 12, 30).addDays(days);
    if (date > QDate(9999, 12, 31)) {
        date = QDate(9999, 12, 31);
        seconds = 86399;
    }
    if (!date.isValid() || date.year() < 100) {
        return {};
    }
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(), date.day(),
                             static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                             static_cast<int>(seconds % 60));
}

} // namespace Engine::Jet
