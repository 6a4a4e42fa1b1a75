/*
 * Checks, takes apart and rebuilds libpq connection strings. libpq's own parser does the reading,
 * so URIs and key=value text follow one path, and both rebuilding functions share one quoting
 * rule.
 */
#include "engine/server/ConnectionString.h"

#include "engine/server/PgHandles.h"

#include <QStringList>

namespace Engine::Server {

namespace {

// Answers null on failure and fills problem only then. Only settings present in the text carry a
// value; the others have a null val.
ConninfoOptions parse(const QString& text, QString* problem = nullptr)
{
    char* error = nullptr;
    ConninfoOptions options(PQconninfoParse(text.toUtf8().constData(), &error));
    // Takes over libpq's message, which the caller must release.
    const Memory<char> message(error);
    if (!options && problem != nullptr) {
        *problem = error != nullptr ? QString::fromUtf8(error).trimmed()
                                    : QStringLiteral("The connection string cannot be read.");
    }
    return options;
}

QString quoted(const QString& value)
{
    QString escaped = value;
    // Backslashes go first; otherwise those added before quotes would be doubled too. The value
    // it's becomes 'it\'s'.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

} // namespace

QString connectionProblem(const QString& text)
{
    QString problem;
    if (text.trimmed().isEmpty()) {
        return QStringLiteral("The connection string is empty.");
    }
    if (!parse(text, &problem)) {
        return problem;
    }
    return {};
}

QString passwordIn(const QString& text)
{
    const ConninfoOptions options = parse(text);
    for (const PQconninfoOption* option = options.get(); option && option->keyword; ++option) {
        if (qstrcmp(option->keyword, "password") == 0 && option->val != nullptr) {
            return QString::fromUtf8(option->val);
        }
    }
    return {};
}

// "host=db password=x" becomes "host='db'". A URI without a password keeps its form; one with a
// password turns into pairs in the order of libpq's option list.
QString withoutPassword(const QString& text)
{
    const ConninfoOptions options = parse(text);
    if (!options || passwordIn(text).isNull()) {
        return text;
    }
    QStringList pairs;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        if (option->val != nullptr && qstrcmp(option->keyword, "password") != 0) {
            pairs.append(QString::fromUtf8(option->keyword) + QLatin1Char('=') +
                         quoted(QString::fromUtf8(option->val)));
        }
    }
    return pairs.join(QLatin1Char(' '));
}

QString fromFields(const ConnectionFields& fields)
{
    QStringList pairs;
    auto add = [&pairs](const char* key, const QString& value) {
        // A blank field is left out, so libpq applies its own default for it.
        if (!value.trimmed().isEmpty()) {
            pairs.append(QString::fromLatin1(key) + QLatin1Char('=') + quoted(value.trimmed()));
        }
    };
    add("host", fields.host);
    add("port", fields.port);
    add("dbname", fields.database);
    add("user", fields.user);
    return pairs.join(QLatin1Char(' '));
}

} // namespace Engine::Server
