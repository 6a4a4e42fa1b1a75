#include "engine/server/ServerSource.h"

#include "base/Error.h"
#include "engine/rows/KeyDelta.h"
#include "engine/server/Trigger.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <memory>

namespace Engine::Server {

using VelError::Error;
namespace Number = VelError::Number;

namespace {

// Undoes the escapes of COPY's text format.
QByteArray unescapeCopy(const char* text, int length)
{
    QByteArray out;
    out.reserve(length);
    for (int i = 0; i < length; ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == length) {
            out.append(text[i]);
            continue;
        }
        switch (const char next = text[++i]) {
        case 'b':
            out.append('\b');
            break;
        case 'f':
            out.append('\f');
            break;
        case 'n':
            out.append('\n');
            break;
        case 'r':
            out.append('\r');
            break;
        case 't':
            out.append('\t');
            break;
        case 'v':
            out.append('\v');
            break;
        default:
            // Drops the backslash and keeps the character, which turns a doubled backslash into
            // one. COPY TO writes no octal or hex escapes, so none are handled.
            out.append(next);
            break;
        }
    }
    return out;
}

QByteArray keyText(qint64 key)
{
    return QByteArray::number(key);
}

// A key as COPY's text gives it.
qint64 keyOf(const char* line, int length)
{
    qint64 key = 0;
    std::from_chars(line, line + length, key);
    return key;
}

bool onGuiThread()
{
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs a change; one that meets a lost connection runs once more after the connection is made
// again. A change that may run twice without harm (its check is part of it, or it is done once
// done) is run again whenever it met the loss; any other only when the connection was gone
// before it began, so that it cannot have reached the server. retried tells whether the first
// run may have written. Off the GUI thread the new connection is waited for, a failover's
// length at most; on it, tried once.
template <typename Work>
auto onceMore(Connection& connection, bool repeatable, bool& retried, Work work)
{
    const bool wasThere = !connection.dropped();
    try {
        return work();
    } catch (const Error& error) {
        if (error.number() != Number::ServerUnavailable || !connection.dropped() ||
            (wasThere && !repeatable)) {
            throw;
        }
        if (!connection.reconnect(onGuiThread() ? 0 : ServerSource::reconnectWaitMs)) {
            if (connection.stopAsked()) {
                throw Error(Number::Cancelled,
                            QCoreApplication::translate(
                                "Engine::Server", "The change was stopped while the server was "
                                                  "away; nothing was saved."));
            }
            throw;
        }
    }
    retried = wasThere;
    return work();
}

} // namespace

ServerSource::ServerSource(const Links::Link& link, const QStringList& fields, const Bounds& bounds)
    : m_link(link), m_fields(fields), m_bounds(bounds),
      m_connection(std::make_unique<Connection>(link.connection, bounds))
{
    const std::optional<TableInfo> table = describeTable(*m_connection, link.remoteTable);
    if (!table) {
        throw Error(
            Number::TableNotFound,
            QCoreApplication::translate("Engine::Server", "The server '%1' has no table '%2'.")
                .arg(m_connection->shown(), link.remoteTable));
    }
    m_table = *table;
    if (m_fields.isEmpty()) {
        for (const Column& column : m_table.columns) {
            m_fields.append(column.name); // every field, in table order
        }
    }
    m_columnOf = matchFields(m_table, m_fields);
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_columnOf.at(i) < 0) {
            throw Error(
                Number::ItemNotFound,
                QCoreApplication::translate("Engine::Server",
                                            "The table '%1' on the server '%2' has no field '%3'.")
                    .arg(m_table.shown, m_connection->shown(), m_fields.at(i)));
        }
    }
    if (m_table.key.isEmpty()) {
        throw Error(Number::ItemNotFound,
                    QCoreApplication::translate(
                        "Engine::Server",
                        "The table '%1' on the server '%2' has no primary key of one "
                        "whole-number field, by which its rows are kept in order.")
                        .arg(m_table.shown, m_connection->shown()));
    }
    if (!m_table.canSelect) {
        throw Error(
            Number::PermissionDenied,
            QCoreApplication::translate(
                "Engine::Server", "The server '%1' does not let this user read the table '%2'.")
                .arg(m_connection->shown(), m_table.shown));
    }
    QStringList select{m_connection->quote(m_table.key)};
    for (const int column : m_columnOf) {
        select.append(m_connection->quote(m_table.columns.at(column).name));
    }
    m_selectList = select.join(QStringLiteral(", "));
    loadKeys(openingKeys);
    const Result size = m_connection->read(QStringLiteral("SELECT pg_total_relation_size($1)"),
                                           {QByteArray::number(m_table.oid)});
    m_storedBytes = QByteArray(PQgetvalue(size.get(), 0, 0)).toLongLong();
    m_sincePoll.start(); // the keys were just read
    // A standby, or a session the server keeps read-only: searched, never changed, until the
    // server lets it write (a standby promoted). A standby cannot LISTEN: its rows in view are
    // checked instead until then.
    m_readOnlySession = m_connection->readOnly();
    m_hasTrigger = hasTrigger(*m_connection, m_table);
    if (m_hasTrigger) {
        m_connection->listen(channelOf(m_table));
    }
    // Whatever was notified while the connection was gone is lost: the keys tell. A new
    // session may be on a server that lets it write where the last one did not.
    m_connection->setOnReconnect([this] {
        needReload();
        takeSessionState();
    });
}

