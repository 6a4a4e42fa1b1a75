/*
 * Answers questions about a libpq connection string and rebuilds it in other shapes, leaving the
 * reading of its syntax to libpq. Each answer comes from parsing the text afresh into an option
 * list and looking settings up there by keyword, so key=value strings and URIs are treated alike
 * and no result is kept between calls. A null string stands for a setting that was not given,
 * which some answers tell apart from an empty one.
 */
#include "engine/server/ConnectionString.h"

#include "engine/server/PgHandles.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

namespace Engine::Server {

namespace {

// libpq's reasons quote the part of the string they stumbled on, which may be a password: only
// the kind of fault is passed on.
QString reasonFor(const char* error)
{
    const QByteArray said(error != nullptr ? error : "");
    if (said.contains("unterminated quoted string")) {
        return QCoreApplication::translate("Engine::Server",
                                           "a quoted value has no closing quote.");
    }
    if (said.contains("missing \"=\"")) {
        return QCoreApplication::translate("Engine::Server",
                                           "a setting is not written as name=value.");
    }
    // Tested before the general URI case below: "invalid URI query" also contains "URI", and a
    // misspelt setting in a URI would otherwise be reported as an unreadable URI.
    if (said.contains("invalid connection option") || said.contains("invalid URI query")) {
        return QCoreApplication::translate(
            "Engine::Server", "it names a setting that does not exist (check the spelling).");
    }
    if (said.contains("URI") || said.contains("percent-encoded")) {
        return QCoreApplication::translate("Engine::Server", "it is not a URI that can be read.");
    }
    return QCoreApplication::translate("Engine::Server", "it cannot be read.");
}

// The options are null when text cannot be read. problem is written only then, so a caller's null
// string stays null on success.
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

// Null when options is null or the text gave the keyword no value; a value given as '' comes back
// empty but not null. The array ends with an entry whose keyword is null.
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
    // Backslashes go first: done second, this would double the ones just added before quotes. The
    // value it's becomes 'it\'s'.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// Quoted only where libpq needs it, for the texts that put the connection in quotes of their own.
QString quotedWhereNeeded(const QString& value)
{
    static const QRegularExpression needs(QStringLiteral("[\\s'\\\\]"));
    return value.isEmpty() || value.contains(needs) ? quoted(value) : value;
}

// What libpq would take from its environment (PGHOST, PGDATABASE, ...) and its defaults.
QString fromDefaults(const char* keyword)
{
    const ConninfoOptions defaults(PQconndefaults());
    return valueOf(defaults, keyword);
}

} // namespace

QString connectionProblem(const QString& text)
{
    // An empty string is libpq's own: every setting from the environment, as psql takes it.
    QString problem;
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
    // Tests for null, not empty: a text with password='' still goes through the rebuild, while one
    // that names no password keeps its form, a URI staying a URI.
    if (valueOf(options, "password").isNull()) {
        return text;
    }
    QStringList pairs;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        // Settings the text did not give have no value here and are left out, so what the
        // environment supplies is not frozen into the rebuilt string.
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
    QStringList pairs;
    for (const char* keyword : {"host", "port", "dbname", "user"}) {
        QString value = valueOf(options, keyword).trimmed();
        // A string that names no server at all connects where the environment says.
        if (value.isEmpty() && text.trimmed().isEmpty()) {
            value = fromDefaults(keyword).trimmed();
        }
        if (!value.isEmpty()) {
            pairs.append(QString::fromLatin1(keyword) + QLatin1Char('=') +
                         quotedWhereNeeded(value));
        }
    }
    return pairs.join(QLatin1Char(' '));
}

QString serverName(const QString& text)
{
    const ConninfoOptions options = parse(text);
    if (!options) {
        return {};
    }
    // Falls back setting by setting, unlike shownConnection(), which asks the environment only
    // when the whole text is blank.
    const auto setting = [&](const char* keyword) {
        const QString value = valueOf(options, keyword).trimmed();
        return value.isEmpty() ? fromDefaults(keyword).trimmed() : value;
    };
    QString name = setting("host");
    if (name.isEmpty()) {
        name = QStringLiteral("localhost");
    }
    // The port is taken from the text alone, so a default one is not shown: "host=db port=5433
    // dbname=shop" gives db:5433/shop, without the port db/shop.
    if (const QString port = valueOf(options, "port").trimmed(); !port.isEmpty()) {
        name += QLatin1Char(':') + port;
    }
    if (const QString database = setting("dbname"); !database.isEmpty()) {
        name += QLatin1Char('/') + database;
    }
    return name;
}

int connectTimeoutIn(const QString& text)
{
    const QString value = valueOf(parse(text), "connect_timeout");
    if (value.isNull()) {
        return -1;
    }
    // libpq reads what is not a positive number as no timeout at all.
    bool ok = false;
    // toInt() gives 0 with ok false for what is no number; 5 stays 5, while 0 and -3 both give 0.
    const int seconds = value.trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds : 0;
}

bool wantsWritableSession(const QString& text)
{
    const QString asked = valueOf(parse(text), "target_session_attrs").trimmed();
    return asked == QLatin1String("read-write") || asked == QLatin1String("primary");
}

QString fromFields(const ConnectionFields& fields)
{
    QStringList pairs;
    // A blank field is left out, which leaves it to libpq's environment and defaults. Quoting
    // keeps a blank inside a value from starting another setting.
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
