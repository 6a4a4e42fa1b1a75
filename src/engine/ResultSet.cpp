/*
 * Serves the rows of one table by position, for showing, searching and editing. The constructor
 * checks the table and its fields, prepares m_fetch and loads the rowids into m_keys in ascending
 * order. From then on a position is an index into m_keys, and fetch, update and remove turn it
 * into a rowid for their SQL. insert and remove change the table first and m_keys after it. Reads
 * of the whole table use read-only connections of their own when the database has a file. Failures
 * in step go to raiseChange, which words broken constraints through describeConstraint.
 */
#include "engine/ResultSet.h"

#include "base/Error.h"
#include "base/Parallel.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace Engine {

using VelError::Error;
namespace Number = VelError::Number;

namespace {

// Rows deleted per statement: well inside the engine's limit on bound parameters.
constexpr int deleteBatch = 500;
// Consecutive keys from which a delete names the range rather than each key.
constexpr std::size_t deleteRange = 16;

// A read-only connection for one thread's share of reading a whole table: without the engine's
// mutexes, which a connection used by one thread does not need, and with the file mapped into
// memory rather than read a page per call. Errors name shownPath, the file the user opened.
class ReadConnection
{
public:
    ReadConnection(const QString& file, const QString& shownPath)
        : m_db(Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, shownPath)),
          m_shownPath(shownPath)
    {
        // Extended codes tell the causes of a failure apart. A locked file is waited for up to
        // 2000 ms before the read fails as busy.
        sqlite3_extended_result_codes(m_db.get(), 1);
        sqlite3_busy_timeout(m_db.get(), 2000);
        // 16 GiB is a ceiling on the mapping, not memory set aside; a smaller file maps only its
        // own size.
        m_db.tryExec("PRAGMA mmap_size = 17179869184");
    }

    // Steps through sql with ?1 and ?2 bound to first and last, calling row for each row.
    void read(const QString& sql, qint64 first, qint64 last,
              const std::function<void(const Statement&)>& row) const
    {
        // row must take what it needs before it returns: the text and blobs of a column last only
        // until the next step.
        Statement stmt = Statement::prepare(m_db.get(), sql, m_shownPath);
        stmt.bindInt64(1, first);
        stmt.bindInt64(2, last);
        int rc = SQLITE_OK;
        while ((rc = stmt.step()) == SQLITE_ROW) {
            row(stmt);
        }
        if (rc != SQLITE_DONE) {
            raiseSqliteError(m_db.get(), sqlite3_extended_errcode(m_db.get()), m_shownPath);
        }
    }

private:
    Connection m_db;
    QString m_shownPath;
};

// [low, high] in parts of about equal width.
std::vector<std::pair<qint64, qint64>> splitRange(qint64 low, qint64 high, int parts)
{
    std::vector<std::pair<qint64, qint64>> ranges;
    // parts must be at least 1. The width is unsigned because high - low may not fit a qint64. For
    // 1 to 10 in 4 parts the span is 9 and the step 3, which gives 1-3, 4-6, 7-9 and 10-10. A
    // narrow span gives fewer ranges than parts: a single key gives one.
    const quint64 span = static_cast<quint64>(high) - static_cast<quint64>(low);
    const quint64 step = span / static_cast<quint64>(parts) + 1;
    for (quint64 from = 0; from <= span; from += step) {
        const quint64 to = std::min(span, from + step - 1);
        ranges.emplace_back(static_cast<qint64>(static_cast<quint64>(low) + from),
                            static_cast<qint64>(static_cast<quint64>(low) + to));
        if (to == span) {
            break;
        }
    }
    return ranges;
}

} // namespace

namespace {

// Goes by the type of the stored value, not by the declared type of the field: SQLite lets one
// column hold values of several types.
QVariant columnValue(const Statement& row, int column)
{
    switch (row.columnType(column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(row.columnInt64(column)));
    case SQLITE_FLOAT:
        return QVariant(row.columnDouble(column));
    case SQLITE_BLOB:
        return QVariant(row.columnBlob(column));
    case SQLITE_NULL:
        return QVariant();
    default:
        return QVariant(row.columnText(column));
    }
}

// The engine's own affinity rules, in their order.
RowSource::FieldKind kindOf(const QString& declared)
{
    using Kind = RowSource::FieldKind;
    const QString type = declared.toUpper();
    auto has = [&type](const char* part) { return type.contains(QLatin1String(part)); };
    // The order decides for names that match more than once: FLOATING POINT contains INT, so it is
    // Integer and not Real.
    if (has("INT")) {
        return Kind::Integer;
    }
    if (has("CHAR") || has("CLOB") || has("TEXT")) {
        return Kind::Text;
    }
    if (has("BLOB") || type.trimmed().isEmpty() || type.trimmed() == QLatin1String("ANY")) {
        return Kind::Untyped;
    }
    if (has("REAL") || has("FLOA") || has("DOUB")) {
        return Kind::Real;
    }
    // What matches nothing above ends here, such as DATE or DECIMAL(10,2).
    return Kind::Numeric;
}

} // namespace

