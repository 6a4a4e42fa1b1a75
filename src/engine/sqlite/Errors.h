#pragma once

#include <QString>

struct sqlite3;

// The engine's error texts: every failure is a VelError::Error whose text names the file and says
// what is wrong.
namespace Engine {

// How long a connection waits for another program's lock on the file before it gives up.
inline constexpr int busyWaitMs = 3000;

// A path as error texts name it: native separators, in single quotes.
QString quotedPath(const QString& path);

// An error text of the engine about a file, in the user's language: the text is marked with
// QT_TRANSLATE_NOOP("Engine", ...); %1 in it is the quoted path, %2 the detail where one is given.
QString fileMessage(const char* text, const QString& path, const QString& detail = QString());

// Quotes an identifier for SQL text: identifiers are never pasted in unquoted.
QString quoteIdentifier(const QString& name);

// Throws the engine's error for a failed call on db, naming the file.
[[noreturn]] void raiseSqliteError(sqlite3* db, int rc, const QString& path);

} // namespace Engine
