/*
 * Reads a PostgreSQL server's catalog to tell what a table looks like. describeTable resolves the
 * name through splitName, then asks for the table's own row with the user's rights, for its
 * columns and for its primary key, and kindOf sorts the column types into a few kinds.
 * tablesWithFields searches the other way, from column names to tables. matchFields works on a
 * filled TableInfo without asking the server. Names reach the queries as parameters and are not
 * pasted into the SQL.
 */
#include "engine/server/ServerTable.h"

#include <QCoreApplication>

#include "base/Error.h"

namespace Engine::Server {

using VelError::Error;
namespace Number = VelError::Number;

namespace {

// The numbers are the fixed OIDs of PostgreSQL's built-in types, the same on any server, so no
// lookup in pg_type is needed. A domain or an enum has an OID of its own and ends up as Other.
Kind kindOf(unsigned typeOid)
{
    switch (typeOid) {
    case 20: // int8
    case 21: // int2
    case 23: // int4
        return Kind::Integer;
    case 700:  // float4
    case 701:  // float8
    case 1700: // numeric
        return Kind::Real;
    case 16:
        return Kind::Boolean;
    case 17:
        return Kind::Bytes;
    case 25:   // text
    case 1042: // char(n)
    case 1043: // varchar
    case 19:   // name
        return Kind::Text;
    default:
        return Kind::Other;
    }
}

// PQgetvalue gives an empty string for a null, so the two look alike here; where the difference
// matters the caller asks PQgetisnull.
QString text(const PGresult* result, int row, int column)
{
    return QString::fromUtf8(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

} // namespace

// parse_ident on the server does the folding and unquoting, so the rules are the server's own:
// Sales."Order Items" comes back as the pair sales and Order Items. A name of one part takes
// current_schema().
std::pair<QString, QString> splitName(Connection& connection, const QString& name)
{
    const Result parts = connection.read(
        QStringLiteral("SELECT p[array_upper(p, 1)], CASE WHEN array_length(p, 1) > 1 THEN "
                       "p[array_upper(p, 1) - 1] ELSE current_schema() END, array_length(p, 1) "
                       "FROM parse_ident($1) AS p"),
        {name.toUtf8()});
    // Three parts, as in db.schema.table, are refused. The schema is null when no schema of the
    // search path exists.
    if (PQntuples(parts.get()) != 1 || text(parts.get(), 0, 2).toInt() > 2 ||
        PQgetisnull(parts.get(), 0, 1)) {
        throw Error(Number::TableNotFound,
                    QCoreApplication::translate("Engine::Server",
                                                "'%1' is not a table name the server '%2' can use.")
                        .arg(name, connection.shown()));
    }
    // The query gives the relation first; the pair is schema first.
    return {text(parts.get(), 0, 1), text(parts.get(), 0, 0)};
}

std::optional<TableInfo> describeTable(Connection& connection, const QString& name)
{
    const auto [schema, relation] = splitName(connection, name);
    // The catalog stores names already folded and this compares them exactly, so it needs the
    // parts from splitName, not the name as typed.
    const Result found = connection.read(
        QStringLiteral(
            "SELECT c.oid, c.relkind, has_table_privilege(c.oid, 'SELECT'), "
            "has_table_privilege(c.oid, 'INSERT') OR has_table_privilege(c.oid, 'UPDATE') OR "
            "has_table_privilege(c.oid, 'DELETE'), pg_has_role(c.relowner, 'USAGE') "
            "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = $1 AND c.relname = $2"),
        {schema.toUtf8(), relation.toUtf8()});
    // A relation name is unique within its schema, so there is one row or none.
    if (PQntuples(found.get()) != 1) {
        return std::nullopt;
    }
    TableInfo info;
    info.oid = text(found.get(), 0, 0).toUInt();
    info.schema = schema;
    info.name = relation;
    info.quoted = connection.quote(schema) + QLatin1Char('.') + connection.quote(relation);
    info.shown = schema + QLatin1Char('.') + relation;
    const QString kind = text(found.get(), 0, 1);
    // pg_class also lists views, indexes and sequences. Only ordinary (r) and partitioned (p)
    // tables pass; the others throw, so nullopt keeps meaning that nothing has that name.
    if (kind != QLatin1String("r") && kind != QLatin1String("p")) {
        throw Error(Number::TableNotFound,
                    QCoreApplication::translate(
                        "Engine::Server",
                        "'%1' on the server '%2' is a view or another object, not a "
                        "table: its rows cannot be listed here.")
                        .arg(info.shown, connection.shown()));
    }
    info.canSelect = text(found.get(), 0, 2) == QLatin1String("t");
    info.canChange = text(found.get(), 0, 3) == QLatin1String("t");
    // pg_has_role also accepts a member of the owning role, not just the owner itself.
    info.owned = text(found.get(), 0, 4) == QLatin1String("t");
    const QByteArray oid = QByteArray::number(info.oid);
    // System columns have negative numbers, and a dropped column keeps its catalog row, so both
    // are filtered out. The order by attnum fixes the positions that matchFields returns.
    const Result columns = connection.read(
        QStringLiteral("SELECT attname, atttypid, format_type(atttypid, atttypmod) FROM "
                       "pg_attribute WHERE attrelid = $1 AND attnum > 0 AND NOT attisdropped "
                       "ORDER BY attnum"),
        {oid});
    for (int row = 0; row < PQntuples(columns.get()); ++row) {
        info.columns.append({text(columns.get(), row, 0),
                             kindOf(text(columns.get(), row, 1).toUInt()),
                             text(columns.get(), row, 2)});
    }
    // This gives one row for each column of the primary key. A key over two columns gives two rows
    // and so leaves info.key empty, as does a single text column.
    const Result key = connection.read(
        QStringLiteral("SELECT a.attname, a.atttypid FROM pg_index i JOIN pg_attribute a ON "
                       "a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) WHERE "
                       "i.indrelid = $1 AND i.indisprimary"),
        {oid});
    if (PQntuples(key.get()) == 1 && kindOf(text(key.get(), 0, 1).toUInt()) == Kind::Integer) {
        info.key = text(key.get(), 0, 0);
    }
    return info;
}

// The result has one entry for each field, in the order of fields. With columns id, Name and
// fields NAME, city it is 1, -1. Where columns differ only in letter case, the first one wins.
QList<int> matchFields(const TableInfo& table, const QStringList& fields)
{
    QList<int> positions;
    for (const QString& field : fields) {
        int found = -1;
        for (int i = 0; i < table.columns.size() && found < 0; ++i) {
            if (table.columns.at(i).name.compare(field, Qt::CaseInsensitive) == 0) {
                found = i;
            }
        }
        positions.append(found);
    }
    return positions;
}

// A table qualifies when the number of its distinct lower-case names found in the list equals the
// length of the list. The fields must therefore differ in more than letter case, as a repeated one
// raises only the length.
QStringList tablesWithFields(Connection& connection, const QStringList& fields)
{
    // Builds a PostgreSQL array literal for the single parameter: the fields Id and a"b become
    // {"id","a\"b"}.
    QByteArray wanted = "{";
    for (qsizetype i = 0; i < fields.size(); ++i) {
        QString field = fields.at(i).toLower();
        // Backslashes come first. In the other order, the backslash put before a quote would
        // itself be doubled and the quote would end the element.
        field.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        field.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        wanted += (i > 0 ? "," : "") + ('"' + field + '"').toUtf8();
    }
    wanted += '}';
    const Result found = connection.read(
        QStringLiteral("SELECT n.nspname || '.' || c.relname FROM pg_class c JOIN pg_namespace n "
                       "ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p') AND "
                       "n.nspname NOT IN ('pg_catalog', 'information_schema') AND "
                       "has_table_privilege(c.oid, 'SELECT') AND "
                       "(SELECT count(DISTINCT lower(attname)) FROM pg_attribute WHERE attrelid = "
                       "c.oid AND attnum > 0 AND NOT attisdropped AND lower(attname) = ANY($1)) "
                       "= cardinality($1::text[]) ORDER BY 1"),
        {wanted});
    QStringList tables;
    for (int row = 0; row < PQntuples(found.get()); ++row) {
        tables.append(text(found.get(), row, 0));
    }
    return tables;
}

} // namespace Engine::Server
