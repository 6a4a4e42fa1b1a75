/*
 * Copies one table of a database file to a server and puts a link in its place. The server table
 * is made, filled and counted in one server transaction; the file's table is then renamed to a
 * backup and the link added in a file transaction. The server commits first and the file second,
 * and if the file's commit fails the server table is dropped again. From its creation until both
 * commits are done, the server table carries a comment as a mark, by which a later run recognises
 * a move that was broken off.
 */
#include "engine/server/MoveToServer.h"

#include "base/Error.h"
#include "engine/files/Engine.h"
#include "engine/server/Connection.h"
#include "engine/server/CopyText.h"
#include "engine/server/Links.h"
#include "engine/server/ServerTable.h"
#include "engine/sqlite/Statement.h"
#include "engine/sqlite/Transaction.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

namespace Engine::Server {

using VelError::Error;
namespace Number = VelError::Number;

namespace {

// A field of the file's table with the type its server column gets. The order of the list is used
// for both the SELECT and the COPY, which is what lines values up with columns.
struct LocalColumn
{
    QString name;
    QString serverType;
    bool notNull = false;
    bool key = false;
};

Statement local(Database& db, const QString& sql)
{
    return Statement::prepare(db.handle(), sql, db.path());
}

// The server type for a declared type, by the file engine's own affinity rules.
QString serverType(const QString& declared)
{
    const QString type = declared.toUpper();
    // The order of the tests decides for names that match several: "FLOATING POINT" contains INT
    // and becomes bigint. "VARCHAR(20)" becomes text, and "DECIMAL(10,2)" falls through to text at
    // the end.
    if (type.contains(QLatin1String("INT"))) {
        return QStringLiteral("bigint");
    }
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT")) || type.isEmpty()) {
        return QStringLiteral("text");
    }
    if (type.contains(QLatin1String("BLOB"))) {
        return QStringLiteral("bytea");
    }
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
        type.contains(QLatin1String("DOUB"))) {
        return QStringLiteral("double precision");
    }
    // NUMERIC affinity holds numbers and texts alike; text keeps both.
    return QStringLiteral("text");
}

QList<LocalColumn> localColumns(Database& db, const QString& table)
{
    Statement info =
        local(db, QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)"));
    info.bindText(1, table.toUtf8());
    QList<LocalColumn> columns;
    int keys = 0;
    while (info.stepRow(db.path())) {
        LocalColumn column{info.columnText(0), serverType(info.columnText(1)),
                           info.columnInt64(2) != 0, info.columnInt64(3) != 0};
        keys += column.key ? 1 : 0;
        columns.append(column);
    }
    if (columns.isEmpty()) {
        throw Error(
            Number::TableNotFound,
            QCoreApplication::translate("Engine::Server", "The database %1 has no table '%2'.")
                .arg(quotedPath(db.path()), table));
    }
    // A key over two fields counts 2 and is refused, as is a table without a key or with a key
    // declared TEXT: the identity column made on the server must be of an integer type.
    bool usable = keys == 1;
    for (const LocalColumn& column : columns) {
        if (column.key && column.serverType != QLatin1String("bigint")) {
            usable = false;
        }
    }
    if (!usable) {
        throw Error(Number::ItemNotFound,
                    QCoreApplication::translate(
                        "Engine::Server",
                        "The table '%1' has no primary key of one whole-number field, "
                        "which a server table needs to keep its rows in order.")
                        .arg(table));
    }
    return columns;
}

// One value in COPY's text format.
void appendCopyValue(QByteArray& line, sqlite3_stmt* stmt, int column)
{
    // Goes by the type of the stored value, not of the column, since SQLite may hold a text in an
    // INTEGER column. A value the server type cannot take makes the server refuse the COPY, and
    // the move is undone.
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        // A text that reads \N is not mistaken for null: appendCopyText() doubles its backslash.
        line += "\\N";
        return;
    case SQLITE_INTEGER:
        line += QByteArray::number(static_cast<qlonglong>(sqlite3_column_int64(stmt, column)));
        return;
    case SQLITE_FLOAT:
        // 17 significant digits are enough to read back the same double.
        line += QByteArray::number(sqlite3_column_double(stmt, column), 'g', 17);
        return;
    case SQLITE_BLOB:
        // COPY takes off one level of escaping, so two backslashes are sent for the one that
        // bytea's hex form starts with: the bytes 01 FF go out as \\x01ff.
        line += "\\\\x";
        line += QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                           sqlite3_column_bytes(stmt, column))
                    .toHex();
        return;
    default:
        break;
    }
    appendCopyText(line,
                   QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                  sqlite3_column_bytes(stmt, column)));
}

