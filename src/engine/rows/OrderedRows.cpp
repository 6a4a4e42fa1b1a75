/*
 * Serves the rows of an SQLite table or view by position, read with LIMIT and OFFSET in primary
 * key order where that key is shown, and writes changes back. The keys in its steps and scans are
 * the positions themselves; the primary key, whose fields m_key lists, serves to find a row again.
 * update and remove look that key up at a position and then work by it. They and insert write in
 * an immediate transaction and add a Delta to m_steps after the commit. m_count is counted by
 * recount and kept up by insert and remove in between.
 */
#include "engine/rows/OrderedRows.h"

#include "base/Error.h"
#include "engine/rows/ResultSet.h"
#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Errors.h"
#include "engine/sqlite/Statement.h"
#include "engine/sqlite/Transaction.h"

#include <QCoreApplication>

#include <sqlite3.h>

namespace Engine {

using VelError::Error;
namespace Number = VelError::Number;

namespace {

// Goes by the storage class SQLite reports for this one value, not by the column's declared type,
// so that sameStored can tell an integer from a real or a text.
QVariant valueOf(const Statement& statement, int column)
{
    switch (statement.columnType(column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(statement.columnInt64(column)));
    case SQLITE_FLOAT:
        return QVariant(statement.columnDouble(column));
    case SQLITE_BLOB:
        return QVariant(statement.columnBlob(column));
    case SQLITE_NULL:
        return QVariant();
    default:
        return QVariant(statement.columnText(column));
    }
}

// Binds by the variant's own type, so a value read by valueOf goes back in the same storage class.
// Types without a case of their own, such as dates, are bound as their text.
int bind(Statement& statement, int index, const QVariant& value)
{
    if (value.isNull()) {
        return statement.bindNull(index);
    }
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return statement.bindInt64(index, value.toLongLong());
    case QMetaType::Double:
        return statement.bindDouble(index, value.toDouble());
    case QMetaType::QByteArray:
        return statement.bindBlob(index, value.toByteArray());
    default:
        return statement.bindText(index, value.toString().toUtf8());
    }
}

// A rule of the table the change broke, in the user's words; any other failure as the engine
// reports it.
[[noreturn]] void raiseChange(sqlite3* db, int rc, const QString& path, const QString& table)
{
    // The low byte holds SQLite's primary code whichever extended code comes: for a broken UNIQUE
    // rule, 2067 & 0xFF = 19, which is SQLITE_CONSTRAINT.
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) {
        throw Error(Number::ConstraintViolation,
                    describeConstraint(QString::fromUtf8(sqlite3_errmsg(db)), table));
    }
    raiseSqliteError(db, rc, path);
}

// Types are compared too, since QVariant's == alone would take the integer 1 and the real 1.0 as
// equal. Values held against a stored row must therefore have the types valueOf gives: an Int 1
// differs from a stored 1, which comes as LongLong.
bool sameStored(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull()) {
        return a.isNull() && b.isNull();
    }
    return a.typeId() == b.typeId() && a == b;
}

} // namespace

