#include "engine/server/ConnectionString.h"

#include "engine/server/PgHandles.h"

#include <QStringList>

namespace Engine::Server {

namespace {

// libpq's reasons quote the part of the string they stumbled on, which may be a password: only
// the kind of fault is passed on.
QString reasonFor(const char* error)
{
    const QByteArray said(error != nullptr ? error : "");
    if (said.contains("unterminated quoted string")) {
        return QStringLiteral("a quoted value has no closing quote.");
    }
    if (said.contains("missing \"=\"")) {
        return QStringLiteral("a setting is not written as name=value.");
    }
    if (said.contains("invalid connection option") || said.contains("invalid URI query")) {
        return QStringLiteral("it names a setting that does not exist (check the spelling).");
    }
    if (said.contains("URI") || said.contains("percent-encoded")) {
        return QStringLiteral("it is not a URI that can be read.");
    }
    return QStringLiteral("it cannot be read.");
}

ConninfoOptions parse(const QString& text, QString* problem = nullptr)
{
    char* error = nullptr;
    ConninfoOptions options(PQconninfoParse(text.toUtf8().constData(), &error));
    const Memory<char> message(error);
    if (!options && problem != nullptr) {
        *problem = reasonFor(error);
    }
    return options;
}

QString valueOf(const ConninfoOptions& options, const char* keyword)
{
    for (const PQconninfoOption* option = options.get(); option && option->keyword; ++option) {
        if (qstrcmp(option->keyword, keyword) == 0 && option->val != nullptr) {
            return QString::fromUtf8(option->val);
        }
    }
    return {};
}

QString quoted(const QString& value)
{
    QString escaped = value;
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
    return valueOf(parse(text), "password");
}

QString withoutPassword(const QString& text)
{
    const ConninfoOptions options = parse(text);
    if (!options) {
        return {};
    }
    if (valueOf(options, "password").isNull()) {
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

QString shownConnection(const QString& text)
{
    const ConninfoOptions options = parse(text);
    if (!options) {
        return {};
    }
    return fromFields({valueOf(options, "host"), valueOf(options, "port"),
                       valueOf(options, "dbname"), valueOf(options, "user")});
}

int connectTimeoutIn(const QString& text)
{
    const QString value = valueOf(parse(text), "connect_timeout");
    if (value.isNull()) {
        return -1;
    }
    // libpq reads what is not a positive number as no timeout at all.
    bool ok = false;
    const int seconds = value.trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds : 0;
}

QString fromFields(const ConnectionFields& fields)
{
    QStringList pairs;
    auto add = [&pairs](const char* key, const QString& value) {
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