QString backupName(Database& db, const QString& table)
{
    // Tries "Orders backup", then "Orders backup 2", "Orders backup 3" and so on. Any entry of the
    // schema blocks a name, an index or view too, letter case ignored.
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? table + QStringLiteral(" backup")
                                    : table + QStringLiteral(" backup %1").arg(n);
        Statement taken =
            local(db, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE"));
        taken.bindText(1, name.toUtf8());
        if (!taken.stepRow(db.path())) {
            return name;
        }
    }
}

qint64 rowCount(Database& db, const QString& table)
{
    Statement counted =
        local(db, QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(table)));
    counted.stepRow(db.path());
    return counted.columnInt64(0);
}

// The comment a server table carries while its move is not finished: which table of which file.
// Never translated: a later run in another language must recognise it.
QString markOf(const MoveRequest& request)
{
    // The absolute path makes the mark the same whatever folder the program runs in. If the file
    // is moved elsewhere the mark no longer matches, and its server table is then treated like any
    // other existing table.
    return QStringLiteral("Halvoren: the move of the table '%1' of %2 is not finished")
        .arg(request.localTable, QFileInfo(request.path).absoluteFilePath());
}

bool marked(Connection& server, const TableInfo& table, const MoveRequest& request)
{
    const Result comment = server.read(QStringLiteral("SELECT obj_description($1, 'pg_class')"),
                                       {QByteArray::number(table.oid)});
    // The description is null for a table without a comment, and PQgetvalue() would give an empty
    // string for it.
    return PQntuples(comment.get()) == 1 && !PQgetisnull(comment.get(), 0, 0) &&
           QString::fromUtf8(PQgetvalue(comment.get(), 0, 0)) == markOf(request);
}

// COMMENT ON takes no parameters, so its text has to stand in the SQL itself. PQescapeLiteral()
// adds the surrounding quotes and needs the connection to know the encoding.
QString literal(Connection& server, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const Memory<char> quoted(
        PQescapeLiteral(server.handle(), utf8.constData(), static_cast<size_t>(utf8.size())));
    if (!quoted) {
        server.raise(nullptr, QString());
    }
    return QString::fromUtf8(quoted.get());
}

} // namespace

// Only looks and changes nothing; moveTable() acts on the answer chosen in request.brokenOff.
bool brokenOffMove(Connection& server, const MoveRequest& request)
{
    const std::optional<TableInfo> existing = describeTable(server, request.remoteTable);
    // A move that reached the file's commit left a link: its server table is in use.
    return existing && marked(server, *existing, request) &&
           !Links::find(request.path, request.localTable);
}