OrderedRows::OrderedRows(const QString& path, const QString& table, const QStringList& fields)
    : m_db(OpenDatabase(path, false)), m_table(table), m_fields(fields)
{
    Statement info = Statement::prepare(
        m_db->handle(), QStringLiteral("SELECT name, pk FROM pragma_table_info(?1)"), m_db->path());
    info.bindText(1, table.toUtf8());
    QStringList names;
    QList<int> keyRank;
    while (info.step() == SQLITE_ROW) {
        names.append(info.columnText(0));
        keyRank.append(static_cast<int>(info.columnInt64(1)));
    }
    if (names.isEmpty()) {
        throw Error(Number::TableNotFound,
                    QCoreApplication::translate("Engine", "The database %1 has no table '%2'.")
                        .arg(quotedPath(m_db->path()), table));
    }
    if (m_fields.isEmpty()) {
        m_fields = names;
    }
    QList<int> columnOf;
    for (const QString& field : m_fields) {
        const auto found = std::find_if(names.cbegin(), names.cend(), [&](const QString& name) {
            return name.compare(field, Qt::CaseInsensitive) == 0;
        });
        if (found == names.cend()) {
            throw Error(Number::ItemNotFound,
                        QCoreApplication::translate(
                            "Engine", "The table '%1' of the database %2 has no field '%3'.")
                            .arg(table, quotedPath(m_db->path()), field));
        }
        columnOf.append(static_cast<int>(found - names.cbegin()));
    }
    // The key's fields in the key's own order; a view's columns carry no rank. Every field of
    // the key must be shown, or a row could not be found again.
    QStringList order;
    // pk counts from 1 within the key and is 0 outside it. For columns a, b, c with the key (c,
    // a), keyRank is 2, 0, 1; with only a and c shown, m_key becomes 1, 0 and the order c, a. Were
    // c not shown, both would be emptied, and the rows would be read without ORDER BY.
    for (int rank = 1;; ++rank) {
        const qsizetype column = keyRank.indexOf(rank);
        if (column < 0) {
            break;
        }
        const qsizetype field = columnOf.indexOf(static_cast<int>(column));
        if (field < 0) {
            m_key.clear();
            order.clear();
            break;
        }
        m_key.append(static_cast<int>(field));
        order.append(quoteIdentifier(m_fields.at(field)));
    }
    if (!order.isEmpty()) {
        m_order = QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    }
    // The version is read before the rows are counted, here as in refresh: a commit by others in
    // between then shows in othersCommitted instead of being missed.
    m_version = dataVersion();
    recount();
}

OrderedRows::~OrderedRows() = default;

QString OrderedRows::readOnlyReason() const
{
    if (m_key.isEmpty()) {
        return QCoreApplication::translate(
                   "Engine", "'%1' has no key by which its rows can be found again: they can be "
                             "searched, but not changed, added or deleted.")
            .arg(m_table);
    }
    return {};
}

// SQLite gives another number here once another connection has committed a change, but not after
// commits made through m_db, so this source's own writes do not look like those of others.
qint64 OrderedRows::dataVersion() const
{
    Statement version =
        Statement::prepare(m_db->handle(), QStringLiteral("PRAGMA data_version"), m_db->path());
    return version.step() == SQLITE_ROW ? version.columnInt64(0) : -1;
}

void OrderedRows::recount()
{
    Statement count = Statement::prepare(
        m_db->handle(), QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(m_table)),
        m_db->path());
    const int rc = count.step();
    if (rc != SQLITE_ROW) {
        raiseSqliteError(m_db->handle(), rc, m_db->path());
    }
    m_count = static_cast<qsizetype>(count.columnInt64(0));
}