ResultSet::ResultSet(const QString& path, const QString& table, const QStringList& fields)
    : m_db(OpenDatabase(path, false)), m_table(table), m_fields(fields)
{
    // Rows are read by key ranges and whole columns once; a small page cache serves that, and
    // keeps the window's memory independent of the table's size.
    sqlite3_exec(m_db->handle(), "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    // Comes before any SQL is built from the field names, so that a missing table or field is
    // reported by name. It also fills m_kinds, which the binding of edits depends on.
    checkTable();
    QStringList columns;
    for (const QString& field : m_fields) {
        columns.append(quoteIdentifier(field));
    }
    // The rowid is column 0, so field i is read from column i + 1; fetch relies on this.
    m_fetch = prepare(
        QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid")
            .arg(columns.join(QStringLiteral(", ")), quoteIdentifier(m_table)));
    loadKeys();
}

ResultSet::~ResultSet() = default;

void ResultSet::raise(int rc) const
{
    // This call must not return: step ends in raiseChange, which ends here, and has no value left
    // to give.
    raiseSqliteError(m_db->handle(), rc, m_db->path());
}

Statement ResultSet::prepare(const QString& sql) const
{
    return Statement::prepare(m_db->handle(), sql, m_db->path(), Statement::Persistent);
}

void ResultSet::bind(Statement& statement, int index, qint64 value) const
{
    const int rc = statement.bindInt64(index, value);
    if (rc != SQLITE_OK) {
        raise(rc);
    }
}

void ResultSet::bind(Statement& statement, int index, const QVariant& value, bool text) const
{
    // text tells whether the field is of kind Text. It matters only for an empty string, which
    // such a field keeps as an empty text and the other kinds store as null.
    int rc = SQLITE_OK;
    if (value.isNull()) {
        rc = statement.bindNull(index);
    } else {
        switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            rc = statement.bindInt64(index, value.toLongLong());
            break;
        case QMetaType::Double:
            rc = statement.bindDouble(index, value.toDouble());
            break;
        case QMetaType::QByteArray:
            rc = statement.bindBlob(index, value.toByteArray());
            break;
        default: {
            // Text typed into a number field is bound as text; the column's affinity turns "12"
            // into the integer 12 when it is stored.
            const QString string = value.toString();
            // An emptied cell of a number or date field holds no value.
            rc = string.isEmpty() && !text ? statement.bindNull(index)
                                           : statement.bindText(index, string.toUtf8());
            break;
        }
        }
    }
    if (rc != SQLITE_OK) {
        raise(rc);
    }
}

bool ResultSet::step(Statement& statement) const
{
    const int rc = statement.step();
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // The connection's code is read before rewind makes further calls on the statement. rewind
    // leaves a statement that is kept, such as m_fetch, ready for its next run even after a
    // failure.
    const int code = sqlite3_errcode(m_db->handle());
    rewind(statement);
    raiseChange(code != SQLITE_OK ? code : rc);
}

void ResultSet::rewind(Statement& statement)
{
    // Both calls are needed: reset ends the run so that new values can be bound, but it keeps the
    // old bindings, which clearBindings drops.
    statement.reset();
    statement.clearBindings();
}

void ResultSet::raiseChange(int rc) const
{
    // An extended code holds its primary code in the low byte: 2067, a broken UNIQUE constraint,
    // is 8 * 256 + 19, and 19 is SQLITE_CONSTRAINT.
    const int primary = rc & 0xFF;
    if (primary == SQLITE_CONSTRAINT) {
        throw Error(Number::ConstraintViolation,
                    describeConstraint(QString::fromUtf8(sqlite3_errmsg(m_db->handle())), m_table));
    }
    if (primary == SQLITE_MISMATCH) {
        throw Error(Number::ConstraintViolation,
                    QStringLiteral("A value does not fit the type of its field."));
    }
    raise(rc);
}

