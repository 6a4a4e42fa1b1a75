#include "engine/server/ServerSource.h"

#include "base/Error.h"

#include <charconv>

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

} // namespace

ServerSource::ServerSource(const Links::Link& link, const QStringList& fields, const Bounds& bounds)
    : m_link(link), m_fields(fields),
      m_connection(std::make_unique<Connection>(link.connection, bounds))
{
    const std::optional<TableInfo> table = describeTable(*m_connection, link.remoteTable);
    if (!table) {
        throw Error(Number::TableNotFound, QStringLiteral("The server '%1' has no table '%2'.")
                                               .arg(m_connection->shown(), link.remoteTable));
    }
    m_table = *table;
    m_columnOf = matchFields(m_table, m_fields);
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_columnOf.at(i) < 0) {
            throw Error(Number::ItemNotFound,
                        QStringLiteral("The table '%1' on the server '%2' has no field '%3'.")
                            .arg(m_table.shown, m_connection->shown(), m_fields.at(i)));
        }
    }
    if (m_table.key.isEmpty()) {
        throw Error(Number::ItemNotFound,
                    QStringLiteral("The table '%1' on the server '%2' has no primary key of one "
                                   "whole-number field, by which its rows are kept in order.")
                        .arg(m_table.shown, m_connection->shown()));
    }
    if (!m_table.canSelect) {
        throw Error(Number::PermissionDenied,
                    QStringLiteral("The server '%1' does not let this user read the table '%2'.")
                        .arg(m_connection->shown(), m_table.shown));
    }
    QStringList select{m_connection->quote(m_table.key)};
    for (const int column : m_columnOf) {
        select.append(m_connection->quote(m_table.columns.at(column).name));
    }
    m_selectList = select.join(QStringLiteral(", "));
    loadKeys();
}

ServerSource::~ServerSource() = default;

QString ServerSource::doing(const char* what) const
{
    return QString::fromLatin1(what).arg(m_table.shown);
}

QString ServerSource::readOnlyReason() const
{
    return QStringLiteral("The server '%1' lets this user only read the table '%2': its rows can "
                          "be searched, but not changed, added or deleted.")
        .arg(m_connection->shown(), m_table.shown);
}

const Column& ServerSource::column(int field) const
{
    return m_table.columns.at(m_columnOf.at(field));
}

void ServerSource::loadKeys()
{
    KeyRuns keys;
    const QString sql = QStringLiteral("COPY (SELECT %1 FROM %2 ORDER BY 1) TO STDOUT")
                            .arg(m_connection->quote(m_table.key), m_table.quoted);
    m_connection->copyOut(sql, [&keys](const char* line, int length) {
        qint64 key = 0;
        std::from_chars(line, line + length, key);
        keys.append(key);
    });
    m_keys = std::move(keys);
}

QVariant ServerSource::value(int field, const char* text, int length) const
{
    switch (column(field).kind) {
    case Kind::Integer:
        return QVariant(QByteArray::fromRawData(text, length).toLongLong());
    case Kind::Real:
        return QVariant(QByteArray::fromRawData(text, length).toDouble());
    case Kind::Boolean:
        return QVariant(length > 0 && text[0] == 't');
    case Kind::Bytes: {
        size_t size = 0;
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

std::optional<QByteArray> ServerSource::param(int field, const QVariant& value) const
{
    if (value.isNull()) {
        return std::nullopt;
    }
    const Kind kind = column(field).kind;
    switch (value.typeId()) {
    case QMetaType::Double:
        return QByteArray::number(value.toDouble(), 'g', 17);
    case QMetaType::Bool:
        return value.toBool() ? QByteArray("true") : QByteArray("false");
    case QMetaType::QByteArray:
        if (kind == Kind::Bytes) {
            return "\\x" + value.toByteArray().toHex();
        }
        break;
    default:
        break;
    }
    const QString text = value.toString();
    if (text.isEmpty() && kind != Kind::Text) {
        // An emptied cell of a number or date field holds no value.
        return std::nullopt;
    }
    return text.toUtf8();
}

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
    const Result result =
        m_connection->read(QStringLiteral("SELECT %1 FROM %2 WHERE %3 BETWEEN $1 AND $2 ORDER BY 1")
                               .arg(m_selectList, m_table.quoted, m_connection->quote(m_table.key)),
                           {keyText(m_keys.keyAt(first)), keyText(m_keys.keyAt(first + n - 1))});
    const int found = PQntuples(result.get());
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
            ++at;
        } else {
            rows.emplace_back(static_cast<std::size_t>(width));
        }
    }
    return rows;
}

