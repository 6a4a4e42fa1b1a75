/*
 * Makes a table from a list of fields and fills it from a callback, all within one write
 * transaction. The name is checked first, then the table is created, then one prepared INSERT runs
 * again for each row that next puts into a shared buffer. The commit comes last, so an exception
 * on the way skips it.
 */
#include "engine/NewTable.h"

#include "base/Error.h"
#include "engine/files/Engine.h"
#include "engine/rows/BulkBind.h"
#include "engine/sqlite/Errors.h"
#include "engine/sqlite/Statement.h"
#include "engine/sqlite/Transaction.h"

#include <QCoreApplication>
#include <QStringList>

#include <sqlite3.h>

namespace Engine {

qint64 createTable(const QString& path, const QString& table, const std::vector<NewField>& fields,
                   const RowSource::NextValues& next)
{
    const std::unique_ptr<Database> db = OpenDatabase(path);
    sqlite3* handle = db->handle();
    Transaction write(handle, Transaction::Kind::Immediate, path);
    // The check runs inside the immediate transaction, so no other program can take the name
    // between it and the CREATE TABLE.
    Statement taken = Statement::prepare(
        handle, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE"), path);
    taken.bindText(1, table.toUtf8());
    if (taken.stepRow(path)) {
        throw VelError::Error(VelError::Number::TableExists,
                              QCoreApplication::translate(
                                  "Engine", "The database %1 has a table or view named \"%2\" "
                                            "already; choose another name.")
                                  .arg(quotedPath(path), table));
    }
    QStringList definitions;
    QStringList names;
    QStringList marks;
    for (const NewField& field : fields) {
        // An empty type would leave a space after the name; trimmed drops it.
        definitions.append((quoteIdentifier(field.name) + QLatin1Char(' ') + field.type).trimmed());
        names.append(quoteIdentifier(field.name));
        marks.append(QStringLiteral("?"));
    }
    // Both texts go in through one arg call, so a %1 or %2 inside a table or field name stays as
    // it is.
    exec(handle,
         QStringLiteral("CREATE TABLE %1 (%2)")
             .arg(quoteIdentifier(table), definitions.join(QStringLiteral(", "))),
         path);
    Statement insert =
        Statement::prepare(handle,
                           QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(quoteIdentifier(table), names.join(QStringLiteral(", ")),
                                    marks.join(QStringLiteral(", "))),
                           path, Statement::Persistent);
    std::vector<RowSource::BulkValue> values(fields.size());
    qint64 added = 0;
    while (next(values)) {
        // A statement that has been stepped takes no new bindings until it is reset.
        insert.reset();
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int rc = bindBulk(insert.get(), static_cast<int>(i) + 1, values[i]);
            if (rc != SQLITE_OK) {
                raiseSqliteError(handle, rc, path);
            }
        }
        const int rc = insert.step();
        if (rc != SQLITE_DONE) {
            raiseSqliteError(handle, rc, path);
        }
        ++added;
    }
    write.commit();
    return added;
}

} // namespace Engine