void ResultSet::checkTable()
{
    Statement info = prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?1)"));
    bind(info, 1, QVariant(m_table), true);
    QStringList names;
    QList<FieldKind> kinds;
    while (step(info)) {
        names.append(info.columnText(0));
        kinds.append(kindOf(info.columnText(1)));
    }
    if (names.isEmpty()) {
        throw Error(Number::TableNotFound, QStringLiteral("The database %1 has no table '%2'.")
                                               .arg(quotedPath(m_db->path()), m_table));
    }
    // A view's rows have no row ids, by which rows are kept in order and found again.
    Statement kind = prepare(QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'view' AND "
                                            "name = ?1 COLLATE NOCASE"));
    bind(kind, 1, QVariant(m_table), true);
    if (step(kind)) {
        throw Error(Number::TableNotFound,
                    QStringLiteral("'%1' of the database %2 is a view, not a table: its rows "
                                   "cannot be listed here.")
                        .arg(m_table, quotedPath(m_db->path())));
    }
    // Nor have the rows of a table declared without them.
    Statement shape = prepare(QStringLiteral("SELECT 1 FROM pragma_table_list WHERE schema = "
                                             "'main' AND wr = 1 AND name = ?1 COLLATE NOCASE"));
    bind(shape, 1, QVariant(m_table), true);
    if (step(shape)) {
        throw Error(Number::TableNotFound,
                    QStringLiteral("The table '%1' of the database %2 has no row ids (it is "
                                   "declared WITHOUT ROWID): its rows cannot be listed here.")
                        .arg(m_table, quotedPath(m_db->path())));
    }
    // Names are matched without regard to letter case, as the engine does. m_kinds gets one entry
    // for each entry of m_fields in the same order, so one index serves both.
    for (const QString& field : m_fields) {
        qsizetype found = -1;
        for (qsizetype i = 0; i < names.size() && found < 0; ++i) {
            if (names.at(i).compare(field, Qt::CaseInsensitive) == 0) {
                found = i;
            }
        }
        if (found < 0) {
            throw Error(Number::ItemNotFound,
                        QStringLiteral("The table '%1' of the database %2 has no field '%3'.")
                            .arg(m_table, quotedPath(m_db->path()), field));
        }
        m_kinds.push_back(kinds.at(found));
    }
}

QString ResultSet::fileName() const
{
    // The file the engine reads: for a file of the older format, its converted copy.
    const char* name = sqlite3_db_filename(m_db->handle(), "main");
    // An in-memory or temporary database gives an empty name. Callers take that to mean that no
    // second connection can read the same data.
    return name != nullptr ? QFile::decodeName(name) : QString();
}

