#pragma once

#include "engine/rows/RowSource.h"

#include <QString>

#include <vector>

namespace Engine {

// A field of a table to be made: its name and declared type ("INTEGER", "REAL", "TEXT", or
// empty for a field that keeps any value as it comes).
struct NewField
{
    QString name;
    QString type;
};

// Makes the table in the database file and adds the rows next hands over, one value per field
// in their order, in one transaction: the table with every row, or nothing at all when next or
// the engine raises. Refuses, naming it, a name a table or view of the file has already
// (letter case aside). Answers the rows added.
qint64 createTable(const QString& path, const QString& table, const std::vector<NewField>& fields,
                   const RowSource::NextValues& next);

} // namespace Engine
