#include "engine/rows/ChangeLog.h"

#include "engine/sqlite/Errors.h"
#include "engine/sqlite/Transaction.h"

#include <sqlite3.h>

namespace Engine {

namespace {

// Every entry's name starts so: it tells them from the engine's own counters.
const QString entryPrefix = QStringLiteral("HalvorenChanges ");
const QString triggerPrefix = QStringLiteral("HalvorenLog ");
// An empty table declared AUTOINCREMENT, which keeps sqlite_sequence in the file. The earlier
// log was a table of this name that the triggers wrote to, which another program could drop
// and so make every change of the table fail.
const QString logTable = QStringLiteral("HalvorenChanges");

QString literal(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

void bindText(const Statement& statement, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement.get(), index, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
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

QString ChangeLog::entryName(char kind) const
{
    // The kind first: no table's name can then make one table's entries look like another's.
    return entryPrefix + QLatin1Char(kind) + QLatin1Char(' ') + m_table;
}

bool ChangeLog::installed()
{
    // One trigger for each kind of change, all of them, or changes go unnoted, the table they
    // write to and the table that keeps it. Another program may put them in, or take them
    // away, at any time.
    const Statement parts = prepare(QStringLiteral(
        "SELECT count(*) FROM sqlite_schema WHERE (type = 'trigger' AND tbl_name = ?1 COLLATE "
        "NOCASE AND name IN (?2, ?3, ?4)) OR (type = 'table' AND name IN ('sqlite_sequence', "
        "?5))"));
    bindText(parts, 1, m_table);
    int index = 1;
    for (const char* kind : {"insert", "update", "delete"}) {
        bindText(parts, ++index, triggerPrefix + m_table + QLatin1Char(' ') + QLatin1String(kind));
    }
    bindText(parts, 5, logTable);
    const int rc = sqlite3_step(parts.get());
    if (rc != SQLITE_ROW) {
        raise(rc);
    }
    return sqlite3_column_int(parts.get(), 0) == 5;
}

bool ChangeLog::install()
{
    const QString table = quoteIdentifier(m_table);
    auto trigger = [&](const QString& kind) {
        return quoteIdentifier(triggerPrefix + m_table + QLatin1Char(' ') + kind);
    };
    auto note = [&](char kind, const char* key) {
        return QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (%1, %2.rowid);")
            .arg(literal(entryName(kind)), QLatin1String(key));
    };
    QString sql;
    // The earlier log goes, with the triggers of every table that wrote to it.
    {
        const Statement old = prepare(QStringLiteral(
            "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND substr(name, 1, 16) = "
            "'HalvorenChanges ' AND instr(sql, '\"HalvorenChanges\"') > 0"));
        while (sqlite3_step(old.get()) == SQLITE_ROW) {
            const QString name =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(old.get(), 0)));
            sql += QStringLiteral("DROP TRIGGER %1;").arg(quoteIdentifier(name));
        }
        const Statement earlier =
            prepare(QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = "
                                   "'HalvorenChanges' AND instr(sql, 'tbl TEXT NOT NULL, key "
                                   "INTEGER NOT NULL, kind TEXT NOT NULL') > 0"));
        if (sqlite3_step(earlier.get()) == SQLITE_ROW) {
            sql += QStringLiteral("DROP TABLE %1;").arg(quoteIdentifier(logTable));
        }
        // So do this table's triggers that dropped an entry with every entry they made.
        const Statement trimming =
            prepare(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'trigger' AND "
                                   "tbl_name = ?1 COLLATE NOCASE AND name IN (?2, ?3, ?4) AND "
                                   "instr(sql, 'DELETE FROM sqlite_sequence') > 0"));
        bindText(trimming, 1, m_table);
        int index = 1;
        for (const char* kind : {"insert", "update", "delete"}) {
            bindText(trimming, ++index,
                     triggerPrefix + m_table + QLatin1Char(' ') + QLatin1String(kind));
        }
        while (sqlite3_step(trimming.get()) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(trimming.get(), 0)));
            sql += QStringLiteral("DROP TRIGGER %1;").arg(quoteIdentifier(name));
        }
    }
    // The engine makes sqlite_sequence with the first table declared AUTOINCREMENT, and a
    // VACUUM keeps it only while there is one: this empty table is it.
    sql += QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (seq INTEGER PRIMARY KEY "
                          "AUTOINCREMENT);")
               .arg(quoteIdentifier(logTable));
    sql += QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON %4 BEGIN %5 END;"
                          "CREATE TRIGGER IF NOT EXISTS %2 AFTER UPDATE ON %4 BEGIN "
                          "INSERT INTO sqlite_sequence (name, seq) SELECT %8, old.rowid "
                          "WHERE old.rowid IS NOT new.rowid; %6 END;"
                          "CREATE TRIGGER IF NOT EXISTS %3 AFTER DELETE ON %4 BEGIN %7 END;")
               .arg(trigger(QStringLiteral("insert")), trigger(QStringLiteral("update")),
                    trigger(QStringLiteral("delete")), table, note('U', "new"), note('U', "new"),
                    note('D', "old"), literal(entryName('D')));
    // The entries that fell out of the kept range go a few hundred at a time, at a change
    // picked at random: dropping one with each entry made would cost every change of the
    // table a second statement. Only entries go, never the latest kept.
    const QString trim =
        QStringLiteral("DELETE FROM sqlite_sequence WHERE rowid <= (SELECT max(rowid) FROM "
                       "sqlite_sequence) - %1 AND substr(name, 1, %2) = %3;")
            .arg(kept)
            .arg(entryPrefix.size())
            .arg(literal(entryPrefix));
    for (const char* kind : {"insert", "update", "delete"}) {
        sql += QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3 WHEN (random() & "
                              "%4) = 0 BEGIN %5 END;")
                   .arg(trigger(QStringLiteral("trim ") + QLatin1String(kind)),
                        QString::fromLatin1(kind).toUpper(), table, QString::number(trimEvery - 1),
                        trim);
    }
    const QByteArray text = sql.toUtf8();
    // Part of the caller's transaction: there when it commits. All of it or nothing.
    Transaction step(m_db, Transaction::Kind::Savepoint, m_path);
    const bool made = sqlite3_exec(m_db, text.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (made) {
        step.commit();
    }
    return made;
}

