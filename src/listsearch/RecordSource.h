#pragma once

#include "listsearch/GridModel.h"

#include <QList>
#include <QString>

namespace ListSearch {

// What a list-search window shows: the table (or view, or linked server table) of the current
// database that its data control reads, the grid's columns and the window's caption.
struct RecordSource
{
    QString table;
    QString caption;
    // The grid's columns in display order; empty: one visible column per field of the table,
    // in table order, made when the table is open.
    QList<GridModel::Column> columns;

    // The example: the table "Customers" with its nine fields, the id hidden.
    static RecordSource example();
    // Any table, every field shown.
    static RecordSource wholeTable(const QString& table);
    // The columns for every field of an open table, numbers aligned right.
    static QList<GridModel::Column> columnsFor(const DataSet& rows);

    bool isExample() const;
};

// A table's name as a caption or a list shows it: control characters as their visible
// pictures, an empty name in words.
QString shownTableName(const QString& table);

} // namespace ListSearch
