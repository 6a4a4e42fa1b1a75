// The settings file format on arbitrary bytes: looking a key up never fails, a stored value reads
// back as stored, storing it again changes nothing, and storing keeps every other line of the file
// and every other key's value.

#include "FuzzSupport.h"

#include "core/SettingsProfile.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <algorithm>

namespace {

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

QString trimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// The sections and keys that a file seems to hold, found by a plain scan, to ask about them.
QList<QPair<QString, QString>> probes(const QByteArray& bytes)
{
    QList<QPair<QString, QString>> found;
    QString section;
    for (const QByteArray& raw : lines(bytes)) {
        const QString line = trimmed(QString::fromUtf8(raw));
        if (line.startsWith(QLatin1Char('['))) {
            section = trimmed(line.mid(1, line.indexOf(QLatin1Char(']')) - 1));
        } else if (line.contains(QLatin1Char('='))) {
            found.append({section, trimmed(line.left(line.indexOf(QLatin1Char('='))))});
        }
    }
    return found;
}

// A name the program would give: one line, nothing at its ends that reading trims away, and text
// that UTF-8 holds.
bool plainName(const QString& text, const QString& forbidden)
{
    if (text.isEmpty() || text != trimmed(text)) {
        return false;
    }
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.isSurrogate() || forbidden.contains(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Globals::SettingsProfile;
    Fuzz::Input input(data, size);
    const QString section = input.text();
    const QString key = input.text();
    const QString value = input.text();
    const QByteArray bytes = input.rest();

    lookup(bytes, section, key); // any name at all may be asked for
    const auto asked = probes(bytes);
    QList<std::optional<QString>> before;
    for (const auto& [s, k] : asked) {
        before << lookup(bytes, s, k);
    }

    if (!isStorable(key, value) || !plainName(section, QStringLiteral("]")) ||
        !plainName(key, QString()) || value.contains(QChar(0)) ||
        std::any_of(value.begin(), value.end(), [](QChar c) { return c.isSurrogate(); })) {
        return 0;
    }
    const QByteArray stored = withValue(bytes, section, key, value);
    Fuzz::check(lookup(stored, section, key) == trimmed(value), "a stored value reads back",
                section + QLatin1Char('/') + key + QLatin1Char('=') + value);
    Fuzz::check(withValue(stored, section, key, value) == stored, "storing again changes nothing");

    const QList<QByteArray> kept = lines(stored);
    qsizetype at = 0;
    for (const QByteArray& line : lines(bytes)) {
        const QString text = QString::fromUtf8(line);
        if (text.contains(QLatin1Char('=')) &&
            trimmed(text.section(QLatin1Char('='), 0, 0)).compare(key, Qt::CaseInsensitive) == 0) {
            continue; // a line of this key's name may be the one that changed
        }
        while (at < kept.size() && kept.at(at) != line) {
            ++at;
        }
        Fuzz::check(at < kept.size(), "storing keeps every other line, in order",
                    QString::fromUtf8(line));
        ++at;
    }
    for (qsizetype i = 0; i < asked.size(); ++i) {
        const auto& [s, k] = asked.at(i);
        if (s.compare(section, Qt::CaseInsensitive) != 0 ||
            k.compare(key, Qt::CaseInsensitive) != 0) {
            Fuzz::check(lookup(stored, s, k) == before.at(i),
                        "storing keeps the other keys' values", s + QLatin1Char('/') + k);
        }
    }
    return 0;
}
