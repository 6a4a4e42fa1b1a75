#pragma once

#include <QString>

struct sqlite3;

// Functions of the program that made a file, which its schema may call (in a rule or a computed
// column) and which this program does not have: a stand-in of the name computes nothing (NULL),
// so that the file's rows can be checked and copied as they were stored.
namespace Engine::StandIns {

// The function an engine message names as missing, or empty.
QString missingFunction(const QString& message);

// Makes a stand-in for the function on the connection.
void add(sqlite3* db, const QString& function);

} // namespace Engine::StandIns
