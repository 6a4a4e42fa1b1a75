#pragma once

#include <QString>

namespace Engine::Jet {

// A stored Jet date (days since 30 December 1899, the time of day as the fraction, which counts
// forward from midnight also for negative days) as "YYYY-MM-DD HH:MM:SS", rounded to the second
// and never past 9999-12-31 23:59:59. Empty for a value outside the years 100 to 9999.
QString dateText(double value);

} // namespace Engine::Jet
