// The settings file reader and writer on arbitrary file contents: reading never fails, a written
// value reads back as written, and a write keeps every other line of the file.

#include "FuzzSupport.h"

#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace {

// The reader and writer this target drives, with the private-profile semantics: a missing file,
// section or key gives the default; the answer is cut to size - 1 characters.
QString readKey(const QString& section, const QString& key, const QString& fallback,
                const QString& file)
{
    return Settings::GetPrivateProfileString(section, key, fallback, 80, file);
}

void writeKey(const QString& section, const QString& key, const QString& value, const QString& file)
{
    Settings::WritePrivateProfileString(section, key, value, file);
}

std::unique_ptr<QTemporaryDir> folder;
QString iniFile;

QByteArray readAll()
{
    QFile file(iniFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines of the file, without their line ends.
QList<QByteArray> lines(const QByteArray& bytes)
{
    QList<QByteArray> result = bytes.split('\n');
    for (QByteArray& line : result) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    return result;
}

// The sections and keys a hand-made file seems to hold, to ask the reader about them.
QList<QPair<QString, QString>> probes(const QByteArray& bytes)
{
    QList<QPair<QString, QString>> found;
    QString section;
    for (const QByteArray& raw : lines(bytes)) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            section = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed();
        } else if (line.contains(QLatin1Char('='))) {
            found.append({section, line.left(line.indexOf(QLatin1Char('='))).trimmed()});
        }
    }
    return found;
}

// A name or value the file format can hold: one line, no blanks at its ends, and no character
// that would end a section name or a key.
bool representable(const QString& text, const QString& forbidden)
{
    if (text != text.trimmed()) {
        return false;
    }
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || forbidden.contains(c) || c.isSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::quietQt();
    folder = std::make_unique<QTemporaryDir>();
    iniFile = folder->filePath(QStringLiteral("Halvoren.ini"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    const QString section = input.text();
    const QString key = input.text();
    const QString value = input.text().left(79);
    const QByteArray contents = input.rest();
    {
        QFile file(iniFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(contents) != contents.size()) {
            Fuzz::fail("cannot write the settings file");
        }
    }

    const auto asked = probes(contents);
    QStringList before;
    for (const auto& [s, k] : asked) {
        const QString answer = readKey(s, k, QStringLiteral("\x01"), iniFile);
        Fuzz::check(answer.size() <= 79, "a value is cut to the buffer", answer);
        before << answer;
    }
    readKey(section, key, QString(), iniFile); // any name at all may be asked for

    if (section.isEmpty() || key.isEmpty() || !representable(section, QStringLiteral("[]")) ||
        !representable(key, QStringLiteral("=[];")) || !representable(value, QString())) {
        return 0;
    }
    writeKey(section, key, value, iniFile);
    Fuzz::check(readKey(section, key, QStringLiteral("\x01"), iniFile) == value,
                "a written value reads back as written", value);

    const QByteArray after = readAll();
    const QList<QByteArray> kept = lines(after);
    qsizetype at = 0;
    for (const QByteArray& line : lines(contents)) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.section(QLatin1Char('='), 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            continue; // the written key's own line may change
        }
        while (at < kept.size() && kept.at(at) != line) {
            ++at;
        }
        Fuzz::check(at < kept.size(), "a write keeps every other line, in order",
                    QString::fromUtf8(line));
    }
    for (qsizetype i = 0; i < asked.size(); ++i) {
        const auto& [s, k] = asked.at(i);
        if (s.compare(section, Qt::CaseInsensitive) != 0 ||
            k.compare(key, Qt::CaseInsensitive) != 0) {
            Fuzz::check(readKey(s, k, QStringLiteral("\x01"), iniFile) == before.at(i),
                        "a write keeps the other keys' values", s + QLatin1Char('/') + k);
        }
    }
    return 0;
}
