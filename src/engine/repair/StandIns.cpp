/*
 * Takes the name of a missing SQL function out of an engine message and registers a function of
 * that name which answers NULL whatever its arguments.
 */
#include "engine/repair/StandIns.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace Engine::StandIns {

namespace {

void computesNothing(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_null(context);
}

} // namespace

QString missingFunction(const QString& message)
{
    static const QRegularExpression missing(
        QStringLiteral("^(?:no such function: (\\w+)|unknown function: (\\w+)\\(\\))$"));
    const auto match = missing.match(message);
    // Each wording fills its own group and leaves the other empty; with no match both are, and so
    // is the answer.
    return match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
}

void add(sqlite3* db, const QString& function)
{
    const QByteArray name = function.toUtf8();
    sqlite3_create_function_v2(db, name.constData(), -1,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               &computesNothing, nullptr, nullptr, nullptr);
}

} // namespace Engine::StandIns