void ResultSet::loadKeys()
{
    Statement bounds = prepare(
        QStringLiteral("SELECT min(rowid), max(rowid) FROM %1").arg(quoteIdentifier(m_table)));
    // min and max give one row even for an empty table, so it is the null that tells there are no
    // keys.
    if (!step(bounds) || bounds.columnType(0) == SQLITE_NULL) {
        return; // no rows
    }
    const qint64 low = bounds.columnInt64(0);
    const qint64 high = bounds.columnInt64(1);
    // Ends the query before the long read, so that its read transaction does not stay open
    // meanwhile.
    rewind(bounds);
    const QString file = fileName();
    // Without a file the keys can only be read over m_db, one after another.
    if (file.isEmpty()) {
        Statement keys = prepare(
            QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid").arg(quoteIdentifier(m_table)));
        while (step(keys)) {
            m_keys.append(keys.columnInt64(0));
        }
        return;
    }
    // Stretches of keys read at once, each on its own connection, then put end to end.
    const auto ranges = splitRange(low, high, Parallel::threads());
    // Sized before the threads start, with one element for each range: a thread appends only to
    // its own element, so no lock is needed.
    std::vector<KeyRuns> parts(ranges.size());
    const QString sql =
        QStringLiteral("SELECT rowid FROM %1 WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid")
            .arg(quoteIdentifier(m_table));
    Parallel::forEach(ranges.size(), Parallel::threads(), [&](std::size_t i) {
        // Made inside the task because a connection opened without mutexes must stay with one
        // thread.
        const ReadConnection reader(file, m_db->path());
        reader.read(sql, ranges[i].first, ranges[i].second,
                    [&](const Statement& row) { parts[i].append(row.columnInt64(0)); });
    });
    // The ranges ascend and do not overlap, so joining the parts in their order keeps m_keys
    // sorted. Finding a row's position and reading by key range both rest on that order.
    for (const KeyRuns& part : parts) {
        m_keys.append(part);
    }
}

std::vector<RowSource::Row> ResultSet::fetch(qsizetype first, qsizetype n)
{
    std::vector<Row> rows;
    if (n <= 0 || first < 0 || first >= m_keys.size()) {
        return rows;
    }
    // A request past the end is cut to the rows there are. From here on the result has exactly n
    // rows, whatever has happened to the table since the keys were loaded.
    n = std::min(n, m_keys.size() - first);
    rows.reserve(static_cast<std::size_t>(n));
    const int width = static_cast<int>(m_fields.size());
    rewind(m_fetch);
    // The keys ascend, so those of the positions wanted all lie between the first and the last of
    // them.
    bind(m_fetch, 1, m_keys.keyAt(first));
    bind(m_fetch, 2, m_keys.keyAt(first + n - 1));
    // Walks the rows found and the keys expected side by side. With keys 3, 5 and 8, if another
    // program has deleted 5 and added 6, the query gives 3, 6 and 8: 3 matches, 6 shows that 5 is
    // gone and adds an empty row, then 6 itself is passed over, and 8 matches. Three rows come
    // back, each at its own position.
    qsizetype position = first;
    qint64 expected = m_keys.keyAt(position);
    while (position < first + n && step(m_fetch)) {
        const qint64 key = m_fetch.columnInt64(0);
        // Rows that another program deleted show as empty; rows it added are not ours.
        while (position < first + n && expected < key) {
            rows.emplace_back(static_cast<std::size_t>(width));
            if (++position < first + n) {
                expected = m_keys.keyAt(position);
            }
        }
        if (position < first + n && key == expected) {
            Row row;
            row.reserve(static_cast<std::size_t>(width));
            for (int column = 0; column < width; ++column) {
                row.push_back(columnValue(m_fetch, column + 1));
            }
            rows.push_back(std::move(row));
            if (++position < first + n) {
                expected = m_keys.keyAt(position);
            }
        }
    }
    // When the last keys of the range are gone, no later row comes to reveal it, so the empty rows
    // for them are added here.
    while (position++ < first + n) {
        rows.emplace_back(static_cast<std::size_t>(width));
    }
    // The loop may stop before the query is done; this ends its read so that no read transaction
    // stays open between fetches.
    rewind(m_fetch);
    return rows;
}

std::vector<std::pair<qint64, qint64>> ResultSet::scanParts(int parts) const
{
    const qsizetype total = m_keys.size();
    if (total == 0) {
        return {};
    }
    // Without a file scanKeys falls back on m_db, a single connection, so the work is not divided.
    if (fileName().isEmpty()) {
        parts = 1;
    }
    std::vector<std::pair<qint64, qint64>> ranges;
    // Divides positions rather than key values, so the parts hold about equal numbers of rows even
    // where the keys have gaps. 10 rows in 4 parts give positions 0-1, 2-4, 5-6 and 7-9. With
    // fewer rows than parts some parts come out empty, with last below first, and are left out.
    for (qsizetype i = 0; i < parts; ++i) {
        const qsizetype first = total * i / parts;
        const qsizetype last = total * (i + 1) / parts - 1;
        if (last >= first) {
            ranges.emplace_back(m_keys.keyAt(first), m_keys.keyAt(last));
        }
    }
    return ranges;
}

void ResultSet::scanKeys(int field, qint64 first, qint64 last, const Visit& visit)
{
    // Reads the table as it is now, without a look at m_keys: within the range, rows that another
    // program has added are visited too, and deleted ones are not.
    const QString sql =
        QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid")
            .arg(quoteIdentifier(m_fields.at(field)), quoteIdentifier(m_table));
    auto row = [&](const Statement& stmt) {
        const qint64 key = stmt.columnInt64(0);
        switch (stmt.columnType(1)) {
        case SQLITE_NULL:
            // A null value reaches visit as a null pointer with length 0.
            visit(key, nullptr, 0);
            break;
        case SQLITE_FLOAT: {
            // The text a fetched row's value gives ("1", not the engine's "1.0"), so a search
            // matches what the window shows and what an edit stores.
            const QByteArray text = QVariant(stmt.columnDouble(1)).toString().toUtf8();
            // text lives only until the end of this case, so visit must copy whatever it wants to
            // keep.
            visit(key, text.constData(), static_cast<int>(text.size()));
            break;
        }
        default:
            visit(key, stmt.columnUtf8(1), stmt.columnBytes(1));
        }
    };
    const QString file = fileName();
    // A connection for each call lets several ranges be scanned on different threads at once,
    // leaving m_db alone.
    if (!file.isEmpty()) {
        ReadConnection(file, m_db->path()).read(sql, first, last, row);
        return;
    }
    Statement scan = prepare(sql);
    bind(scan, 1, first);
    bind(scan, 2, last);
    while (step(scan)) {
        row(scan);
    }
}

void ResultSet::update(qsizetype position, const Changes& changes)
{
    if (changes.empty()) {
        return;
    }
    QStringList sets;
    // The placeholders have no numbers, so the values must be bound in the order of changes, with
    // the rowid last.
    for (const auto& change : changes) {
        sets.append(quoteIdentifier(m_fields.at(change.first)) + QStringLiteral(" = ?"));
    }
    Statement statement =
        prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                    .arg(quoteIdentifier(m_table), sets.join(QStringLiteral(", "))));
    int index = 0;
    for (const auto& change : changes) {
        bind(statement, ++index, change.second, kind(change.first) == FieldKind::Text);
    }
    bind(statement, ++index, m_keys.keyAt(position));
    step(statement);
    // An UPDATE that finds no row is no error to the engine; only the count of changed rows shows
    // that the row is gone.
    if (sqlite3_changes(m_db->handle()) != 1) {
        throw Error(Number::ItemNotFound,
                    QStringLiteral("The row is no longer in the table; another program may have "
                                   "deleted it."));
    }
}

