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

} // namespace

Request read(int argc, char* argv[])
{
    const QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("CommandLine", "Desktop database application."));
    // Qt's options are written with one dash and a whole word (-platform offscreen).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help")},
        QCoreApplication::translate("CommandLine", "Show this help and end."));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QCoreApplication::translate("CommandLine", "Show the version and end."));
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption& entry : qtOptions) {
        QCommandLineOption option(QString::fromLatin1(entry.name));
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

    Request request;
    const QString program = QStringLiteral("halvoren");
    if (!parser.parse(QCoreApplication::arguments())) {
        print(stderr, program + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n') +
                          QCoreApplication::translate("CommandLine",
                                                      "Try '%1 --help' for more information.\n")
                              .arg(program));
        request.run = false;
        request.status = 2;
        return request;
    }
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        request.run = false;
        return request;
    }
    if (parser.isSet(version)) {
        print(stdout, QCoreApplication::applicationName() + QLatin1Char(' ') +
                          QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        request.run = false;
        return request;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        print(stderr,
              program + QStringLiteral(": ") +
                  QCoreApplication::translate("CommandLine", "Give at most one database file.\n") +
                  QCoreApplication::translate("CommandLine",
                                              "Try '%1 --help' for more information.\n")
                      .arg(program));
        request.run = false;
        request.status = 2;
        return request;
    }
    if (!files.isEmpty()) {
        request.file = QFileInfo(files.constFirst()).absoluteFilePath();
    }
    return request;
}

} // namespace CommandLine