void ServerSource::scanColumn(int field, const std::function<void(const char*, int)>& visit)
{
    const QString sql = QStringLiteral("COPY (SELECT %1, %2 FROM %3 ORDER BY 1) TO STDOUT")
                            .arg(m_connection->quote(m_table.key),
                                 m_connection->quote(column(field).name), m_table.quoted);
    const qsizetype total = m_keys.size();
    const bool plain = column(field).kind == Kind::Text || column(field).kind == Kind::Integer ||
                       column(field).kind == Kind::Other;
    qsizetype position = 0;
    m_connection->copyOut(sql, [&](const char* line, int length) {
        const char* tab = static_cast<const char*>(memchr(line, '\t', static_cast<size_t>(length)));
        if (tab == nullptr || position >= total) {
            return;
        }
        qint64 key = 0;
        std::from_chars(line, tab, key);
        while (position < total && m_keys.keyAt(position) < key) {
            visit(nullptr, 0);
            ++position;
        }
        if (position == total || m_keys.keyAt(position) != key) {
            return; // a row added since the keys were read
        }
        ++position;
        const char* text = tab + 1;
        const int bytes = static_cast<int>(line + length - text);
        if (bytes == 2 && text[0] == '\\' && text[1] == 'N') {
            visit(nullptr, 0);
            return;
        }
        const QByteArray unescaped = unescapeCopy(text, bytes);
        if (plain) {
            visit(unescaped.constData(), static_cast<int>(unescaped.size()));
            return;
        }
        // The text a fetched row's value gives, so a search matches what the window shows.
        const QByteArray shown =
            value(field, unescaped.constData(), static_cast<int>(unescaped.size()))
                .toString()
                .toUtf8();
        visit(shown.constData(), static_cast<int>(shown.size()));
    });
    while (position++ < total) {
        visit(nullptr, 0);
    }
}

void ServerSource::update(qsizetype position, const Changes& changes)
{
    if (changes.empty()) {
        return;
    }
    QStringList sets;
    Params params;
    for (const auto& [field, newValue] : changes) {
        params.push_back(param(field, newValue));
        sets.append(QStringLiteral("%1 = $%2")
                        .arg(m_connection->quote(column(field).name))
                        .arg(params.size()));
    }
    params.push_back(keyText(m_keys.keyAt(position)));
    const Result result = m_connection->exec(
        QStringLiteral("UPDATE %1 SET %2 WHERE %3 = $%4")
            .arg(m_table.quoted, sets.join(QStringLiteral(", ")), m_connection->quote(m_table.key))
            .arg(params.size()),
        params);
    if (qstrcmp(PQcmdTuples(result.get()), "1") != 0) {
        throw Error(Number::ItemNotFound,
                    QStringLiteral("The row is no longer in the table; another user may have "
                                   "deleted it."));
    }
}

ServerSource::Checked ServerSource::updateChecked(qsizetype position, const Changes& changes,
                                                  const Changes& expected)
{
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
    const QByteArray key = keyText(m_keys.keyAt(position));
    params.push_back(key);
    const QString keyName = m_connection->quote(m_table.key);
    Checked checked;
    if (!sets.isEmpty()) {
        const Result result =
            m_connection->exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = $%4%5")
                                   .arg(m_table.quoted, sets.join(QStringLiteral(", ")), keyName)
                                   .arg(params.size())
                                   .arg(checks.join(QString())),
                               params);
        if (qstrcmp(PQcmdTuples(result.get()), "1") == 0) {
            return checked;
        }
    }
    const Result now = m_connection->exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1")
                                              .arg(m_selectList, m_table.quoted, keyName),
                                          {key});
    if (PQntuples(now.get()) == 0) {
        checked.outcome = Checked::Outcome::Deleted;
        return checked;
    }
    checked.current = rowOf(now.get(), 0);
    checked.outcome = sets.isEmpty() ? Checked::Outcome::Saved : Checked::Outcome::Changed;
    return checked;
}

qsizetype ServerSource::insert(const Changes& values)
{
    QStringList names;
    QStringList marks;
    Params params;
    for (const auto& [field, newValue] : values) {
        params.push_back(param(field, newValue));
        names.append(m_connection->quote(column(field).name));
        marks.append(QStringLiteral("$%1").arg(params.size()));
    }
    const QString key = m_connection->quote(m_table.key);
    const QString sql =
        names.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(m_table.quoted, key)
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                  .arg(m_table.quoted, names.join(QStringLiteral(", ")),
                       marks.join(QStringLiteral(", ")), key);
    const Result result = m_connection->exec(sql, params);
    const qint64 newKey = QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
    const qsizetype held = m_keys.positionOf(newKey);
    return held >= 0 ? held : m_keys.insert(newKey);
}

void ServerSource::remove(const std::vector<qsizetype>& positions)
{
    if (positions.empty()) {
        return;
    }
    // One statement for every row: all of them go, or none.
    QByteArray keys = "{";
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i > 0) {
            keys += ',';
        }
        keys += keyText(m_keys.keyAt(positions[i]));
    }
    keys += '}';
    m_connection->exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ANY($1::bigint[])")
                           .arg(m_table.quoted, m_connection->quote(m_table.key)),
                       {keys});
    m_keys.remove(positions);
}

} // namespace Engine::Server