// Both callbacks may be empty. An exception from either one before the server's commit rolls back
// both sides and reaches the caller.
MoveResult moveTable(const MoveRequest& request, const std::function<void(MoveStep)>& checkpoint,
                     const Progress& progress)
{
    auto step = [&checkpoint](MoveStep at) {
        if (checkpoint) {
            checkpoint(at);
        }
    };
    // Exclusive: nobody changes the rows while they are copied.
    const std::unique_ptr<Database> db = OpenDatabase(request.path, true);
    if (db->readOnly()) {
        throw Error(Number::ReadOnlyDatabase,
                    QCoreApplication::translate("Engine::Server",
                                                "%1 is read-only; its tables cannot be moved.")
                        .arg(quotedPath(request.path)));
    }
    const QList<LocalColumn> columns = localColumns(*db, request.localTable);
    // The file is held exclusively from here on, so the count stays true.
    const qint64 expected = rowCount(*db, request.localTable);

    // The file's own checks come before this, so a table that cannot be moved is refused without
    // contacting the server.
    step(MoveStep::Connect);
    Connection server(request.connection);
    const auto [schema, name] = splitName(server, request.remoteTable);
    // Schema and name are quoted one by one, so capitals or a dot inside either are kept as part
    // of the name.
    const QString target = server.quote(schema) + QLatin1Char('.') + server.quote(name);
    const std::optional<TableInfo> existing = describeTable(server, request.remoteTable);
    const bool brokenOff = existing && marked(server, *existing, request);
    if (brokenOff && request.brokenOff == BrokenOff::Refuse) {
        throw Error(
            Number::ServerCallFailed,
            QCoreApplication::translate("Engine::Server",
                                        "The server '%1' holds the table '%2.%3' of a move of '%4' "
                                        "that was broken off; move again to finish it or to remove "
                                        "the server copy.")
                .arg(server.shown(), schema, name, request.localTable));
    }
    // A table without the mark of this very move is not touched, whatever request.brokenOff says.
    if (existing && !brokenOff) {
        throw Error(Number::ServerCallFailed,
                    QCoreApplication::translate(
                        "Engine::Server",
                        "The server '%1' already has a table '%2.%3'; choose another "
                        "name.")
                        .arg(server.shown(), schema, name));
    }
    // PostgreSQL undoes CREATE and DROP TABLE with the transaction as well, so a failed second try
    // also brings back the marked copy it had dropped.
    server.begin();
    // Tells the handler below which way of undoing is left: a rollback before the commit, a DROP
    // TABLE after it.
    bool serverCommitted = false;
    std::optional<Transaction> localChange;
    MoveResult result;
    try {
        if (brokenOff) {
            // The copy of the broken-off move goes: it is made again below from the rows the
            // file holds now, or it is all that was asked.
            server.exec(QStringLiteral("DROP TABLE %1").arg(target));
            // Only the server copy was to go: the file is left as it is and no rows are counted in
            // the result.
            if (request.brokenOff == BrokenOff::Remove) {
                server.commit();
                result.removed = true;
                return result;
            }
        }
        step(MoveStep::CreateTable);
        QStringList definitions;
        QStringList names;
        QString key;
        for (const LocalColumn& column : columns) {
            QString definition = server.quote(column.name) + QLatin1Char(' ') + column.serverType;
            // BY DEFAULT lets an INSERT bring its own key. The sequence behind it is set after the
            // copy: with 41 as the largest key the next is 42, and in an empty table the first is
            // 1. PRIMARY KEY already implies NOT NULL.
            if (column.key) {
                definition += QStringLiteral(" GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
                key = column.name;
            } else if (column.notNull) {
                definition += QStringLiteral(" NOT NULL");
            }
            definitions.append(definition);
            names.append(server.quote(column.name));
        }
        server.exec(QStringLiteral("CREATE TABLE %1 (%2)")
                        .arg(target, definitions.join(QStringLiteral(", "))));
        // Set in the transaction that creates the table, so the table cannot be committed without
        // its mark.
        server.exec(QStringLiteral("COMMENT ON TABLE %1 IS %2")
                        .arg(target, literal(server, markOf(request))));

        step(MoveStep::CopyRows);
        QStringList localNames;
        for (const LocalColumn& column : columns) {
            localNames.append(quoteIdentifier(column.name));
        }
        Statement rows = local(*db, QStringLiteral("SELECT %1 FROM %2")
                                        .arg(localNames.join(QStringLiteral(", ")),
                                             quoteIdentifier(request.localTable)));
        // Sent with PQexec() because success here is PGRES_COPY_IN: from then on the connection
        // takes rows, and no other statement until the copy is ended.
        const Result copying(
            PQexec(server.handle(), QStringLiteral("COPY %1 (%2) FROM STDIN")
                                        .arg(target, names.join(QStringLiteral(", ")))
                                        .toUtf8()
                                        .constData()));
        if (PQresultStatus(copying.get()) != PGRES_COPY_IN) {
            server.raise(copying.get(),
                         QCoreApplication::translate("Engine::Server", "copying the rows"));
        }
        qint64 copied = 0;
        QByteArray line;
        bool sent = true;
        // Ends after the last row or at the first line that could not be sent. A row the server
        // rejects may show only in the result fetched after the end of the copy.
        while (sent && rows.stepRow(db->path())) {
            line.clear();
            for (int column = 0; column < columns.size(); ++column) {
                if (column > 0) {
                    line += '\t';
                }
                appendCopyValue(line, rows.get(), column);
            }
            line += '\n';
            sent = PQputCopyData(server.handle(), line.constData(),
                                 static_cast<int>(line.size())) == 1;
            ++copied;
            // expected cannot be 0 here, as a row has been read. With 5000 rows the reports are
            // 0.2048, 0.4096, 0.6144 and 0.8192, so the last one need not reach 1.
            if (progress && copied % 1024 == 0) {
                try {
                    progress(static_cast<double>(copied) / static_cast<double>(expected));
                } catch (...) {
                    // The connection is still in copy mode, where a rollback could not run: the
                    // copy is made to fail and its results are read to the end before the
                    // exception goes on.
                    PQputCopyEnd(server.handle(), "the copy was stopped");
                    while (const Result rest{PQgetResult(server.handle())}) {
                    }
                    throw;
                }
            }
        }
        // A null message ends the copy normally; with a text the server fails it, so a broken-off
        // copy cannot pass for a complete one.
        PQputCopyEnd(server.handle(), sent ? nullptr : "the copy was broken off");
        const Result copied_(PQgetResult(server.handle()));
        if (PQresultStatus(copied_.get()) != PGRES_COMMAND_OK) {
            server.raise(copied_.get(),
                         QCoreApplication::translate("Engine::Server", "copying the rows"));
        }
        // libpq accepts the next statement only after PQgetResult() has returned null.
        while (const Result rest{PQgetResult(server.handle())}) {
        }

        step(MoveStep::CheckCount);
        // Runs inside the transaction, so it sees the copied rows before they are committed. Both
        // the server's count and the number of rows read from the file must match.
        const Result counted = server.exec(QStringLiteral("SELECT count(*) FROM %1").arg(target));
        if (QByteArray(PQgetvalue(counted.get(), 0, 0)).toLongLong() != expected ||
            copied != expected) {
            throw Error(
                Number::ServerCallFailed,
                QCoreApplication::translate("Engine::Server",
                                            "The server holds a different number of rows than the "
                                            "table '%1' (%2); nothing was moved.")
                    .arg(request.localTable)
                    .arg(expected));
        }
        // New rows get keys after the copied ones.
        server.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence($1, $2), "
                                   "GREATEST(COALESCE(max(%1), 0), 1), max(%1) IS NOT NULL) "
                                   "FROM %2")
                        .arg(server.quote(key), target),
                    {target.toUtf8(), key.toUtf8()});

        step(MoveStep::RenameLocal);
        // Begun only now because the steps before it just read the file. The rename and the link
        // are committed together or not at all.
        localChange.emplace(db->handle(), Transaction::Kind::Immediate, db->path());
        result.rows = expected;
        result.backupTable = backupName(*db, request.localTable);
        // The rows stay in the file under the backup name, and the old name becomes free to stand
        // for the link.
        local(*db,
              QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                  .arg(quoteIdentifier(request.localTable), quoteIdentifier(result.backupTable)))
            .stepRow(db->path());

        step(MoveStep::AddLink);
        // The add() on the open database, so that the link belongs to localChange; the one that
        // takes a path would open the file a second time while it is held exclusively here.
        Links::add(*db, {request.localTable, request.connection, request.remoteTable});

        step(MoveStep::CommitServer);
        // The server goes first: if its commit fails, the file can still be rolled back. The other
        // way round, the file could hold a link to a table that was never made.
        server.commit();
        serverCommitted = true;

        step(MoveStep::CommitLocal);
        // If the program ends between the two commits, the file still has its table and the server
        // a marked copy, which brokenOffMove() recognises.
        localChange->commit();
    } catch (...) {
        // Gives up the rename and the link if they were not committed, so the file has its table
        // again before the server is dealt with.
        localChange.reset();
        if (!serverCommitted) {
            server.rollback();
        } else {
            // The file kept its table: take the new server table away again.
            try {
                // The transaction is over, so this takes effect at once by itself.
                server.exec(QStringLiteral("DROP TABLE %1").arg(target));
            } catch (const Error& dropped) {
                // Takes the place of the first error, because a table is now left on the server.
                // It still carries its mark, so a later move can replace or remove it.
                throw Error(dropped.number(),
                            QCoreApplication::translate(
                                "Engine::Server",
                                "The file was left as it was, but the new table "
                                "'%1.%2' on the server could not be removed again: %3")
                                .arg(schema, name, dropped.description()));
            }
        }
        throw;
    }
    // The move is done; a mark left behind (the server gone this moment) is never taken for a
    // broken-off move, as the file now holds the link.
    try {
        // Cleared only after both commits; any earlier, a move broken off between them would leave
        // a table that no later run could tell from a foreign one.
        step(MoveStep::ClearMark);
        server.exec(QStringLiteral("COMMENT ON TABLE %1 IS NULL").arg(target));
    } catch (const Error&) {
    }
    return result;
}

} // namespace Engine::Server