ServerSource::~ServerSource() = default;

QString ServerSource::readOnlyReason() const
{
    if (m_readOnlySession) {
        return QCoreApplication::translate(
                   "Engine::Server",
                   "The server '%1' is a standby, or keeps this session read-only: the rows of "
                   "'%2' can be searched, but not changed, added or deleted.")
            .arg(m_connection->shown(), m_table.shown);
    }
    return QCoreApplication::translate(
               "Engine::Server",
               "The server '%1' lets this user only read the table '%2': its rows can "
               "be searched, but not changed, added or deleted.")
        .arg(m_connection->shown(), m_table.shown);
}

QString ServerSource::serverName() const
{
    return m_connection->serverName();
}

bool ServerSource::live() const
{
    return m_hasTrigger && m_connection->listening();
}

void ServerSource::takeSessionState()
{
    if (m_readOnlySession && !m_connection->readOnly()) {
        // Promoted: editable from now on, and what happened since the last look is read again.
        m_readOnlySession = false;
        needReload();
    }
}

QString ServerSource::followNote() const
{
    if (live()) {
        return {};
    }
    return QCoreApplication::translate(
               "Engine::Server",
               "The server table '%1' has no live-view trigger: the rows in view are "
               "checked for changes by other users every %2 seconds.")
        .arg(m_table.shown)
        .arg(pollMs / 1000);
}

// Kinds without a counterpart in FieldKind, namely booleans, bytes and others, are reported as
// Untyped.
RowSource::FieldKind ServerSource::kind(int field) const
{
    switch (column(field).kind) {
    case Kind::Integer:
        return FieldKind::Integer;
    case Kind::Real:
        return FieldKind::Real;
    case Kind::Text:
        return FieldKind::Text;
    case Kind::Boolean:
    case Kind::Bytes:
    case Kind::Other:
        break;
    }
    return FieldKind::Untyped;
}

// Goes from field number to table column through m_columnOf, as the fields may be in another order
// than the columns or leave some out.
const Column& ServerSource::column(int field) const
{
    return m_table.columns.at(m_columnOf.at(field));
}

void ServerSource::loadKeys(qsizetype limit)
{
    KeyRuns keys;
    const QString sql = QStringLiteral("COPY (SELECT %1 FROM %2 ORDER BY 1%3) TO STDOUT")
                            .arg(m_connection->quote(m_table.key), m_table.quoted,
                                 limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString());
    m_connection->copyOut(
        sql, [&keys](const char* line, int length) { keys.append(keyOf(line, length)); });
    m_complete = limit <= 0 || keys.size() < limit;
    m_keys = std::move(keys);
}

