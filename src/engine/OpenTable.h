#pragma once

#include "engine/rows/RowSource.h"
#include "engine/sqlite/Progress.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace Engine {

// The rows of a table for a data window: an updatable result set for the engine's own files, or
// the server table the file links the name to. fields empty: every field of the table, in its
// order. Other formats plug in here with row sources of their own.
// A file of the older format is converted on opening, reporting progress (which may stop it).
std::unique_ptr<RowSource> openTable(const QString& path, const QString& table,
                                     const QStringList& fields, const Progress& progress = {});

// Whether the file links table to a server table: its open waits on the network, so windows
// open it on a job.
bool linkedToServer(const QString& path, const QString& table);
// Every field of any table or view of the database: as openTable, and a view or a table
// without row ids by the position of its rows (OrderedRows).
std::unique_ptr<RowSource> openAnyTable(const QString& path, const QString& table,
                                        const Progress& progress = {});

} // namespace Engine