// Gives fewer than n rows when the end comes first and none past it; update and remove take an
// empty answer for a row that is gone. first counts in m_order, so whatever reads by position has
// to use that same order.
std::vector<RowSource::Row> OrderedRows::fetch(qsizetype first, qsizetype n)
{
    QStringList columns;
    for (const QString& field : m_fields) {
        columns.append(quoteIdentifier(field));
    }
    Statement select = Statement::prepare(
        m_db->handle(),
        QStringLiteral("SELECT %1 FROM %2%3 LIMIT ?1 OFFSET ?2")
            .arg(columns.join(QStringLiteral(", ")), quoteIdentifier(m_table), m_order),
        m_db->path());
    select.bindInt64(1, n);
    select.bindInt64(2, first);
    std::vector<Row> rows;
    int rc = SQLITE_OK;
    while ((rc = select.step()) == SQLITE_ROW) {
        Row row;
        row.reserve(static_cast<std::size_t>(m_fields.size()));
        for (int column = 0; column < m_fields.size(); ++column) {
            row.push_back(valueOf(select, column));
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        raiseSqliteError(m_db->handle(), rc, m_db->path());
    }
    return rows;
}

// Visits one field's values at the positions first to last, both included: 100 and 199 give LIMIT
// 100 OFFSET 100. The select sorts by m_order as fetch does, so the key counted up here names the
// row fetch gives at that position, as long as nothing is committed in between.
void OrderedRows::scanKeys(int field, qint64 first, qint64 last, const Visit& visit)
{
    // May run on another thread while this source is in use: it touches only its own connection.
    const Connection reader =
        Connection::open(m_db->path(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, m_db->path());
    sqlite3_busy_timeout(reader.get(), busyWaitMs);
    Statement scan = Statement::prepare(
        reader.get(),
        QStringLiteral("SELECT %1 FROM %2%3 LIMIT ?1 OFFSET ?2")
            .arg(quoteIdentifier(m_fields.at(field)), quoteIdentifier(m_table), m_order),
        m_db->path());
    scan.bindInt64(1, last - first + 1);
    scan.bindInt64(2, first);
    qint64 key = first;
    int rc = SQLITE_OK;
    while ((rc = scan.step()) == SQLITE_ROW) {
        switch (scan.columnType(0)) {
        case SQLITE_NULL:
            visit(key, nullptr, 0);
            break;
        case SQLITE_FLOAT: {
            // As a fetched row's value shows it, so a search matches what the window shows.
            const QByteArray text = QVariant(scan.columnDouble(0)).toString().toUtf8();
            visit(key, text.constData(), static_cast<int>(text.size()));
            break;
        }
        default:
            visit(key, scan.columnUtf8(0), scan.columnBytes(0));
        }
        ++key;
    }
    if (rc != SQLITE_DONE) {
        raiseSqliteError(reader.get(), rc, m_db->path());
    }
}

RowSource::Row OrderedRows::keyOf(const Row& row) const
{
    Row key;
    for (const int field : m_key) {
        key.push_back(row.at(static_cast<std::size_t>(field)));
    }
    return key;
}

// IS instead of =, so that a null in a key field matches too. The numbering starts at
// firstParameter to leave room for values bound earlier: after two SET values update passes 3, and
// a key of two fields gives ?3 and ?4. Values must be bound in the order keyOf lists them.
QString OrderedRows::keyMatch(int firstParameter) const
{
    QStringList parts;
    for (const int field : m_key) {
        parts.append(QStringLiteral("%1 IS ?%2")
                         .arg(quoteIdentifier(m_fields.at(field)))
                         .arg(firstParameter++));
    }
    return parts.join(QStringLiteral(" AND "));
}

std::optional<RowSource::Row> OrderedRows::rowByKey(const Row& key)
{
    QStringList columns;
    for (const QString& field : m_fields) {
        columns.append(quoteIdentifier(field));
    }
    Statement select = Statement::prepare(
        m_db->handle(),
        QStringLiteral("SELECT %1 FROM %2 WHERE %3")
            .arg(columns.join(QStringLiteral(", ")), quoteIdentifier(m_table), keyMatch(1)),
        m_db->path());
    for (std::size_t i = 0; i < key.size(); ++i) {
        bind(select, static_cast<int>(i) + 1, key.at(i));
    }
    if (select.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    Row row;
    for (int column = 0; column < m_fields.size(); ++column) {
        row.push_back(valueOf(select, column));
    }
    return row;
}

// The position is the number of rows with a smaller key, so the row itself is not counted and need
// not exist: among the keys 3, 5 and 9, key 7 gives 2. This needs a primary key in m_key, and each
// call counts in the database.
qsizetype OrderedRows::positionOfKey(const Row& key)
{
    // The rows the key order puts before it, compared as the ORDER BY compares them.
    QStringList fields;
    QStringList parameters;
    for (qsizetype i = 0; i < m_key.size(); ++i) {
        fields.append(quoteIdentifier(m_fields.at(m_key.at(i))));
        parameters.append(QStringLiteral("?%1").arg(i + 1));
    }
    Statement before =
        Statement::prepare(m_db->handle(),
                           QStringLiteral("SELECT count(*) FROM %1 WHERE (%2) < (%3)")
                               .arg(quoteIdentifier(m_table), fields.join(QStringLiteral(", ")),
                                    parameters.join(QStringLiteral(", "))),
                           m_db->path());
    for (std::size_t i = 0; i < key.size(); ++i) {
        bind(before, static_cast<int>(i) + 1, key.at(i));
    }
    return before.step() == SQLITE_ROW ? static_cast<qsizetype>(before.columnInt64(0)) : 0;
}

// Finds the row twice: by position, to learn its key, then by that key inside the transaction. The
// second reading is the one held against expected, as the immediate transaction keeps other
// connections from writing between this check and the UPDATE. When a field differs nothing is
// written: the answer lists such fields in differing and holds the row as it is now in current.
RowSource::Saved OrderedRows::update(qsizetype position, const Changes& changes,
                                     const Changes& expected)
{
    if (!updatable()) {
        throw Error(Number::ReadOnlyDatabase, readOnlyReason());
    }
    const std::vector<Row> shown = fetch(position, 1);
    if (shown.empty()) {
        return {Saved::Outcome::Deleted, {}, {}};
    }
    const Row key = keyOf(shown.front());
    Transaction write(m_db->handle(), Transaction::Kind::Immediate, m_db->path());
    const std::optional<Row> current = rowByKey(key);
    if (!current) {
        return {Saved::Outcome::Deleted, {}, {}};
    }
    Saved saved;
    for (const auto& [field, value] : expected) {
        if (!sameStored(current->at(static_cast<std::size_t>(field)), value)) {
            saved.differing.push_back(field);
        }
    }
    if (!saved.differing.empty()) {
        saved.outcome = Saved::Outcome::Changed;
        saved.current = *current;
        return saved;
    }
    QStringList sets;
    int parameter = 1;
    for (const auto& change : changes) {
        sets.append(QStringLiteral("%1 = ?%2")
                        .arg(quoteIdentifier(m_fields.at(change.first)))
                        .arg(parameter++));
    }
    Statement statement = Statement::prepare(
        m_db->handle(),
        QStringLiteral("UPDATE %1 SET %2 WHERE %3")
            .arg(quoteIdentifier(m_table), sets.join(QStringLiteral(", ")), keyMatch(parameter)),
        m_db->path());
    // The SET values take the first numbers and the key the ones after: two changes and a
    // one-field key use ?1, ?2 and ?3. The WHERE gets the old key, as changes may hold a new one.
    int index = 1;
    for (const auto& change : changes) {
        bind(statement, index++, change.second);
    }
    for (const QVariant& part : key) {
        bind(statement, index++, part);
    }
    if (const int rc = statement.step(); rc != SQLITE_DONE) {
        raiseChange(m_db->handle(), rc, m_db->path(), m_table);
    }
    Row after = *current;
    for (const auto& [field, value] : changes) {
        after[static_cast<std::size_t>(field)] = value;
    }
    // The key may be among the changes, so the lookups from here on go by the new one: with the
    // keys 1, 2 and 3, setting the 2 at position 1 to 9 gives position 2. The count runs before
    // the commit, while no other connection can write.
    const Row newKey = keyOf(after);
    const qsizetype now = positionOfKey(newKey);
    write.commit();
    // Read back as stored: the field's type may have made a number of typed text.
    if (const std::optional<Row> stored = rowByKey(newKey)) {
        after = *stored;
    }
    Delta step;
    if (now == position) {
        step.changed = {position};
        step.changedKeys = {position};
        step.changedRows = {after};
    } else {
        // The key moved the row: every position between may hold another row now.
        step.reloaded = true;
        step.removed = {position};
        step.removedKeys = {position};
        step.inserted = {now};
        step.insertedKeys = {now};
        step.insertedRows = {after};
    }
    m_steps.push_back(std::move(step));
    return saved;
}

qsizetype OrderedRows::insert(const Changes& values)
{
    if (!updatable()) {
        throw Error(Number::ReadOnlyDatabase, readOnlyReason());
    }
    QStringList columns;
    QStringList parameters;
    for (const auto& value : values) {
        columns.append(quoteIdentifier(m_fields.at(value.first)));
        parameters.append(QStringLiteral("?%1").arg(parameters.size() + 1));
    }
    Transaction write(m_db->handle(), Transaction::Kind::Immediate, m_db->path());
    // SQLite takes no empty column list, so a row without values needs DEFAULT VALUES.
    Statement statement = Statement::prepare(
        m_db->handle(),
        values.empty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(m_table))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoteIdentifier(m_table), columns.join(QStringLiteral(", ")),
                       parameters.join(QStringLiteral(", "))),
        m_db->path());
    int index = 1;
    for (const auto& value : values) {
        bind(statement, index++, value.second);
    }
    if (const int rc = statement.step(); rc != SQLITE_DONE) {
        raiseChange(m_db->handle(), rc, m_db->path(), m_table);
    }
    // The row as given, with null for the fields left out. When it can be read back by its key,
    // the stored row with its defaults and converted values takes its place.
    Row row(static_cast<std::size_t>(m_fields.size()));
    for (const auto& [field, value] : values) {
        row[static_cast<std::size_t>(field)] = value;
    }
    const Row key = keyOf(row);
    const qsizetype position = positionOfKey(key);
    write.commit();
    if (const std::optional<Row> stored = rowByKey(key)) {
        row = *stored;
    }
    ++m_count;
    Delta step;
    step.reloaded = true; // the rows after it moved down one key
    step.inserted = {position};
    step.insertedKeys = {position};
    step.insertedRows = {row};
    m_steps.push_back(std::move(step));
    return position;
}

// Reads all keys and deletes all rows in one transaction; a failing DELETE throws before the
// commit and leaves m_count and m_steps untouched. A position where no row is found is passed over
// and does not appear in the step.
RowSource::Applied OrderedRows::remove(const std::vector<qsizetype>& positions,
                                       const std::vector<Changes>& /*read*/)
{
    if (!updatable()) {
        throw Error(Number::ReadOnlyDatabase, readOnlyReason());
    }
    if (positions.empty()) {
        return {};
    }
    Transaction write(m_db->handle(), Transaction::Kind::Immediate, m_db->path());
    // Every key first: positions move as rows go.
    std::vector<std::pair<qsizetype, Row>> keys;
    for (const qsizetype position : positions) {
        const std::vector<Row> shown = fetch(position, 1);
        if (!shown.empty()) {
            keys.emplace_back(position, keyOf(shown.front()));
        }
    }
    Statement statement = Statement::prepare(
        m_db->handle(),
        QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoteIdentifier(m_table), keyMatch(1)),
        m_db->path());
    Delta step;
    step.reloaded = true;
    for (const auto& [position, key] : keys) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        statement.reset();
        int index = 1;
        for (const QVariant& part : key) {
            bind(statement, index++, part);
        }
        if (const int rc = statement.step(); rc != SQLITE_DONE) {
            raiseSqliteError(m_db->handle(), rc, m_db->path());
        }
        step.removed.push_back(position);
        step.removedKeys.push_back(position);
    }
    write.commit();
    m_count -= static_cast<qsizetype>(step.removed.size());
    m_steps.push_back(std::move(step));
    return {};
}

bool OrderedRows::othersCommitted()
{
    return dataVersion() != m_version;
}

// With positions as keys, only the number of rows can be compared, not which ones came or went.
// The difference is reported at the end of the list, and reloaded covers the rest: from 10 rows to
// 8, positions 8 and 9 are removed; from 8 to 10, they are inserted. At most one of the two loops
// does anything.
void OrderedRows::refresh()
{
    m_version = dataVersion();
    const qsizetype before = m_count;
    recount();
    Delta step;
    step.reloaded = true;
    for (qsizetype position = m_count; position < before; ++position) {
        step.removed.push_back(position);
        step.removedKeys.push_back(position);
    }
    for (qsizetype position = before; position < m_count; ++position) {
        step.inserted.push_back(position);
        step.insertedKeys.push_back(position);
    }
    m_steps.push_back(std::move(step));
}

} // namespace Engine