RowSource::KeyReader ServerSource::keyReader() const
{
    if (m_complete) {
        return {};
    }
    // The rest, on a connection of the reader's own, in pieces handed over as they come.
    const QString conninfo = m_link.connection;
    const Bounds bounds = m_bounds;
    const QString sql =
        QStringLiteral("COPY (SELECT %1 FROM %2 WHERE %1 > %3 ORDER BY 1) TO STDOUT")
            .arg(m_connection->quote(m_table.key), m_table.quoted)
            .arg(m_keys.size() > 0 ? m_keys.keyAt(m_keys.size() - 1)
                                   : std::numeric_limits<qint64>::min());
    return [conninfo, bounds, sql](const TakeKeys& take, const Checkpoint& checkpoint) {
        Connection reader(conninfo, bounds);
        KeyRuns piece;
        qsizetype read = 0;
        reader.copyOut(sql, [&](const char* line, int length) {
            piece.append(keyOf(line, length));
            if (++read % keysPerPiece == 0) {
                take(std::exchange(piece, KeyRuns()));
                checkpoint();
            }
        });
        take(std::move(piece));
    };
}

void ServerSource::appendKeys(const KeyRuns& more, bool complete)
{
    m_keys.append(more);
    m_complete = m_complete || complete;
}

RowSource::ReadKeys ServerSource::keysAgain()
{
    // A large table's keys, read again after a reconnect or an emptied table, are read apart.
    if (!m_reloadNeeded || m_keys.size() <= openingKeys) {
        return {};
    }
    m_changesAgain = m_changes;
    m_reloadsAgain = m_reloads;
    const QString conninfo = m_link.connection;
    const Bounds bounds = m_bounds;
    const QString sql = QStringLiteral("COPY (SELECT %1 FROM %2 ORDER BY 1) TO STDOUT")
                            .arg(m_connection->quote(m_table.key), m_table.quoted);
    return [conninfo, bounds, sql](const Checkpoint& checkpoint) {
        Connection reader(conninfo, bounds);
        KeyRuns now;
        reader.copyOut(sql, [&](const char* line, int length) {
            now.append(keyOf(line, length));
            if (now.size() % keysPerPiece == 0) {
                checkpoint();
            }
        });
        return now;
    };
}

void ServerSource::takeKeysAgain(KeyRuns keys)
{
    // A change made here since the reading began is not in it: the next look reads again.
    if (m_changes != m_changesAgain) {
        return;
    }
    if (m_reloads == m_reloadsAgain) {
        m_reloadNeeded = false;
    }
    const KeyRuns before = std::exchange(m_keys, std::move(keys));
    m_steps.push_back(keysDelta(before, m_keys));
}

void ServerSource::needReload()
{
    m_reloadNeeded = true;
    ++m_reloads;
}

// Turns the server's text form of a value into a QVariant. Nulls have no text and must be handled
// by the caller, as rowOf and scanKeys do.
QVariant ServerSource::value(int field, const char* text, int length) const
{
    switch (column(field).kind) {
    case Kind::Integer:
        // fromRawData does not copy the text; that is enough here because the number is parsed
        // before the call returns.
        return QVariant(QByteArray::fromRawData(text, length).toLongLong());
    case Kind::Real:
        return QVariant(QByteArray::fromRawData(text, length).toDouble());
    case Kind::Boolean:
        return QVariant(length > 0 && text[0] == 't');
    case Kind::Bytes: {
        size_t size = 0;
        // PQunescapeBytea reads up to a terminating zero and takes no length, so it is given a
        // terminated copy.
        const QByteArray terminated(text, length);
        const Memory<unsigned char> bytes(
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(terminated.constData()), &size));
        return QVariant(
            QByteArray(reinterpret_cast<const char*>(bytes.get()), static_cast<qsizetype>(size)));
    }
    case Kind::Text:
    case Kind::Other:
        break;
    }
    return QVariant(QString::fromUtf8(text, length));
}

