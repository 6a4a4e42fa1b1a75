#pragma once

class QMdiArea;
class QString;

namespace ListSearch {

// The Edit command: shows the one list-search window in the frame's inner area, loading it the
// first time and bringing it forward afterwards. The window of a server table appears once its
// rows are open (on a job; the program stays live meanwhile).
void showListSearchWindow(QMdiArea& area);

// A window's rows are being opened on a job: it is not shown yet.
bool listSearchWindowOpening();

// Edit, Open Table: lets the user choose a table or view of the current database and shows
// it in a list-search window of its own, loading it the first time and bringing it forward
// afterwards. Several tables may be open at once. The tables of a file of the older format are
// read on a job (reading them converts the file), the choice offered once they are there.
void chooseTable(QMdiArea& area);

// What the status bar says once the user cancelled the conversion of a file of the older format
// that a window or Open Table was reading.
QString conversionCancelledText();

// Open Table's New Table from File: asks for a CSV file, shows its first rows and the kinds of
// values found, asks the new table's name, then makes the table with a field of that kind for
// each column and all the file's rows on a job (the table with every row, or nothing), and
// shows it in a list-search window.
void importNewTable(QMdiArea& area);

// Shows the list-search window over the table of the current database, as chooseTable does
// once the table is chosen. False when it could not be opened (the failure has been reported);
// a server table's window appears once its rows are open, or its failure is reported then.
bool showTableWindow(QMdiArea& area, const QString& table);

} // namespace ListSearch