qsizetype ResultSet::insert(const Changes& values)
{
    QStringList names;
    QStringList marks;
    for (const auto& value : values) {
        names.append(quoteIdentifier(m_fields.at(value.first)));
        marks.append(QStringLiteral("?"));
    }
    // An empty list of fields is not valid in the VALUES form, so a row without values needs the
    // DEFAULT VALUES form. Fields that are not named take their defaults in either form.
    const QString sql =
        names.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(m_table))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoteIdentifier(m_table), names.join(QStringLiteral(", ")),
                       marks.join(QStringLiteral(", ")));
    Statement statement = prepare(sql);
    int index = 0;
    for (const auto& value : values) {
        bind(statement, ++index, value.second, kind(value.first) == FieldKind::Text);
    }
    step(statement);
    // The engine may have chosen the rowid itself, so it is asked for after the insert and then
    // placed in m_keys, which gives the new row's position.
    return m_keys.insert(sqlite3_last_insert_rowid(m_db->handle()));
}

void ResultSet::remove(const std::vector<qsizetype>& positions)
{
    if (positions.empty()) {
        return;
    }
    // The keys are looked up before anything is removed, since positions are only good for m_keys
    // as it stands now.
    std::vector<qint64> keys;
    keys.reserve(positions.size());
    for (const qsizetype position : positions) {
        keys.push_back(m_keys.keyAt(position));
    }
    removeKeys(keys);
    // Reached only once the delete is committed: when removeKeys throws, the rows are still in the
    // table and m_keys still lists them.
    m_keys.remove(positions);
}

