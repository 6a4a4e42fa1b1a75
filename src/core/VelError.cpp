#include "core/VelError.h"

#include "base/RegularFile.h"
#include "core/Globals.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

namespace VelError {

bool gbInIDE = false;

bool bInIDE()
{
    // A debugger that is attached to us shows as a non-zero tracer in our process status.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    // The file reports a size of 0, so it is read whole rather than tested for its end.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("TracerPid:")) {
            return line.mid(10).trimmed().toLongLong() != 0;
        }
    }
    return false;
}

namespace {

// The system's general date format: short date, a blank and the long time; midnight shows the
// date alone. Time zone names are not part of it.
QString generalDate(const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0)) {
        return date;
    }
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    return date + QLatin1Char(' ') + locale.toString(when.time(), timeFormat.trimmed());
}

bool appendToLog(const QString& text)
{
    if (Globals::gsErrorLog.isEmpty()) {
        return false;
    }
    // Only an ordinary file, never waited for and kept to a bounded size: whatever stands under
    // the log's name must not hang or flood the program.
    return RegularFile::append(Globals::gsErrorLog, (text + QStringLiteral("\r\n")).toUtf8());
}

} // namespace

void ReportError(const QString& tag, qint32 number, const QString& description)
{
    const QString message = QCoreApplication::translate("VelError", "Error no. %1 in %2.\r\n%3")
                                .arg(QString::number(number), tag, description);
    try {
        Platform::services().msgBox(message, Platform::Style::Exclamation, QString());
    } catch (...) {
        // The reporter is the last line of defence; it must not become a failure itself.
    }
    if (Globals::gsErrorLog.isEmpty()) {
        return;
    }
    try {
        // The log's own lines stay English whatever the user's language, for whoever reads it
        // to help; the description is the one the user was shown.
        appendToLog(QStringLiteral("Error no. %1 in %2.\r\n%3\r\nDate and time: %4")
                        .arg(QString::number(number), tag, description,
                             generalDate(Platform::services().now())));
    } catch (...) {
    }
}

void WriteErrorLog(const QString& text)
{
    try {
        appendToLog(text);
    } catch (...) {
    }
}

} // namespace VelError
