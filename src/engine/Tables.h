#pragma once

#include "engine/sqlite/Progress.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace Engine {

// What a data window can open in a database: its tables and views, and the names it links to
// tables on a server.
struct TableEntry
{
    enum class Kind
    {
        Table,
        View,
        Linked // a table on a server
    };
    QString name;
    Kind kind = Kind::Table;
    qint64 rows = -1;       // -1: not counted (yet)
    bool estimated = false; // rows is an estimate (the server's)
    // Where a server table is: the link's connection string and the table as it names it.
    QString connection;
    QString remoteTable;
};

// The tables and views of the database at path, and its server links, in name order; the
// program's own bookkeeping tables are left out. The rows of the engine's own files are not
// counted (a large table takes a while: countRows does it on a job); those of a file of the
// older format are, as listing has made its copy already: the conversion reports progress,
// which may stop it. Fails like OpenDatabase.
std::vector<TableEntry> listTables(const QString& path, const Progress& progress = {});

// The rows of each of tables of the database at path; -1 for one that is no longer there.
// checkpoint runs before each table (a job's cancel). Fails like OpenDatabase.
std::vector<qint64> countRows(const QString& path, const QStringList& tables,
                              const std::function<void()>& checkpoint = {});

// How the rows of a table are found again.
enum class RowKeys
{
    RowIds,     // by row id (an INTEGER PRIMARY KEY is one)
    PrimaryKey, // a table declared WITHOUT ROWID: by its primary key
    None        // a view
};

// How the rows of the table or view of the database at path are found again; RowIds when there
// is no such table (opening it then says what is wrong).
RowKeys rowKeys(const QString& path, const QString& table);

} // namespace Engine
