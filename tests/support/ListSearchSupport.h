#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>

class DBGrid;
class fDbEdit;
class QWidget;

// What the list-search window's suites share.
namespace TestSupport {

// Keys as a keyboard delivers them, letters beyond Latin-1 included.
void typeInto(QWidget* widget, const QString& text);

// The list-search window a test opened; throws when it is not open (any more).
fDbEdit* openForm(const QPointer<fDbEdit>& form);

// Types into a cell of the grid as the user does: the first key starts the cell's editor.
void editCell(DBGrid& grid, int row, int column, const QString& text);

// Customers whose names make searching hard, in table order: (name, contact) pairs for
// makeCustomersDb.
const QList<QStringList>& awkwardCustomers();

// Searches in awkwardCustomers(), as a test's data table: the search column's item, the text
// typed into the search box, the row that becomes current.
void addSearchCases();

} // namespace TestSupport