void ResultSet::removeKeys(const std::vector<qint64>& keys)
{
    auto exec = [this](const char* sql) {
        return sqlite3_exec(m_db->handle(), sql, nullptr, nullptr, nullptr);
    };
    // IMMEDIATE takes the write lock at the start, so a file that another program is writing to
    // fails here, before any row is deleted. The connection must not be in a transaction already.
    int rc = exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) {
        raise(rc);
    }
    try {
        auto statementFor = [this](int n) {
            QStringList marks;
            for (int i = 0; i < n; ++i) {
                marks.append(QStringLiteral("?"));
            }
            return prepare(QStringLiteral("DELETE FROM %1 WHERE rowid IN (%2)")
                               .arg(quoteIdentifier(m_table), marks.join(QLatin1Char(','))));
        };
        // A stretch of consecutive keys goes as one range: no other row can lie inside it.
        Statement range;
        std::vector<qint64> single;
        // Splits the keys into stretches that rise by one. Keys 1 to 20, 30 and 31 give a stretch
        // of 20, deleted as one range, and a stretch of 2, which goes to single. Keys in no order
        // are still all deleted, only without the gain of ranges.
        for (std::size_t i = 0; i < keys.size();) {
            std::size_t end = i + 1;
            while (end < keys.size() && keys[end] == keys[end - 1] + 1) {
                ++end;
            }
            if (end - i >= deleteRange) {
                if (range.get() == nullptr) {
                    range = prepare(QStringLiteral("DELETE FROM %1 WHERE rowid BETWEEN ?1 AND ?2")
                                        .arg(quoteIdentifier(m_table)));
                }
                rewind(range);
                bind(range, 1, keys[i]);
                bind(range, 2, keys[end - 1]);
                step(range);
            } else {
                single.insert(single.end(), keys.begin() + static_cast<qsizetype>(i),
                              keys.begin() + static_cast<qsizetype>(end));
            }
            i = end;
        }
        Statement full;
        std::size_t done = 0;
        // 1200 single keys go as 500, 500 and 200: the full batches share one prepared statement,
        // and the shorter rest gets its own. Keys whose rows are already gone delete nothing and
        // raise no error, unlike in update.
        while (done < single.size()) {
            const int n =
                static_cast<int>(std::min<std::size_t>(deleteBatch, single.size() - done));
            // Declared outside the branch below because statement may point to it until the end of
            // this turn of the loop.
            Statement partial;
            Statement* statement = nullptr;
            if (n == deleteBatch) {
                if (full.get() == nullptr) {
                    full = statementFor(n);
                }
                statement = &full;
            } else {
                partial = statementFor(n);
                statement = &partial;
            }
            rewind(*statement);
            for (int i = 0; i < n; ++i) {
                bind(*statement, i + 1, single[done + static_cast<std::size_t>(i)]);
            }
            step(*statement);
            done += static_cast<std::size_t>(n);
        }
        // Inside the try, so that a commit that fails is rolled back as well.
        rc = exec("COMMIT");
        if (rc != SQLITE_OK) {
            raise(rc);
        }
    } catch (...) {
        // The result is ignored on purpose: after some errors the engine has already rolled back
        // and this fails harmlessly, and the caller should get the first error.
        exec("ROLLBACK");
        throw;
    }
}

std::unique_ptr<RowSource> openTable(const QString& path, const QString& table,
                                     const QStringList& fields)
{
    return std::make_unique<ResultSet>(path, table, fields);
}

QString describeConstraint(const QString& detail, const QString& table)
{
    // Turns the engine's list of fields into quoted names without the table: for the table Orders,
    // "Orders.Id, Orders.Line" becomes "Id", "Line", each in quotes.
    auto fieldsOf = [&](QString list) {
        QStringList names;
        for (QString name : list.split(QStringLiteral(", "))) {
            if (name.startsWith(table + QLatin1Char('.'))) {
                name = name.mid(table.size() + 1);
            }
            names.append(QLatin1Char('"') + name + QLatin1Char('"'));
        }
        return names.join(QStringLiteral(", "));
    };
    const QString notNull = QStringLiteral("NOT NULL constraint failed: ");
    const QString unique = QStringLiteral("UNIQUE constraint failed: ");
    const QString check = QStringLiteral("CHECK constraint failed: ");
    if (detail.startsWith(notNull)) {
        return QStringLiteral("The field %1 must have a value.")
            .arg(fieldsOf(detail.mid(notNull.size())));
    }
    if (detail.startsWith(unique)) {
        return QStringLiteral("The field %1 must be unique: another row already holds this value.")
            .arg(fieldsOf(detail.mid(unique.size())));
    }
    // What follows the prefix is the name of the rule or, if it has none, its expression, so it is
    // shown whole and not split into fields.
    if (detail.startsWith(check)) {
        return QStringLiteral("The row breaks the table's rule \"%1\".")
            .arg(detail.mid(check.size()));
    }
    const QString store = QStringLiteral("cannot store ");
    const QString column = QStringLiteral(" column ");
    if (detail.startsWith(store) && detail.contains(column)) {
        // "cannot store TEXT value in INTEGER column T.F"
        const qsizetype at = detail.lastIndexOf(column);
        const QString type = detail.section(QLatin1Char(' '), 5, 5);
        return QStringLiteral("The field %1 takes %2 values only.")
            .arg(fieldsOf(detail.mid(at + column.size())), type);
    }
    // Messages of other forms, such as those of foreign keys or triggers, are passed on in the
    // engine's own words.
    return QStringLiteral("The row breaks a rule of the table: %1.").arg(detail);
}

} // namespace Engine
