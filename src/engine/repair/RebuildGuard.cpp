#include "engine/repair/RebuildGuard.h"

#include "engine/repair/StandIns.h"

#include "engine/sqlite/Statement.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstring>

namespace Engine {

namespace {

bool same(const char* text, const QString& name)
{
    return text != nullptr && QString::fromUtf8(text).compare(name, Qt::CaseInsensitive) == 0;
}

// The repair's own statements read and write the fresh database and ask these pragmas only.
bool ownPragma(const char* name)
{
    for (const char* allowed :
         {"table_xinfo", "index_list", "index_xinfo", "integrity_check", "quick_check"}) {
        if (name != nullptr && std::strcmp(name, allowed) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

RebuildGuard::RebuildGuard(sqlite3* fresh) : m_db(fresh)
{
    sqlite3_db_config(fresh, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(fresh, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(fresh, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(fresh, SQLITE_LIMIT_ATTACHED, 0);
    // SQLite keeps this pointer, so the guard must stay at one address while it lives.
    sqlite3_set_authorizer(fresh, &RebuildGuard::authorize, this);
}

RebuildGuard::~RebuildGuard()
{
    // Taken off so that SQLite does not call into a destroyed guard; the connection must therefore
    // still be open here.
    sqlite3_set_authorizer(m_db, nullptr, nullptr);
}

int RebuildGuard::authorize(void* self, int action, const char* first, const char* second,
                            const char* database, const char*)
{
    return static_cast<const RebuildGuard*>(self)->decide(action, first, second, database);
}

// m_entry tells two modes apart: null for the repair's own statements, set while a definition from
// the file is compiled. SQLITE_DENY makes the compiling fail, so a refused statement never runs.
int RebuildGuard::decide(int action, const char* first, const char* second,
                         const char* database) const
{
    // The temp database is refused here as well, so CREATE TEMP TABLE gets no further. Actions
    // that concern no database pass null.
    if (database != nullptr && std::strcmp(database, "main") != 0) {
        m_refusal = QCoreApplication::translate("Engine", "it refers to another database");
        return SQLITE_DENY;
    }
    switch (action) {
    // Allowed in both modes, because a CREATE statement itself reads and writes the schema table,
    // and building an index asks for a reindex.
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_REINDEX:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        if (second != nullptr && std::strcmp(second, "load_extension") == 0) {
            m_refusal = QCoreApplication::translate("Engine", "it loads an extension");
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    case SQLITE_PRAGMA:
        if (m_entry == nullptr && ownPragma(first)) {
            return SQLITE_OK;
        }
        m_refusal = QCoreApplication::translate("Engine", "it holds a pragma");
        return SQLITE_DENY;
    case SQLITE_DELETE:
        if (m_entry == nullptr) {
            return SQLITE_OK; // rows the repair copies once more one by one
        }
        break;
    case SQLITE_TRANSACTION:
        if (m_entry == nullptr) {
            return SQLITE_OK; // the repair's own BEGIN and COMMIT
        }
        break;
    default:
        break;
    }
    if (m_entry == nullptr) {
        m_refusal = QCoreApplication::translate("Engine", "it is not part of rebuilding");
        return SQLITE_DENY;
    }
    const PageScan::SchemaEntry& entry = *m_entry;
    bool expected = false;
    switch (action) {
    case SQLITE_CREATE_TABLE:
        // AUTOINCREMENT brings its table of key counters along.
        expected = entry.type == QLatin1String("table") &&
                   (same(first, entry.name) || (m_creates > 0 && same(first, "sqlite_sequence")));
        break;
    case SQLITE_CREATE_INDEX:
        // A table's own UNIQUE and PRIMARY KEY constraints bring their indexes along.
        expected = (entry.type == QLatin1String("index") && same(first, entry.name) &&
                    same(second, entry.table)) ||
                   (entry.type == QLatin1String("table") && m_creates > 0 &&
                    QString::fromUtf8(first).startsWith(QStringLiteral("sqlite_autoindex_") +
                                                        entry.name + QLatin1Char('_')) &&
                    same(second, entry.name));
        // Answered here, so an automatic index such as sqlite_autoindex_T_1 neither counts as a
        // creation nor meets the test for a second one below. A refusal sets no reason, so
        // attempt() falls back on SQLite's message.
        if (entry.type == QLatin1String("table")) {
            return expected ? SQLITE_OK : SQLITE_DENY;
        }
        break;
    case SQLITE_CREATE_VIEW:
        expected = entry.type == QLatin1String("view") && same(first, entry.name);
        break;
    case SQLITE_CREATE_TRIGGER:
        expected = entry.type == QLatin1String("trigger") && same(first, entry.name) &&
                   same(second, entry.table);
        break;
    default:
        m_refusal = QCoreApplication::translate("Engine", "it does more than create");
        return SQLITE_DENY;
    }
    // Comes before the count, so the table AUTOINCREMENT adds does not look like a second
    // creation.
    if (action == SQLITE_CREATE_TABLE && m_creates > 0 && same(first, "sqlite_sequence")) {
        return SQLITE_OK;
    }
    if (!expected || m_creates > 0) {
        m_refusal =
            QCoreApplication::translate("Engine", "it does not create the %1 its entry names")
                .arg(entry.type);
        return SQLITE_DENY;
    }
    ++m_creates;
    return SQLITE_OK;
}

namespace {

// Searches the plain text, so a name inside a comment or string counts too, which errs towards
// refusal.
bool calls(const QString& sql, const QString& function)
{
    return QRegularExpression(
               QStringLiteral("\\b%1\\s*\\(").arg(QRegularExpression::escape(function)),
               QRegularExpression::CaseInsensitiveOption)
        .match(sql)
        .hasMatch();
}

QString onlyItsProgram(const QString& function)
{
    return QCoreApplication::translate(
               "Engine", "the function %1, which only the program that made the file has")
        .arg(function);
}

} // namespace

QString RebuildGuard::create(const PageScan::SchemaEntry& entry)
{
    // An index's keys and a stored computed column would be computed anew from the stand-in.
    static const QRegularExpression stored(QStringLiteral("\\bSTORED\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto refusal = [&](const QString& function) {
        return entry.type == QLatin1String("index")
                   ? QCoreApplication::translate("Engine", "it calls %1")
                         .arg(onlyItsProgram(function))
                   : QStringLiteral("it stores a computed column and calls %1")
                         .arg(onlyItsProgram(function));
    };
    // The word STORED counts wherever it stands in the table's text, even as a column name.
    const bool needsResults =
        entry.type == QLatin1String("index") ||
        (entry.type == QLatin1String("table") && stored.match(entry.sql).hasMatch());
    for (const QString& function : std::as_const(m_standIns)) {
        if (needsResults && calls(entry.sql, function)) {
            return refusal(function);
        }
    }
    for (int tries = 0;; ++tries) {
        const QString reason = attempt(entry);
        const QString function = StandIns::missingFunction(reason);
        if (function.isEmpty() || entry.type != QLatin1String("table") || tries == 16) {
            return reason;
        }
        if (needsResults) {
            return refusal(function);
        }
        StandIns::add(m_db, function);
        m_standIns << function;
    }
}

QString RebuildGuard::attempt(const PageScan::SchemaEntry& entry)
{
    if (!entry.sql.trimmed().startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive)) {
        return QCoreApplication::translate("Engine", "its definition is not a CREATE statement");
    }
    // Set before the statement is built, because compiling it is what calls the authorizer.
    m_entry = &entry;
    m_creates = 0;
    m_refusal.clear();
    Statement statement(m_db, entry.sql);
    QString reason;
    if (!statement.ok()) {
        // The guard's own reason comes first, since SQLite reports a denial without saying why.
        reason = !m_refusal.isEmpty() ? m_refusal : statement.message();
    } else if (statement.get() == nullptr || m_creates != 1) {
        reason = QCoreApplication::translate(
                     "Engine", "its definition does not create the %1 its entry names")
                     .arg(entry.type);
    } else if (!statement.rest().trimmed().isEmpty()) {
        // Found before step() runs, so a definition with more text behind it creates nothing.
        reason =
            QCoreApplication::translate("Engine", "its definition holds more than one statement");
    } else if (statement.step() != SQLITE_DONE) {
        reason = QString::fromUtf8(sqlite3_errmsg(m_db));
    }
    statement.finalize();
    // Each path that set m_entry comes through here. Left set, it would have the repair's next
    // statements judged as part of this definition, through a pointer the caller may no longer
    // keep alive.
    m_entry = nullptr;
    return reason;
}

} // namespace Engine
