/*
 * Installs and finds the PostgreSQL triggers through which a table announces its changes with
 * pg_notify. installTrigger creates one function in the table's schema and two triggers on the
 * table, which hand that function the channel and the key column as arguments. Sender and listener
 * meet only through channelOf, so both sides must take the channel name from it.
 */
#include "engine/server/Trigger.h"

#include <QCoreApplication>

#include "base/Error.h"

namespace Engine::Server {

namespace {

const QString triggerName = QStringLiteral("halvoren_notify");

// CREATE TRIGGER takes no query parameters, so its arguments must be written into the SQL as
// literals. PQescapeLiteral adds the surrounding quotes itself; when it fails it returns null,
// which becomes an empty string here.
QString literal(Connection& connection, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const Memory<char> quoted(
        PQescapeLiteral(connection.handle(), utf8.constData(), static_cast<size_t>(utf8.size())));
    return quoted ? QString::fromUtf8(quoted.get()) : QString();
}

} // namespace

// Built from the OID, the channel survives a rename of the table: OID 16423 gives halvoren_16423.
// A table dropped and created again has a new OID and so a new channel.
QString channelOf(const TableInfo& table)
{
    return QStringLiteral("halvoren_%1").arg(table.oid);
}

// Looks for the row trigger by its name alone; the truncate trigger and the function are not
// checked.
bool hasTrigger(Connection& connection, const TableInfo& table)
{
    const Result found = connection.read(
        QStringLiteral("SELECT 1 FROM pg_trigger WHERE tgrelid = $1 AND tgname = $2"),
        {QByteArray::number(table.oid), triggerName.toUtf8()});
    return PQntuples(found.get()) > 0;
}

void installTrigger(Connection& connection, const TableInfo& table)
{
    if (!table.owned) {
        throw VelError::Error(
            VelError::Number::PermissionDenied,
            QCoreApplication::translate(
                "Engine::Server",
                "Only the owner of the table '%1' on the server '%2' can install the "
                "trigger. Without it, windows check the rows they show every few "
                "seconds.")
                .arg(table.shown, connection.shown()));
    }
    const QString function = connection.quote(table.schema) + QStringLiteral(".halvoren_notify");
    const QString trigger = connection.quote(triggerName);
    // The key is read by name from the row, so one function serves every table of the schema.
    connection.begin();
    // PostgreSQL runs these definitions inside the transaction, so a failure halfway brings back
    // the old triggers that were already dropped.
    try {
        // Changing key 5 to 8 sends "D 5" and then "I 8"; changing another column of row 5 sends
        // "U 5". The statement level is tested first because a TRUNCATE has no OLD or NEW row to
        // read a key from. The returned null is ignored, as the triggers run AFTER the change.
        connection.exec(
            QStringLiteral(
                "CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $body$\n"
                "BEGIN\n"
                "  IF TG_LEVEL = 'STATEMENT' THEN\n"
                "    PERFORM pg_notify(TG_ARGV[0], 'R');\n"
                "  ELSIF TG_OP = 'DELETE' THEN\n"
                "    PERFORM pg_notify(TG_ARGV[0], 'D ' || (to_jsonb(OLD) ->> TG_ARGV[1]));\n"
                "  ELSIF TG_OP = 'INSERT' THEN\n"
                "    PERFORM pg_notify(TG_ARGV[0], 'I ' || (to_jsonb(NEW) ->> TG_ARGV[1]));\n"
                "  ELSIF (to_jsonb(OLD) ->> TG_ARGV[1]) IS DISTINCT FROM "
                "(to_jsonb(NEW) ->> TG_ARGV[1]) THEN\n"
                "    PERFORM pg_notify(TG_ARGV[0], 'D ' || (to_jsonb(OLD) ->> TG_ARGV[1]));\n"
                "    PERFORM pg_notify(TG_ARGV[0], 'I ' || (to_jsonb(NEW) ->> TG_ARGV[1]));\n"
                "  ELSE\n"
                "    PERFORM pg_notify(TG_ARGV[0], 'U ' || (to_jsonb(NEW) ->> TG_ARGV[1]));\n"
                "  END IF;\n"
                "  RETURN NULL;\n"
                "END\n"
                "$body$")
                .arg(function));
        // The order matters: the channel becomes TG_ARGV[0] and the key column TG_ARGV[1] in the
        // function.
        const QString arguments = literal(connection, channelOf(table)) + QStringLiteral(", ") +
                                  literal(connection, table.key);
        // CREATE TRIGGER fails when the name is taken, so dropping first is what lets an installed
        // trigger be renewed.
        connection.exec(
            QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(trigger, table.quoted));
        connection.exec(QStringLiteral("DROP TRIGGER IF EXISTS halvoren_notify_truncate ON %1")
                            .arg(table.quoted));
        connection.exec(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE ON %2 "
                                       "FOR EACH ROW EXECUTE FUNCTION %3(%4)")
                            .arg(trigger, table.quoted, function, arguments));
        // TRUNCATE fires no row triggers and needs this one at statement level.
        connection.exec(QStringLiteral("CREATE TRIGGER halvoren_notify_truncate AFTER TRUNCATE "
                                       "ON %1 FOR EACH STATEMENT EXECUTE FUNCTION %2(%3)")
                            .arg(table.quoted, function, arguments));
        connection.commit();
    } catch (...) {
        connection.rollback();
        throw;
    }
}

} // namespace Engine::Server
