// Repair of SQLite databases: a healthy file is left exactly as it is; a damaged one is salvaged
// table by table and row by row into a fresh database, which takes the file's place by an atomic
// rename while the damaged original is kept beside it.
#include "engine/Engine.h"

#include "base/Error.h"
#include "engine/HandlerProgress.h"
#include "engine/PageScan.h"
#include "engine/SafeFile.h"
#include "engine/Statement.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <limits>
#include <optional>

namespace Engine {

namespace SafeFile = Platform::SafeFile;
using VelError::Error;
namespace Number = VelError::Number;

namespace {

struct SchemaEntry
{
    QString type, name, table, sql;
};

QString errorText(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// "ok" when the check passed; the problems it found otherwise, or nothing when the check itself
// could not run to its end (which also means damage).
std::optional<QStringList> integrityProblems(sqlite3* db, const Progress& progress)
{
    QStringList problems;
    int rc = SQLITE_OK;
    {
        HandlerProgress handler(db, 200000, progress);
        Statement check(db, QStringLiteral("PRAGMA integrity_check"));
        rc = check.ok() ? check.step() : SQLITE_CORRUPT;
        while (rc == SQLITE_ROW) {
            problems << check.columnText(0);
            rc = check.step();
        }
        handler.rethrow();
    }
    if (rc != SQLITE_DONE) {
        return std::nullopt;
    }
    if (problems == QStringList{QStringLiteral("ok")}) {
        problems.clear();
    }
    return problems;
}

// Copies what can still be read of one table. Rows are read in row id order; where a damaged
// page stops the scan, the next readable row is sought past it, so one bad page costs only the
// rows it held.
class TableCopy
{
public:
    TableCopy(sqlite3* from, sqlite3* to, const QString& table, QStringList& lost)
        : m_from(from), m_to(to), m_table(table), m_lost(lost)
    {}

    void run()
    {
        const QString name = quoteIdentifier(m_table);
        QStringList columns;
        bool rowidAlias = false;
        {
            Statement info(m_to, QStringLiteral("PRAGMA table_xinfo(%1)").arg(name));
            int keys = 0;
            QString keyType;
            while (info.ok() && info.step() == SQLITE_ROW) {
                if (info.columnInt64(6) != 0) {
                    continue; // hidden or generated: not stored as written
                }
                columns << quoteIdentifier(info.columnText(1));
                if (info.columnInt64(5) > 0) {
                    ++keys;
                    keyType = info.columnText(2);
                }
            }
            rowidAlias =
                keys == 1 && keyType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        }
        if (columns.isEmpty()) {
            m_lost << QStringLiteral("%1: its columns could not be read.").arg(m_table);
            return;
        }
        Statement probe(m_from, QStringLiteral("SELECT rowid FROM %1 LIMIT 0").arg(name));
        m_hasRowid = probe.ok();
        QString insertColumns = columns.join(QLatin1Char(','));
        QString select = insertColumns;
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            marks << QStringLiteral("?");
        }
        if (m_hasRowid && !rowidAlias) {
            insertColumns += QStringLiteral(",rowid");
            marks << QStringLiteral("?");
        }
        m_insertSql = QStringLiteral("INSERT INTO main.%1 (%2) VALUES (%3)")
                          .arg(name, insertColumns, marks.join(QLatin1Char(',')));
        m_keepRowid = m_hasRowid && !rowidAlias;
        if (m_hasRowid) {
            m_selectSql = QStringLiteral("SELECT rowid, %2 FROM %1 NOT INDEXED WHERE rowid >= ? "
                                         "ORDER BY rowid")
                              .arg(name, select);
            m_seekSql =
                QStringLiteral("SELECT rowid FROM %1 NOT INDEXED WHERE rowid >= ? ORDER BY rowid "
                               "LIMIT 1")
                    .arg(name);
            copyByRowid();
        } else {
            m_selectSql = QStringLiteral("SELECT 0, %2 FROM %1").arg(name, select);
            copyInOrder();
        }
    }

private:
    enum class Seek
    {
        Found,
        End,
        Failed
    };

    Seek seek(qint64 from, qint64* found)
    {
        Statement stmt(m_from, m_seekSql);
        stmt.bindInt64(1, from);
        const int rc = stmt.ok() ? stmt.step() : SQLITE_CORRUPT;
        if (rc == SQLITE_ROW) {
            *found = stmt.columnInt64(0);
            // A damaged b-tree may answer with a row id below the one asked for: no answer.
            return *found >= from ? Seek::Found : Seek::Failed;
        }
        return rc == SQLITE_DONE ? Seek::End : Seek::Failed;
    }

    // Copies rows from the row id start on until the end or a read failure. Answers true at the
    // end of the table; *last is the last row id copied. A row id that does not rise (a damaged
    // b-tree handing rows out of order) counts as a read failure, so every row id is copied once
    // and the copy only ever moves forward.
    bool copyFrom(qint64 start, std::optional<qint64>* last)
    {
        Statement rows(m_from, m_selectSql);
        Statement insert(m_to, m_insertSql);
        if (!rows.ok() || !insert.ok()) {
            return false;
        }
        rows.bindInt64(1, start);
        const int count = rows.columnCount();
        int rc = SQLITE_ROW;
        while ((rc = rows.step()) == SQLITE_ROW) {
            const qint64 rowid = rows.columnInt64(0);
            if (m_hasRowid && (rowid < start || (*last && rowid <= **last))) {
                return false;
            }
            int index = 1;
            if (m_keepRowid) {
                insert.bindValue(count, rows.columnValue(0));
            }
            for (int c = 1; c < count; ++c, ++index) {
                insert.bindValue(index, rows.columnValue(c));
            }
            if (insert.step() == SQLITE_DONE) {
                ++m_copied;
            } else {
                ++m_rejected;
            }
            insert.reset();
            insert.clearBindings();
            *last = rowid;
        }
        return rc == SQLITE_DONE;
    }

    void copyByRowid()
    {
        constexpr qint64 lowest = std::numeric_limits<qint64>::min();
        constexpr qint64 highest = std::numeric_limits<qint64>::max();
        qint64 next = lowest;
        std::optional<qint64> last;
        while (!copyFrom(next, &last)) {
            // Reading stopped at a damaged page: find the first row id past it that can be read.
            const qint64 failedAt =
                last ? (*last == highest ? highest : *last + 1) : std::max<qint64>(next, 0);
            qint64 bad = failedAt;
            qint64 good = 0;
            qint64 found = 0;
            Seek result = Seek::Failed;
            for (qint64 gap = 1;; gap *= 2) {
                if (bad > highest - gap) {
                    result = seek(highest, &found);
                    good = highest;
                    break;
                }
                result = seek(bad + gap, &found);
                if (result != Seek::Failed) {
                    good = bad + gap;
                    break;
                }
                bad += gap;
                if (gap > highest / 2) {
                    gap = highest / 2;
                }
            }
            while (result != Seek::Failed && good - bad > 1) {
                const qint64 middle = bad + (good - bad) / 2;
                qint64 middleFound = 0;
                const Seek middleResult = seek(middle, &middleFound);
                if (middleResult == Seek::Failed) {
                    bad = middle;
                } else {
                    good = middle;
                    result = middleResult;
                    found = middleFound;
                }
            }
            // Every answer the seek accepts lies past the failure, so the copy moves forward.
            if (result != Seek::Found || found <= next) {
                lostRange(failedAt, std::nullopt);
                break;
            }
            lostRange(failedAt, found);
            next = found;
            last.reset();
        }
        reportRejected();
    }

    void copyInOrder()
    {
        std::optional<qint64> last;
        if (!copyFrom(0, &last)) {
            m_lost << QStringLiteral("%1: the rows after the first readable ones could not be "
                                     "read.")
                          .arg(m_table);
        }
        reportRejected();
    }

    void lostRange(qint64 from, std::optional<qint64> resume)
    {
        if (resume) {
            m_lost << QStringLiteral("%1: rows from row id %2 to %3 could not be read.")
                          .arg(m_table)
                          .arg(from)
                          .arg(*resume - 1);
        } else if (m_copied == 0) {
            m_lost << QStringLiteral("%1: no rows could be read.").arg(m_table);
        } else {
            m_lost << QStringLiteral("%1: rows from row id %2 on could not be read.")
                          .arg(m_table)
                          .arg(from);
        }
    }

    void reportRejected()
    {
        if (m_rejected > 0) {
            m_lost << QStringLiteral("%1: %2 rows were read but broke its rules and were left out.")
                          .arg(m_table)
                          .arg(m_rejected);
        }
    }

    sqlite3* m_from;
    sqlite3* m_to;
    QString m_table;
    QStringList& m_lost;
    QString m_insertSql, m_selectSql, m_seekSql;
    bool m_hasRowid = true;
    bool m_keepRowid = false;
    int m_rejected = 0;
    qint64 m_copied = 0;
};

// The counters of AUTOINCREMENT keys: copying the rows has set each to the highest key copied;
// a higher counter that can still be read is kept, so no key is ever handed out twice.
void keepKeyCounters(sqlite3* damaged, sqlite3* fresh)
{
    Statement counters(damaged, QStringLiteral("SELECT name, seq FROM sqlite_sequence"));
    Statement raise(fresh, QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?2) WHERE "
                                          "name = ?1"));
    Statement add(fresh, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?1, ?2 "
                                        "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE "
                                        "name = ?1) AND EXISTS (SELECT 1 FROM sqlite_schema "
                                        "WHERE type = 'table' AND name = ?1)"));
    if (!counters.ok() || !raise.ok() || !add.ok()) {
        return;
    }
    while (counters.step() == SQLITE_ROW) {
        for (Statement* stmt : {&raise, &add}) {
            stmt->bindValue(1, counters.columnValue(0));
            stmt->bindValue(2, counters.columnValue(1));
            stmt->step();
            stmt->reset();
        }
    }
}