// Gives the text form of a value for a query parameter, or nullopt for a null. update also
// compares values through it, so equal values have to give equal text.
std::optional<QByteArray> ServerSource::param(int field, const QVariant& value) const
{
    if (value.isNull()) {
        return std::nullopt;
    }
    const Kind kind = column(field).kind;
    // Chosen by the type of the value, not of the column. A double is written with 17 digits so
    // that the server reads the same number back.
    switch (value.typeId()) {
    case QMetaType::Double:
        return QByteArray::number(value.toDouble(), 'g', 17);
    case QMetaType::Bool:
        return value.toBool() ? QByteArray("true") : QByteArray("false");
    case QMetaType::QByteArray:
        if (kind == Kind::Bytes) {
            // One backslash here, unlike in COPY data, since a parameter is not unescaped first:
            // the bytes 01 AB become \x01ab.
            return "\\x" + value.toByteArray().toHex();
        }
        break;
    default:
        break;
    }
    const QString text = value.toString();
    // Only a text field can hold an empty text, so there '' stays distinct from null.
    if (text.isEmpty() && kind != Kind::Text) {
        // An emptied cell of a number or date field holds no value.
        return std::nullopt;
    }
    return text.toUtf8();
}

// Expects a result selected with m_selectList, hence field + 1. A null leaves its cell as the new
// row had it.
RowSource::Row ServerSource::rowOf(const PGresult* result, int at) const
{
    const int width = static_cast<int>(m_fields.size());
    Row row(static_cast<std::size_t>(width));
    for (int field = 0; field < width; ++field) {
        if (!PQgetisnull(result, at, field + 1)) {
            row[static_cast<std::size_t>(field)] =
                value(field, PQgetvalue(result, at, field + 1), PQgetlength(result, at, field + 1));
        }
    }
    return row;
}

std::vector<RowSource::Row> ServerSource::fetch(qsizetype first, qsizetype n)
{
    std::vector<Row> rows;
    if (n <= 0 || first < 0 || first >= m_keys.size()) {
        return rows;
    }
    n = std::min(n, m_keys.size() - first);
    rows.reserve(static_cast<std::size_t>(n));
    const int width = static_cast<int>(m_fields.size());
    const Result result = m_connection->read(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 BETWEEN $1::bigint AND $2::bigint ORDER BY 1")
            .arg(m_selectList, m_table.quoted, m_connection->quote(m_table.key)),
        {keyText(m_keys.keyAt(first)), keyText(m_keys.keyAt(first + n - 1))});
    const int found = PQntuples(result.get());
    if (!live()) {
        // The ranges in view are kept few: older ones are no longer checked.
        constexpr std::size_t viewedRanges = 8;
        // The last rows in view take in what others add after them.
        m_viewed.emplace_back(m_keys.keyAt(first), m_complete && first + n == m_keys.size()
                                                       ? std::numeric_limits<qint64>::max()
                                                       : m_keys.keyAt(first + n - 1));
        if (m_viewed.size() > viewedRanges) {
            // Named copies: a lambda may not capture a structured binding in every compiler.
            const qint64 low = m_viewed.front().first;
            const qint64 high = m_viewed.front().second;
            m_viewed.pop_front();
            std::erase_if(m_fingerprints, [&](const auto& entry) {
                return entry.first >= low && entry.first <= high;
            });
        }
    }
    int at = 0;
    for (qsizetype position = first; position < first + n; ++position) {
        const qint64 expected = m_keys.keyAt(position);
        qint64 key = 0;
        // Rows others added in between are not ours; rows they deleted show as empty.
        while (at < found &&
               (key = QByteArray(PQgetvalue(result.get(), at, 0)).toLongLong()) < expected) {
            ++at;
        }
        if (at < found && key == expected) {
            rows.push_back(rowOf(result.get(), at));
            if (!live()) {
                remember(key, rows.back());
            }
            ++at;
        } else {
            rows.emplace_back(static_cast<std::size_t>(width));
        }
    }
    return rows;
}

