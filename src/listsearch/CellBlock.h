#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A block of cells between the grid and other programs: tab-separated text as spreadsheets and
// text editors read and write it, and an HTML table for those that take formatted text.
namespace ListSearch::CellBlock {

// Rows of cell texts; an empty text for a cell without a value.
using Block = QList<QStringList>;

QString toTabSeparated(const Block& block);
QString toHtml(const Block& block);
// The rows of tab-separated text; the line end after the last row makes no row of its own.
// Raises the system's error for malformed quoting.
Block fromTabSeparated(const QString& text);

} // namespace ListSearch::CellBlock
