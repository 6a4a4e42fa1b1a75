#pragma once

#include <QDateTime>

// The date type of the program's files and reports: days since 30 December 1899, the time of
// day as the fraction. Before 1899 the fraction still counts forward from midnight.
namespace OleDate {

double fromDateTime(const QDateTime& when);
QDateTime toDateTime(double value);

} // namespace OleDate