void ServerSource::scanKeys(int field, qint64 first, qint64 last, const Visit& visit)
{
    const QString key = m_connection->quote(m_table.key);
    const QString sql =
        QStringLiteral("COPY (SELECT %1, %2 FROM %3 WHERE %1 BETWEEN %4 AND %5 ORDER BY 1) TO "
                       "STDOUT")
            .arg(key, m_connection->quote(column(field).name), m_table.quoted)
            .arg(first)
            .arg(last);
    const bool plain = column(field).kind == Kind::Text || column(field).kind == Kind::Integer ||
                       column(field).kind == Kind::Other;
    // A worker thread reads on a connection of its own, while the window goes on using the
    // source's; the GUI thread (a small table's copy) reads on the source's.
    std::unique_ptr<Connection> own;
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        own = std::make_unique<Connection>(m_link.connection, m_bounds);
    }
    Connection& reading = own ? *own : *m_connection;
    reading.copyOut(sql, [&](const char* line, int length) {
        const char* tab = static_cast<const char*>(memchr(line, '\t', static_cast<size_t>(length)));
        if (tab == nullptr) {
            return;
        }
        qint64 rowKey = 0;
        std::from_chars(line, tab, rowKey);
        const char* text = tab + 1;
        const int bytes = static_cast<int>(line + length - text);
        if (bytes == 2 && text[0] == '\\' && text[1] == 'N') {
            visit(rowKey, nullptr, 0);
            return;
        }
        const QByteArray unescaped = unescapeCopy(text, bytes);
        if (plain) {
            visit(rowKey, unescaped.constData(), static_cast<int>(unescaped.size()));
            return;
        }
        // The text a fetched row's value gives, so a search matches what the window shows.
        const QByteArray shown =
            value(field, unescaped.constData(), static_cast<int>(unescaped.size()))
                .toString()
                .toUtf8();
        visit(rowKey, shown.constData(), static_cast<int>(shown.size()));
    });
}

RowSource::Saved ServerSource::update(qsizetype position, const Changes& changes,
                                      const Changes& expected)
{
    ++m_changes;
    Saved saved;
    if (changes.empty()) {
        return saved;
    }
    QStringList sets;
    QStringList checks;
    Params params;
    for (const auto& [field, newValue] : changes) {
        params.push_back(param(field, newValue));
        sets.append(QStringLiteral("%1 = $%2")
                        .arg(m_connection->quote(column(field).name))
                        .arg(params.size()));
    }
    for (const auto& [field, readValue] : expected) {
        params.push_back(param(field, readValue));
        checks.append(QStringLiteral(" AND %1 IS NOT DISTINCT FROM $%2")
                          .arg(m_connection->quote(column(field).name))
                          .arg(params.size()));
    }
    const qint64 key = m_keys.keyAt(position);
    params.push_back(keyText(key));
    const QString keyName = m_connection->quote(m_table.key);
    // One statement: the check and the write cannot be told apart by another client.
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = $%4%5 RETURNING %6")
                            .arg(m_table.quoted, sets.join(QStringLiteral(", ")), keyName)
                            .arg(params.size())
                            .arg(checks.join(QString()), m_selectList);
    bool retried = false;
    const Result written =
        onceMore(*m_connection, true, retried, [&] { return m_connection->exec(sql, params); });
    if (PQntuples(written.get()) == 1) {
        // What the server holds now (defaults, conversions, triggers), not what was typed.
        Delta step;
        step.changed.push_back(position);
        step.changedKeys.push_back(key);
        step.changedRows.push_back(rowOf(written.get(), 0));
        m_steps.push_back(std::move(step));
        return saved;
    }
    const Result now = m_connection->exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1")
                                              .arg(m_selectList, m_table.quoted, keyName),
                                          {keyText(key)});
    // What the save found is taken in as a step of others' changes, as a refresh would.
    Delta step;
    if (PQntuples(now.get()) == 0) {
        saved.outcome = Saved::Outcome::Deleted;
        step.removed.push_back(position);
        step.removedKeys.push_back(key);
        m_keys.remove({position});
        m_steps.push_back(std::move(step));
        return saved;
    }
    saved.outcome = Saved::Outcome::Changed;
    saved.current = rowOf(now.get(), 0);
    step.changed.push_back(position);
    step.changedKeys.push_back(key);
    step.changedRows.push_back(saved.current);
    m_steps.push_back(std::move(step));
    for (const auto& [field, readValue] : expected) {
        if (param(field, saved.current.at(static_cast<std::size_t>(field))) !=
            param(field, readValue)) {
            saved.differing.push_back(field);
        }
    }
    // The first run may have written before its answer was lost: the row then holds what was
    // saved, and the second run's check cannot tell it from another user's change.
    const bool savedBefore =
        retried && std::all_of(changes.begin(), changes.end(), [&](const auto& c) {
            return param(c.first, saved.current.at(static_cast<std::size_t>(c.first))) ==
                   param(c.first, c.second);
        });
    if (savedBefore) {
        return {};
    }
    return saved;
}

