/*
 * Finds and removes the triggers, table and counter entries of a change log in a user's file. Both
 * functions share one query over the schema and one condition on sqlite_sequence, so what is
 * looked for is also what is removed. Removal first gathers all its statements as text, then runs
 * them inside a savepoint.
 */
#include "engine/rows/EarlierLog.h"

#include "engine/sqlite/Errors.h"
#include "engine/sqlite/Statement.h"
#include "engine/sqlite/Transaction.h"

#include <sqlite3.h>

namespace Engine::EarlierLog {

namespace {

// Each kind of object by what only this program's made: the names it gave and what it wrote.
const char* const objects =
    "SELECT type, name FROM sqlite_schema WHERE (type = 'trigger' AND ((substr(name, 1, 12) = "
    "'HalvorenLog ' AND instr(sql, 'sqlite_sequence') > 0) OR (substr(name, 1, 16) = "
    "'HalvorenChanges ' AND instr(sql, '\"HalvorenChanges\"') > 0))) OR (type = 'table' AND name "
    "= 'HalvorenChanges' AND (instr(sql, '(seq INTEGER PRIMARY KEY AUTOINCREMENT)') > 0 OR "
    "instr(sql, 'tbl TEXT NOT NULL, key INTEGER NOT NULL, kind TEXT NOT NULL') > 0)) ORDER BY "
    "type = 'table'";
// The entries of the log among the engine's counters; no table's counter is named so.
const char* const entries = "FROM sqlite_sequence WHERE substr(name, 1, 16) = 'HalvorenChanges '";

// A statement naming sqlite_sequence does not even prepare in a file without that table, so
// callers ask here before they use the entries condition.
bool hasCounters(sqlite3* db, const QString& path)
{
    Statement counters = Statement::prepare(
        db, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE name = 'sqlite_sequence'"), path);
    return counters.stepRow(path);
}

} // namespace

bool present(sqlite3* db, const QString& path)
{
    Statement found = Statement::prepare(db, QString::fromLatin1(objects), path);
    if (found.stepRow(path)) {
        return true;
    }
    if (!hasCounters(db, path)) {
        return false;
    }
    // Entries can outlast the triggers and the table, as when another program dropped those, so
    // they are looked for on their own.
    Statement entry = Statement::prepare(
        db, QStringLiteral("SELECT 1 %1 LIMIT 1").arg(QLatin1String(entries)), path);
    return entry.stepRow(path);
}

void remove(sqlite3* db, const QString& path)
{
    QString sql;
    {
        // The triggers first: they name the table.
        Statement found = Statement::prepare(db, QString::fromLatin1(objects), path);
        // The drops are only collected here and run once this statement is gone, since the engine
        // refuses to drop a table while a read is still open on the connection. A row of type
        // trigger becomes DROP TRIGGER with the name quoted, as these names contain spaces.
        while (found.stepRow(path)) {
            sql += QStringLiteral("DROP %1 %2;")
                       .arg(found.columnText(0).toUpper(), quoteIdentifier(found.columnText(1)));
        }
    }
    if (hasCounters(db, path)) {
        sql += QStringLiteral("DELETE %1;").arg(QLatin1String(entries));
    }
    if (sql.isEmpty()) {
        return;
    }
    Transaction step(db, Transaction::Kind::Savepoint, path);
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_exec(db, text.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        raiseSqliteError(db, rc, path);
    }
    // Reached only when every statement ran; an error is raised before it, with the savepoint
    // uncommitted.
    step.commit();
}

} // namespace Engine::EarlierLog