bool ChangeLog::onlyTriggers()
{
    const Statement others = prepare(QStringLiteral(
        "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE "
        "NOCASE AND name NOT IN (?2, ?3, ?4, ?5, ?6, ?7)"));
    bindText(others, 1, m_table);
    int index = 1;
    for (const char* kind :
         {"insert", "update", "delete", "trim insert", "trim update", "trim delete"}) {
        bindText(others, ++index, triggerPrefix + m_table + QLatin1Char(' ') + QLatin1String(kind));
    }
    const int rc = sqlite3_step(others.get());
    if (rc != SQLITE_ROW) {
        raise(rc);
    }
    return sqlite3_column_int(others.get(), 0) == 0;
}

void ChangeLog::noteInserted(qint64 rows, const std::vector<qint64>& lastKeys)
{
    const Statement top = prepare(QStringLiteral("SELECT max(rowid) FROM sqlite_sequence"));
    int rc = sqlite3_step(top.get());
    if (rc != SQLITE_ROW) {
        raise(rc);
    }
    // The numbers the entries of the rows before the last ones would have taken are passed
    // over: a window that saw fewer than all of them reads every key again.
    qint64 number =
        sqlite3_column_int64(top.get(), 0) + rows - static_cast<qint64>(lastKeys.size());
    const Statement note = prepare(
        QStringLiteral("INSERT INTO sqlite_sequence (rowid, name, seq) VALUES (?1, ?2, ?3)"));
    bindText(note, 2, entryName('U'));
    for (const qint64 key : lastKeys) {
        sqlite3_bind_int64(note.get(), 1, ++number);
        sqlite3_bind_int64(note.get(), 3, key);
        if ((rc = sqlite3_step(note.get())) != SQLITE_DONE) {
            raise(rc);
        }
        sqlite3_reset(note.get());
    }
    const Statement trim = prepare(
        QStringLiteral("DELETE FROM sqlite_sequence WHERE rowid <= ?1 AND substr(name, 1, %1) = ?2")
            .arg(entryPrefix.size()));
    sqlite3_bind_int64(trim.get(), 1, number - kept);
    bindText(trim, 2, entryPrefix);
    if ((rc = sqlite3_step(trim.get())) != SQLITE_DONE) {
        raise(rc);
    }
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
    m_markNumber = 0;
    m_markName.clear();
    m_markValue = 0;
    Statement last(m_db, QStringLiteral("SELECT rowid, name, seq FROM sqlite_sequence ORDER BY "
                                        "rowid DESC LIMIT 1"));
    if (!last.ok()) {
        return 0; // no sqlite_sequence yet: no entry either
    }
    const int rc = last.step();
    if (rc == SQLITE_ROW) {
        m_markNumber = last.columnInt64(0);
        m_markName = last.columnText(1);
        m_markValue = last.columnInt64(2);
        return m_markNumber;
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
    // The latest entry seen must still read the same, else the table was emptied and filled
    // again. The engine's own counters change their values, not their names.
    if (since > 0 && since == m_markNumber) {
        const Statement mark =
            prepare(QStringLiteral("SELECT name, seq FROM sqlite_sequence WHERE rowid = ?1"));
        sqlite3_bind_int64(mark.get(), 1, since);
        if (sqlite3_step(mark.get()) != SQLITE_ROW) {
            return std::nullopt;
        }
        const QString name =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(mark.get(), 0)));
        if (name != m_markName ||
            (name.startsWith(entryPrefix) && sqlite3_column_int64(mark.get(), 1) != m_markValue)) {
            return std::nullopt;
        }
    }
    const Statement top = prepare(QStringLiteral("SELECT max(rowid) FROM sqlite_sequence"));
    int rc = sqlite3_step(top.get());
    if (rc != SQLITE_ROW) {
        raise(rc);
    }
    const qint64 last = sqlite3_column_int64(top.get(), 0);
    // Numbers behind the last one seen: made anew; too far behind: entries after since were
    // dropped to keep the log short.
    if (last < since || (last > since && since <= last - kept)) {
        return std::nullopt;
    }
    const Statement after =
        prepare(QStringLiteral("SELECT seq, name = ?3 FROM sqlite_sequence WHERE rowid > ?1 AND "
                               "name IN (?2, ?3) ORDER BY rowid"));
    sqlite3_bind_int64(after.get(), 1, since);
    bindText(after, 2, entryName('U'));
    bindText(after, 3, entryName('D'));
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