qsizetype ServerSource::insert(const Changes& values)
{
    ++m_changes;
    QStringList names;
    QStringList marks;
    Params params;
    for (const auto& [field, newValue] : values) {
        params.push_back(param(field, newValue));
        names.append(m_connection->quote(column(field).name));
        marks.append(QStringLiteral("$%1").arg(params.size()));
    }
    const QString sql = names.isEmpty()
                            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2")
                                  .arg(m_table.quoted, m_selectList)
                            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                                  .arg(m_table.quoted, names.join(QStringLiteral(", ")),
                                       marks.join(QStringLiteral(", ")), m_selectList);
    bool retried = false;
    const Result result =
        onceMore(*m_connection, false, retried, [&] { return m_connection->exec(sql, params); });
    const qint64 newKey = QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
    Delta step = added(m_keys, newKey, rowOf(result.get(), 0));
    const qsizetype position = step.inserted.front();
    m_steps.push_back(std::move(step));
    return position;
}

RowSource::Applied ServerSource::remove(const std::vector<qsizetype>& positions,
                                        const std::vector<Changes>& /*read*/)
{
    // The server's keys come from a sequence and are not given again, so a key names the row
    // that was read.
    if (positions.empty()) {
        return {};
    }
    ++m_changes;
    // One statement for every row: all of them go, or none.
    QByteArray keys = "{";
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i > 0) {
            keys += ',';
        }
        keys += keyText(m_keys.keyAt(positions[i]));
    }
    keys += '}';
    // Rows others deleted already are no failure, so it may run again.
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ANY($1::bigint[])")
                            .arg(m_table.quoted, m_connection->quote(m_table.key));
    bool retried = false;
    onceMore(*m_connection, true, retried, [&] { return m_connection->exec(sql, {keys}); });
    Delta step;
    step.removed = positions;
    for (const qsizetype position : positions) {
        step.removedKeys.push_back(m_keys.keyAt(position));
    }
    m_keys.remove(positions);
    m_steps.push_back(std::move(step));
    return {};
}

std::optional<RowSource::Row> ServerSource::applyOne(const Edit& edit, qint64& key)
{
    Params params;
    QStringList names;
    QStringList marks;
    for (const auto& [field, newValue] : edit.values) {
        params.push_back(param(field, newValue));
        names.append(m_connection->quote(column(field).name));
        marks.append(QStringLiteral("$%1").arg(params.size()));
    }
    if (edit.kind == Edit::Kind::Insert) {
        const Result result = m_connection->exec(
            names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2")
                                  .arg(m_table.quoted, m_selectList)
                            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                                  .arg(m_table.quoted, names.join(QStringLiteral(", ")),
                                       marks.join(QStringLiteral(", ")), m_selectList),
            params);
        key = QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
        return rowOf(result.get(), 0);
    }
    // The check and the write in one statement, as a save makes them.
    QStringList checks;
    for (const auto& [field, readValue] : edit.expected) {
        params.push_back(param(field, readValue));
        checks.append(QStringLiteral(" AND %1 IS NOT DISTINCT FROM $%2")
                          .arg(m_connection->quote(column(field).name))
                          .arg(params.size()));
    }
    params.push_back(keyText(edit.key));
    const QString where = QStringLiteral("%1 = $%2%3")
                              .arg(m_connection->quote(m_table.key))
                              .arg(params.size())
                              .arg(checks.join(QString()));
    QStringList sets;
    for (qsizetype i = 0; i < names.size(); ++i) {
        sets.append(names.at(i) + QStringLiteral(" = ") + marks.at(i));
    }
    const QString sql =
        edit.kind == Edit::Kind::Remove ? QStringLiteral("DELETE FROM %1 WHERE %2 RETURNING %3")
                                              .arg(m_table.quoted, where, m_selectList)
        : sets.isEmpty()
            ? QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(m_selectList, m_table.quoted, where)
            : QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING %4")
                  .arg(m_table.quoted, sets.join(QStringLiteral(", ")), where, m_selectList);
    const Result result = m_connection->exec(sql, params);
    if (PQntuples(result.get()) != 1) {
        return std::nullopt;
    }
    key = edit.key;
    return rowOf(result.get(), 0);
}

