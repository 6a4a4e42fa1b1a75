#pragma once

#include <QString>

struct sqlite3;

namespace Engine {

// What earlier versions of this program left in a user's file to follow others' changes: triggers
// on a table that noted changed keys (named "HalvorenLog <table> <kind>", or, before those,
// "HalvorenChanges <table> <kind>"), their entries among the rows of sqlite_sequence, and the
// table HalvorenChanges. Another program's writes could fail because of them, so they go as soon
// as the file may be written; nothing else of the file is touched. A read-only file keeps them.
namespace EarlierLog {

// Whether the file holds any of them.
bool present(sqlite3* db, const QString& path);
// Removes them all, as one step of the caller's write transaction.
void remove(sqlite3* db, const QString& path);

} // namespace EarlierLog

} // namespace Engine
