#include "engine/rows/ChangeLog.h"

#include "engine/sqlite/Errors.h"
#include "engine/sqlite/Transaction.h"

#include <sqlite3.h>

namespace Engine {

namespace {

const QString logTable = QStringLiteral("HalvorenChanges");

QString literal(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

ChangeLog::ChangeLog(sqlite3* db, QString table, QString path)
    : m_db(db), m_table(std::move(table)), m_path(std::move(path))
{}

ChangeLog::~ChangeLog() = default;

void ChangeLog::raise(int rc) const
{
    raiseSqliteError(m_db, rc, m_path);
}

Statement ChangeLog::prepare(const QString& sql) const
{
    return Statement::prepare(m_db, sql, m_path);
}

bool ChangeLog::installed()
{
    // The log table and one trigger for each kind of change: all of them, or changes go
    // unnoted. Another program may put them in, or take the table away, at any time.
    const Statement parts = prepare(QStringLiteral(
        "SELECT count(*) FROM sqlite_schema WHERE (type = 'trigger' AND tbl_name = ?1 COLLATE "
        "NOCASE AND name IN (?2, ?3, ?4)) OR (type = 'table' AND name = ?5)"));
    const QByteArray table = m_table.toUtf8();
    sqlite3_bind_text(parts.get(), 1, table.constData(), static_cast<int>(table.size()),
                      SQLITE_TRANSIENT);
    int index = 1;
    for (const char* kind : {"insert", "update", "delete"}) {
        const QByteArray name =
            (logTable + QLatin1Char(' ') + m_table + QLatin1Char(' ') + QLatin1String(kind))
                .toUtf8();
        sqlite3_bind_text(parts.get(), ++index, name.constData(), static_cast<int>(name.size()),
                          SQLITE_TRANSIENT);
    }
    const QByteArray log = logTable.toUtf8();
    sqlite3_bind_text(parts.get(), 5, log.constData(), static_cast<int>(log.size()),
                      SQLITE_TRANSIENT);
    const int rc = sqlite3_step(parts.get());
    if (rc != SQLITE_ROW) {
        raise(rc);
    }
    return sqlite3_column_int(parts.get(), 0) == 4;
}

bool ChangeLog::install()
{
    // The table is shared by every table's triggers; its numbers never go back.
    const QString log = quoteIdentifier(logTable);
    const QString table = quoteIdentifier(m_table);
    const QString name = literal(m_table);
    auto trigger = [&](const char* kind) {
        return quoteIdentifier(logTable + QLatin1Char(' ') + m_table + QLatin1Char(' ') +
                               QLatin1String(kind));
    };
    // Each entry drops the ones that fell out of the kept range.
    const QString trim =
        QStringLiteral("DELETE FROM %1 WHERE seq <= (SELECT max(seq) FROM %1) - %2;")
            .arg(log)
            .arg(kept);
    const QString sql =
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "tbl TEXT NOT NULL, key INTEGER NOT NULL, kind TEXT NOT NULL);"
                       "CREATE TRIGGER IF NOT EXISTS %4 AFTER INSERT ON %2 BEGIN "
                       "INSERT INTO %1 (tbl, key, kind) VALUES (%3, new.rowid, 'I'); %7 END;"
                       "CREATE TRIGGER IF NOT EXISTS %5 AFTER UPDATE ON %2 BEGIN "
                       "INSERT INTO %1 (tbl, key, kind) SELECT %3, old.rowid, 'D' "
                       "WHERE old.rowid IS NOT new.rowid; "
                       "INSERT INTO %1 (tbl, key, kind) VALUES (%3, new.rowid, "
                       "CASE WHEN old.rowid IS new.rowid THEN 'U' ELSE 'I' END); %7 END;"
                       "CREATE TRIGGER IF NOT EXISTS %6 AFTER DELETE ON %2 BEGIN "
                       "INSERT INTO %1 (tbl, key, kind) VALUES (%3, old.rowid, 'D'); %7 END;")
            .arg(log, table, name, trigger("insert"), trigger("update"), trigger("delete"), trim);
    const QByteArray text = sql.toUtf8();
    // Part of the caller's transaction: there when it commits. All of it or nothing: a table
    // that takes no triggers is left without a log table too.
    Transaction step(m_db, Transaction::Kind::Savepoint, m_path);
    const bool made = sqlite3_exec(m_db, text.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (made) {
        step.commit();
    }
    return made;
}

bool ChangeLog::othersCommitted()
{
    if (m_version.get() == nullptr) {
        m_version = prepare(QStringLiteral("PRAGMA data_version"));
    }
    const int rc = sqlite3_step(m_version.get());
    const qint64 version = rc == SQLITE_ROW ? sqlite3_column_int64(m_version.get(), 0) : -1;
    sqlite3_reset(m_version.get());
    if (rc != SQLITE_ROW) {
        return false; // busy for a moment: the next look tells
    }
    const bool changed = m_dataVersion >= 0 && version != m_dataVersion;
    m_dataVersion = version;
    return changed;
}

qint64 ChangeLog::latest()
{
    const Statement last = prepare(
        QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = %1").arg(literal(logTable)));
    const int rc = sqlite3_step(last.get());
    if (rc == SQLITE_ROW) {
        return sqlite3_column_int64(last.get(), 0);
    }
    if (rc != SQLITE_DONE) {
        raise(rc);
    }
    return 0;
}

std::optional<std::map<qint64, bool>> ChangeLog::changesAfter(qint64 since)
{
    if (!installed()) {
        return std::nullopt; // taken away by another program
    }
    const QString log = quoteIdentifier(logTable);
    // The entry right after since must still be there (or none was written yet).
    const Statement first = prepare(QStringLiteral("SELECT min(seq) FROM %1").arg(log));
    int rc = sqlite3_step(first.get());
    if (rc != SQLITE_ROW) {
        raise(rc);
    }
    const bool none = sqlite3_column_type(first.get(), 0) == SQLITE_NULL;
    const qint64 oldest = sqlite3_column_int64(first.get(), 0);
    // Numbers behind the last one seen: the log was made anew, and what came before is lost.
    const qint64 last = latest();
    if ((none && last > since) || (!none && oldest > since + 1) || last < since) {
        return std::nullopt;
    }
    const Statement after = prepare(
        QStringLiteral("SELECT key, kind = 'D' FROM %1 WHERE seq > ?1 AND tbl = ?2 ORDER BY seq")
            .arg(log));
    sqlite3_bind_int64(after.get(), 1, since);
    const QByteArray table = m_table.toUtf8();
    sqlite3_bind_text(after.get(), 2, table.constData(), static_cast<int>(table.size()),
                      SQLITE_TRANSIENT);
    std::map<qint64, bool> changes;
    while ((rc = sqlite3_step(after.get())) == SQLITE_ROW) {
        bool& deleted = changes[sqlite3_column_int64(after.get(), 0)];
        deleted = deleted || sqlite3_column_int(after.get(), 1) != 0;
    }
    if (rc != SQLITE_DONE) {
        raise(rc);
    }
    return changes;
}

} // namespace Engine