RowSource::Applied ServerSource::apply(const std::vector<Edit>& edits)
{
    Applied applied;
    if (edits.empty()) {
        return applied;
    }
    ++m_changes;
    // A batch is made again only when the connection was gone before it began.
    bool retried = false;
    onceMore(*m_connection, false, retried,
             [&] { return m_connection->exec(QStringLiteral("BEGIN")); });
    try {
        for (std::size_t i = 0; i < edits.size(); ++i) {
            qint64 key = -1;
            std::optional<Row> row = applyOne(edits[i], key);
            if (!row) {
                m_connection->exec(QStringLiteral("ROLLBACK"));
                applied = Applied();
                applied.refused = static_cast<qsizetype>(i);
                const Result now = m_connection->exec(
                    QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1")
                        .arg(m_selectList, m_table.quoted, m_connection->quote(m_table.key)),
                    {keyText(edits[i].key)});
                if (PQntuples(now.get()) == 0) {
                    applied.saved.outcome = Saved::Outcome::Deleted;
                } else {
                    applied.saved.outcome = Saved::Outcome::Changed;
                    applied.saved.current = rowOf(now.get(), 0);
                    for (const auto& [field, readValue] : edits[i].expected) {
                        if (param(field, applied.saved.current.at(static_cast<std::size_t>(
                                             field))) != param(field, readValue)) {
                            applied.saved.differing.push_back(field);
                        }
                    }
                }
                return applied;
            }
            applied.keys.push_back(key);
            applied.rows.push_back(std::move(*row));
        }
        m_connection->exec(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            m_connection->exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
            // The connection is gone: the server ended the transaction with it.
        }
        throw;
    }
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const qint64 key = applied.keys[i];
        Delta step;
        if (edits[i].kind == Edit::Kind::Insert) {
            step = added(m_keys, key, applied.rows[i]);
        } else {
            const qsizetype position = m_keys.positionOf(key);
            if (position < 0) {
                continue;
            }
            if (edits[i].kind == Edit::Kind::Update) {
                step.changed.push_back(position);
                step.changedKeys.push_back(key);
                step.changedRows.push_back(applied.rows[i]);
            } else {
                step.removed.push_back(position);
                step.removedKeys.push_back(key);
                m_keys.remove(step.removed);
            }
        }
        m_steps.push_back(std::move(step));
    }
    return applied;
}

void ServerSource::collectNotifications()
{
    for (const auto& [channel, payload] : m_connection->notifications()) {
        if (payload.startsWith(QLatin1Char('R'))) {
            needReload();
            continue;
        }
        bool ok = false;
        const qint64 key = payload.mid(2).toLongLong(&ok);
        if (ok) {
            m_noticed[key] = payload.startsWith(QLatin1Char('D'));
        } else {
            needReload(); // a key that is not a number: the keys tell
        }
    }
}

// Keeps a hash of the row instead of its values. The null flag is hashed too, as a null and an
// empty text have the same string.
void ServerSource::remember(qint64 key, const Row& row)
{
    std::size_t fingerprint = 0;
    for (const QVariant& value : row) {
        fingerprint = qHashMulti(fingerprint, value.isNull(), value.toString());
    }
    m_fingerprints[key] = fingerprint;
}

void ServerSource::checkViewed()
{
    // The rows of the ranges in view as the server holds them now, against what was fetched:
    // changed and new rows, and rows seen that are gone, are noticed as the trigger would.
    const QString keyName = m_connection->quote(m_table.key);
    for (const auto& [low, high] : m_viewed) {
        const Result now = m_connection->read(
            QStringLiteral(
                "SELECT %1 FROM %2 WHERE %3 BETWEEN $1::bigint AND $2::bigint ORDER BY 1")
                .arg(m_selectList, m_table.quoted, keyName),
            {keyText(low), keyText(high)});
        std::unordered_map<qint64, std::size_t> seen;
        for (int at = 0; at < PQntuples(now.get()); ++at) {
            const qint64 key = QByteArray(PQgetvalue(now.get(), at, 0)).toLongLong();
            const auto before = m_fingerprints.find(key);
            const std::size_t previous = before == m_fingerprints.end() ? 0 : before->second;
            remember(key, rowOf(now.get(), at));
            if (before == m_fingerprints.end() || m_fingerprints[key] != previous ||
                m_keys.positionOf(key) < 0) {
                m_noticed.emplace(key, false);
            }
            seen.emplace(key, 0);
        }
        for (auto it = m_fingerprints.begin(); it != m_fingerprints.end();) {
            if (it->first >= low && it->first <= high && seen.count(it->first) == 0) {
                m_noticed.emplace(it->first, true);
                it = m_fingerprints.erase(it);
            } else {
                ++it;
            }
        }
    }
}

