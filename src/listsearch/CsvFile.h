#pragma once

#include "engine/rows/RowSource.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace Platform {
class JobControl;
}

// A table's rows to and from CSV files, as long work on a worker thread: each opens the table on
// a connection of its own and touches no window.
namespace ListSearch::CsvFile {

struct Export
{
    QString database;
    QString table;
    QStringList fields; // in the order of the file's columns; the header line names them
    QString target;
    char delimiter = ',';
    // Only the rows whose value in this field starts with searchText, as the search finds
    // them; -1: every row.
    int searchField = -1;
    QString searchText;
};

// Writes the rows under a temporary name beside the target, flushed, then renamed into place:
// the target is never half-written. No value is nothing between delimiters, an empty text "".
// Answers the rows written.
qint64 write(const Export& request, Platform::JobControl& control);

struct Import
{
    QString database;
    QString table;
    QStringList fields; // the table's fields the file may fill
    QString source;
    char delimiter = ',';
    // The file's columns go to fields by position, not by the header's names.
    bool byPosition = false;
};

// What a column's values look like in the first lines of a file.
enum class Found
{
    Nothing, // no values at all
    Whole,   // whole numbers only
    Number,  // numbers only
    Text
};

// What the first lines of a file hold, for the user to look at before the import.
struct Preview
{
    char delimiter = ',';
    QStringList header;
    std::vector<QStringList> rows; // the first ones after the header
    std::vector<Found> found;      // per column of the header, from every line read
    QStringList kinds;             // the same in words
};
// The header and first rows of the file, read with the delimiter given, or with the one the
// first line seems to use (0). Raises when the file cannot be read or is malformed there.
Preview preview(const QString& file, int rows, char delimiter = 0);

// The fields the file's columns go to, by header name or position; raises, naming the column,
// when one has no field.
std::vector<int> columnFields(const Import& request, const QStringList& header);

// Adds every row of the file in one unit of work: all of them, or none when a line is
// malformed or a value is of the wrong kind for its field (named with its line and field).
// Answers the rows added.
qint64 read(const Import& request, Platform::JobControl& control);

struct NewTable
{
    QString database;
    QString table; // the name the user gave it
    QString source;
    char delimiter = ',';
    // Per column of the file, in its order: the kind its field is made for.
    std::vector<Found> found;
};

// Makes a table of the database with a field for each of the file's columns, named by its
// header and typed by what was found in it (no values: a field of no type), and fills it with
// every row, in one unit of work: the table with all its rows, or no table at all. Raises,
// naming what is wrong, for a name in use, a header that names no field or one field twice,
// and as read does. Answers the rows added.
qint64 create(const NewTable& request, Platform::JobControl& control);

} // namespace ListSearch::CsvFile