// When not even the list of tables can be read: every row still found on the file's pages goes
// into one table, with the page it was found on.
QStringList salvagePages(sqlite3* fresh, const QString& path)
{
    const QList<PageScan::FoundRow> rows = PageScan::findRows(path);
    if (rows.isEmpty()) {
        throw Error(Number::DatabaseDamaged,
                    quotedPath(path) +
                        QStringLiteral(" is too badly damaged to be repaired: its list "
                                       "of tables cannot be read."));
    }
    qsizetype fields = 0;
    for (const PageScan::FoundRow& row : rows) {
        fields = std::max(fields, row.values.size());
    }
    QStringList columns{QStringLiteral("page INTEGER"), QStringLiteral("row_id INTEGER")};
    QStringList marks{QStringLiteral("?"), QStringLiteral("?")};
    for (qsizetype i = 1; i <= fields; ++i) {
        columns << QStringLiteral("c%1").arg(i);
        marks << QStringLiteral("?");
    }
    sqlite3_exec(fresh, "BEGIN", nullptr, nullptr, nullptr);
    if (sqlite3_exec(fresh,
                     QStringLiteral("CREATE TABLE lost_and_found (%1)")
                         .arg(columns.join(QLatin1Char(',')))
                         .toUtf8()
                         .constData(),
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        raiseSqliteError(fresh, sqlite3_errcode(fresh), path);
    }
    Statement insert(
        fresh,
        QStringLiteral("INSERT INTO lost_and_found VALUES (%1)").arg(marks.join(QLatin1Char(','))));
    for (const PageScan::FoundRow& row : rows) {
        insert.bindInt64(1, row.page);
        insert.bindInt64(2, row.rowid);
        int index = 3;
        for (const QVariant& value : row.values) {
            if (value.isNull()) {
                insert.bindNull(index);
            } else if (value.typeId() == QMetaType::LongLong) {
                insert.bindInt64(index, value.toLongLong());
            } else if (value.typeId() == QMetaType::Double) {
                insert.bindDouble(index, value.toDouble());
            } else if (value.typeId() == QMetaType::QString) {
                insert.bindText(index, value.toString().toUtf8());
            } else {
                insert.bindBlob(index, value.toByteArray());
            }
            ++index;
        }
        insert.step();
        insert.reset();
        insert.clearBindings();
    }
    if (sqlite3_exec(fresh, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        raiseSqliteError(fresh, sqlite3_errcode(fresh), path);
    }
    return {QStringLiteral("The list of tables could not be read. The %1 rows still found in the "
                           "file were put in the table lost_and_found, each with the page it was "
                           "found on; the names of the tables, their indexes and views are lost.")
                .arg(rows.size())};
}

// Rebuilds into fresh what can still be read of damaged. The list of what was lost.
QStringList salvage(sqlite3* damaged, sqlite3* fresh, const QString& path, const Progress& progress)
{
    QStringList lost;
    // Entries whose text the engine cannot parse must not stop the reading of the others.
    sqlite3_exec(damaged, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
    QList<SchemaEntry> schema;
    {
        Statement entries(damaged, QStringLiteral("SELECT type, name, tbl_name, sql FROM "
                                                  "sqlite_schema"));
        int rc = entries.ok() ? entries.step() : SQLITE_CORRUPT;
        while (rc == SQLITE_ROW) {
            schema.append({entries.columnText(0), entries.columnText(1), entries.columnText(2),
                           entries.columnText(3)});
            rc = entries.step();
        }
        if (rc != SQLITE_DONE) {
            if (schema.isEmpty()) {
                return salvagePages(fresh, path);
            }
            lost << QStringLiteral("Part of the list of tables could not be read.");
        }
    }
    for (const char* pragma : {"page_size", "user_version", "application_id", "auto_vacuum"}) {
        Statement read(damaged, QStringLiteral("PRAGMA %1").arg(QLatin1String(pragma)));
        if (read.ok() && read.step() == SQLITE_ROW) {
            sqlite3_exec(fresh,
                         QStringLiteral("PRAGMA %1=%2")
                             .arg(QLatin1String(pragma))
                             .arg(read.columnInt64(0))
                             .toUtf8()
                             .constData(),
                         nullptr, nullptr, nullptr);
        }
    }
    sqlite3_exec(fresh, "BEGIN", nullptr, nullptr, nullptr);
    // The engine writes each definition as one CREATE statement. Text that is anything else
    // comes from a damaged or hand-made file and is not run: it could commit, attach or write
    // files outside the fresh database.
    auto create = [&](const SchemaEntry& entry) {
        QString why;
        if (!entry.sql.startsWith(QLatin1String("CREATE "), Qt::CaseInsensitive)) {
            why = QStringLiteral("its text is not a definition");
        } else {
            Statement definition(fresh, entry.sql, Statement::SingleOnly);
            if (!definition.ok()) {
                why = definition.message();
            } else if (definition.step() != SQLITE_DONE) {
                why = errorText(fresh);
            }
        }
        if (!why.isEmpty()) {
            lost << QStringLiteral("The %1 %2 could not be rebuilt: %3.")
                        .arg(entry.type, entry.name, why);
            return false;
        }
        return true;
    };
    QList<SchemaEntry> tables;
    for (const SchemaEntry& entry : schema) {
        if (entry.type != QLatin1String("table") || entry.sql.isEmpty() ||
            entry.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) {
            continue;
        }
        if (entry.sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive)) {
            // Its module keeps the rows in tables of its own, which are copied as they are.
            lost << QStringLiteral("The virtual table %1 was not rebuilt.").arg(entry.name);
        } else if (create(entry)) {
            tables.append(entry);
        }
    }
    qsizetype done = 0;
    for (const SchemaEntry& table : tables) {
        TableCopy(damaged, fresh, table.name, lost).run();
        if (progress) {
            progress(static_cast<double>(++done) / static_cast<double>(tables.size() + 1));
        }
    }
    keepKeyCounters(damaged, fresh);
    // Indexes are built anew from the rows; views and triggers come last, so that no trigger
    // fires while rows are copied.
    for (const char* type : {"index", "view", "trigger"}) {
        for (const SchemaEntry& entry : schema) {
            if (entry.type == QLatin1String(type) && !entry.sql.isEmpty()) {
                create(entry);
            }
        }
    }
    if (sqlite3_exec(fresh, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        raiseSqliteError(fresh, sqlite3_errcode(fresh), path);
    }
    return lost;
}

QString damagedName(const QString& path)
{
    QString name = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n) {
        name = path + QStringLiteral(".damaged-%1").arg(n);
    }
    return name;
}

} // namespace

RepairReport RepairDatabase(const QString& path, const Progress& progress)
{
    // Sole use for the whole repair. A file whose list of tables cannot be read fails the
    // engine's open with "damaged" only after the lock was taken, so the lock alone is taken.
    std::unique_ptr<Database> open;
    PresenceLock lock;
    try {
        open = OpenDatabase(path, true);
    } catch (const Error& e) {
        if (e.number() != Number::DatabaseDamaged) {
            throw;
        }
        int error = 0;
        if (lock.acquire(path, true, &error) != PresenceLock::Result::Acquired) {
            throw Error(Number::OpenedExclusively,
                        quotedPath(path) +
                            QStringLiteral(" is in use by another window or program."));
        }
    }
    // Sole use from here: what a killed repair or compaction of the file left behind goes.
    SafeFile::removeLeftovers(SafeFile::realPath(path), {"compact", "convert", "repair"});
    Connection raw;
    sqlite3* damaged = open ? open->handle() : nullptr;
    if (damaged == nullptr) {
        raw = Connection::open(path, SQLITE_OPEN_READWRITE, path);
        damaged = raw.get();
    }

    const auto problems = integrityProblems(damaged, progress);
    if (problems && problems->isEmpty()) {
        if (progress) {
            progress(1.0);
        }
        return {};
    }

    const QString target = SafeFile::realPath(path);
    SafeFile::TempBeside temp(target, "repair", target);
    RepairReport report;
    report.wasHealthy = false;
    {
        Connection fresh = Connection::open(temp.path(), SQLITE_OPEN_READWRITE, path);
        fresh.tryExec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
        report.notRecovered = salvage(damaged, fresh.get(), path, progress);
        const auto freshProblems = integrityProblems(fresh.get(), {});
        if (!freshProblems || !freshProblems->isEmpty()) {
            throw Error(Number::DatabaseDamaged,
                        quotedPath(path) + QStringLiteral(" could not be repaired: the rebuilt "
                                                          "database did not pass the check."));
        }
    }
    // Nothing may stay connected to the damaged file while it is moved aside.
    if (open) {
        lock = open->CloseKeepingLock();
    }
    raw.close();
    SafeFile::flushFile(temp.path(), path);
    report.damagedCopy = damagedName(target);
    SafeFile::keepAs(target, report.damagedCopy);
    temp.renameInto(target, SafeFile::Replace::Always);
    if (progress) {
        progress(1.0);
    }
    return report;
}

} // namespace Engine
