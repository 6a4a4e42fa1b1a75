#pragma once

#include "engine/server/Connection.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the server's catalog says about one table: where it is, its columns and its key.
namespace Engine::Server {

enum class Kind
{
    Integer,
    Real,
    Boolean,
    Bytes,
    Text,  // character types: an empty value stays empty
    Other, // dates, times and the rest, exchanged as their text
};

struct Column
{
    QString name;
    Kind kind = Kind::Other;
    QString type; // as the server names it
};

struct TableInfo
{
    unsigned oid = 0;
    QString schema;
    QString name;
    QString quoted; // "schema"."name" for SQL text
    QString shown;  // schema.name for messages
    QList<Column> columns;
    QString key; // the primary key's column when it is one whole-number column, else empty
    bool canSelect = false;
    bool canChange = false; // any of insert, update, delete
    bool owned = false;     // the user may install triggers on it
};

// Looks the table up; nullopt when the server has no table of that name. name is read as SQL
// reads it (unquoted parts in lower case, "quoted" parts as written, schema. optional).
std::optional<TableInfo> describeTable(Connection& connection, const QString& name);

// The position in columns of each of fields (letter case ignored), -1 where missing.
QList<int> matchFields(const TableInfo& table, const QStringList& fields);

// The tables the user can read that hold every one of fields, as schema.name.
QStringList tablesWithFields(Connection& connection, const QStringList& fields);

// The parts of a table name as SQL reads it (schema, name); the schema is the first of the
// search path when none is given.
std::pair<QString, QString> splitName(Connection& connection, const QString& name);

} // namespace Engine::Server