bool ServerSource::othersCommitted()
{
    // A connection that went is made again apart (on the GUI thread); until it is, this says
    // so by the lost connection's error. The refresh after it reads the keys again.
    m_connection->ensure();
    if (live()) {
        // Notifications stop without a word when the connection goes; it listens again once
        // it is back.
        collectNotifications();
        return m_reloadNeeded || !m_noticed.empty();
    }
    if (m_reloadNeeded) {
        return true;
    }
    if (m_sincePoll.isValid() && m_sincePoll.elapsed() < pollMs) {
        return false;
    }
    m_sincePoll.restart();
    if (m_readOnlySession) {
        // A standby promoted since: the window may write, and listens where it can.
        m_connection->checkSession();
        takeSessionState();
    }
    return true;
}

void ServerSource::refresh()
{
    if (live()) {
        collectNotifications();
    }
    if (m_reloadNeeded) {
        m_noticed.clear();
        reloadKeys();
        m_reloadNeeded = false;
        return;
    }
    if (!live()) {
        checkViewed();
    }
    if (m_noticed.empty()) {
        return;
    }
    // The rows of the keys noticed as the server holds them now, in key order.
    QByteArray keys = "{";
    for (const auto& [key, deleted] : m_noticed) {
        keys += (keys.size() > 1 ? "," : "") + keyText(key);
    }
    keys += '}';
    const Result now = m_connection->read(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ANY($1::bigint[]) ORDER BY 1")
            .arg(m_selectList, m_table.quoted, m_connection->quote(m_table.key)),
        {keys});
    const std::map<qint64, bool> noticed = std::exchange(m_noticed, {});
    std::map<qint64, int> found;
    for (int at = 0; at < PQntuples(now.get()); ++at) {
        found.emplace(QByteArray(PQgetvalue(now.get(), at, 0)).toLongLong(), at);
    }
    std::vector<Noticed> rows;
    for (const auto& [key, deleted] : noticed) {
        const auto row = found.find(key);
        rows.push_back({key, deleted,
                        row == found.end() ? std::nullopt
                                           : std::optional<Row>(rowOf(now.get(), row->second))});
    }
    Delta step = takeIn(m_keys, std::move(rows));
    if (!step.empty()) {
        m_steps.push_back(std::move(step));
    }
}

void ServerSource::reloadKeys()
{
    // The keys read again tell what came and went, and any row's values may be new.
    KeyRuns before = std::move(m_keys);
    m_keys = KeyRuns();
    try {
        loadKeys(0);
    } catch (...) {
        m_keys = std::move(before);
        throw;
    }
    m_steps.push_back(keysDelta(before, m_keys));
}

std::function<void()> ServerSource::interrupter()
{
    // The server is asked to stop the statement over a connection of the request's own; the
    // session's transaction then rolls back. A change waiting for a lost connection to come
    // back stops waiting. Made as the change begins: a stop asked of an earlier one is over.
    m_connection->clearStop();
    PGcancel* request =
        m_connection->handle() != nullptr ? PQgetCancel(m_connection->handle()) : nullptr;
    const std::shared_ptr<PGcancel> held(request, [](PGcancel* cancel) {
        if (cancel != nullptr) {
            PQfreeCancel(cancel);
        }
    });
    return [held, stop = m_connection->stopper()] {
        stop();
        if (held) {
            std::array<char, 256> reason{};
            PQcancel(held.get(), reason.data(), static_cast<int>(reason.size()));
        }
    };
}

} // namespace Engine::Server
