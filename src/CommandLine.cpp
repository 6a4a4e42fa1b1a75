/*
 * Turns the program's arguments into a Request, answering on the terminal where no run is wanted.
 * The reader declares its own options and those Qt takes, parses, and then checks in a fixed
 * order: a parse error, help, version, too many files. The first check that applies prints its
 * text and gives back a Request with run false and an exit status; otherwise the file and the
 * database switch are filled in and run stays true.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace CommandLine {

namespace {

// Options QApplication takes for itself; accepted here so that they reach it. Each takes a value
// unless it is a plain switch.
struct QtOption
{
    const char* name;
    bool takesValue;
};

// A name missing from this table is refused as an unknown option, even if QApplication would
// understand it.
constexpr QtOption qtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"style", true},
    {"stylesheet", true},      {"session", true},
    {"display", true},         {"geometry", true},
    {"reverse", false},        {"widgetcount", false},
    {"nograb", false},         {"dograb", false},
    {"sync", false},
};

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Answered on standard output: the program ends there, successfully.
Request answered(const QString& text)
{
    print(stdout, text);
    return {false, 0, {}};
}

// Arguments the program cannot take: said on standard error, and the end is a usage error.
Request refused(const QString& why)
{
    const QString program = QStringLiteral("halvoren");
    print(stderr,
          program + QStringLiteral(": ") + why + QLatin1Char('\n') +
              QCoreApplication::translate("CommandLine", "Try '%1 --help' for more information.\n")
                  .arg(program));
    // By convention 2 means wrong usage; anyDatabase is not listed and so keeps its default,
    // false.
    return {false, 2, {}};
}

} // namespace

Request read(int argc, char* argv[])
{
    // Lives only for this call: Qt allows one application object at a time, so it has to be gone
    // before another is made.
    const QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("CommandLine", "Desktop database application."));
    // Qt's options are written with one dash and a whole word (-platform offscreen).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // With single-dash words read as long options, -h still matches the name h, but -hv is one
    // unknown word and not two switches.
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help")},
        QCoreApplication::translate("CommandLine", "Show this help and end."));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QCoreApplication::translate("CommandLine", "Show the version and end."));
    const QCommandLineOption anyDatabase(
        QStringLiteral("any-database"),
        QCoreApplication::translate(
            "CommandLine", "Open any database file, and let File, New create one: the demo's "
                           "rule that only its own sample opens is off for this run."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(anyDatabase);
    for (const QtOption& entry : qtOptions) {
        QCommandLineOption option(QString::fromLatin1(entry.name));
        // The value name is what makes the parser take the next argument along. Without it,
        // "-platform offscreen" would leave "offscreen" behind as a FILE.
        if (entry.takesValue) {
            option.setValueName(QStringLiteral("value"));
        }
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QCoreApplication::translate("CommandLine",
                                    "Database file to open as the current database."),
        QStringLiteral("[FILE]"));

    // parse() reports a failure to this code, where process() would end the program itself. It
    // comes before the help check, so --help beside an unknown option is refused with status 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        return refused(parser.errorText());
    }
    if (parser.isSet(help)) {
        return answered(parser.helpText());
    }
    if (parser.isSet(version)) {
        return answered(QCoreApplication::applicationName() + QLatin1Char(' ') +
                        QCoreApplication::applicationVersion() + QLatin1Char('\n'));
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        return refused(
            QCoreApplication::translate("CommandLine", "Give at most one database file."));
    }
    Request request;
    request.anyDatabase = parser.isSet(anyDatabase);
    if (!files.isEmpty()) {
        // Resolved against the current directory now, so a later change of directory does not
        // alter which file is meant. Whether it exists is not checked here.
        request.file = QFileInfo(files.constFirst()).absoluteFilePath();
    }
    return request;
}

} // namespace CommandLine
