#include "core/SettingsProfile.h"

#include "base/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace Globals::SettingsProfile {

namespace {

// One line of the file: its bytes without the line end, and where the next line starts.
struct Line
{
    qsizetype begin = 0;
    qsizetype end = 0;  // end of the content, before "\r\n" or "\n"
    qsizetype next = 0; // start of the following line
};

QList<Line> splitLines(const QByteArray& bytes)
{
    QList<Line> lines;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        Line line;
        line.begin = pos;
        const qsizetype newline = bytes.indexOf('\n', pos);
        line.next = newline < 0 ? bytes.size() : newline + 1;
        line.end = newline < 0 ? bytes.size() : newline;
        if (line.end > line.begin && bytes.at(line.end - 1) == '\r') {
            --line.end;
        }
        lines.append(line);
        pos = line.next;
    }
    return lines;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlank(text.at(end - 1))) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

QString lineText(const QByteArray& bytes, const Line& line)
{
    qsizetype begin = line.begin;
    // A byte order mark before the first line is not part of it.
    if (begin == 0 && bytes.startsWith("\xEF\xBB\xBF")) {
        begin = qMin<qsizetype>(3, line.end);
    }
    return QString::fromUtf8(bytes.constData() + begin, line.end - begin);
}

// The section a line opens, or nothing when it is not a section line.
std::optional<QString> sectionName(const QString& text)
{
    const QStringView line = trimmed(text);
    if (!line.startsWith(QLatin1Char('['))) {
        return std::nullopt;
    }
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    const QStringView name = close < 0 ? line.sliced(1) : line.sliced(1, close - 1);
    return trimmed(name).toString();
}

struct Entry
{
    QStringView key;
    QStringView value;
};

std::optional<Entry> entry(const QString& text)
{
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0) {
        return std::nullopt;
    }
    const QStringView key = trimmed(QStringView(text).first(equals));
    if (key.isEmpty() || key.startsWith(QLatin1Char(';'))) {
        return std::nullopt;
    }
    return Entry{key, trimmed(QStringView(text).sliced(equals + 1))};
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where the section and the key were found in the file.
struct Location
{
    qsizetype section = -1;       // index of the section line
    qsizetype key = -1;           // index of the key line
    qsizetype lastInSection = -1; // last non-blank line of the section
};

Location locate(const QByteArray& bytes, const QList<Line>& lines, QStringView section,
                QStringView key, std::optional<QString>* value = nullptr)
{
    Location found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString text = lineText(bytes, lines.at(i));
        if (const auto name = sectionName(text)) {
            if (found.section >= 0) {
                break; // only the first section of that name counts
            }
            if (sameName(*name, section)) {
                found.section = i;
                found.lastInSection = i;
            }
            continue;
        }
        if (found.section < 0) {
            continue;
        }
        if (!trimmed(text).isEmpty()) {
            found.lastInSection = i;
        }
        if (found.key < 0) {
            if (const auto item = entry(text); item && sameName(item->key, key)) {
                found.key = i;
                if (value != nullptr) {
                    *value = item->value.toString();
                }
            }
        }
    }
    return found;
}

QByteArray lineEnd(const QByteArray& bytes)
{
    const qsizetype newline = bytes.indexOf('\n');
    if (newline > 0 && bytes.at(newline - 1) == '\r') {
        return QByteArrayLiteral("\r\n");
    }
    return QByteArrayLiteral("\n");
}

// What ends the unfinished last line of the file: nothing when it ends in "\n", the "\n" of a
// "\r\n" when it ends in a lone "\r" (which reading already takes for a line end, so a second
// line end would leave the "\r" in its text), a whole line end otherwise.
QByteArray lastLineEnd(const QByteArray& bytes, const QByteArray& newline)
{
    if (bytes.isEmpty() || bytes.endsWith('\n')) {
        return {};
    }
    return bytes.endsWith('\r') ? QByteArrayLiteral("\n") : newline;
}

// For a number beyond the range of double: whether it is too small rather than too large. Its
// size is where its first non-zero digit stands (past the point counts negative) plus its
// exponent; both are counted with a ceiling, since the text may be of any length.
bool tooSmall(const std::string& number)
{
    constexpr long long ceiling = 1'000'000'000;
    long long position = 0;
    bool point = false;
    bool found = false;
    std::size_t i = 0;
    for (; i < number.size() && number[i] != 'e'; ++i) {
        const char c = number[i];
        if (c == '.') {
            point = true;
        } else if (c >= '1' && c <= '9') {
            found = true;
        }
        if (c >= '0' && c <= '9') {
            if (!found && point) {
                position = std::max(position - 1, -ceiling);
            } else if (found && !point) {
                position = std::min(position + 1, ceiling);
            }
        }
        if (found && point) {
            break;
        }
    }
    long long exponent = 0;
    const std::size_t mark = number.find('e');
    if (mark != std::string::npos) {
        const bool negative = mark + 1 < number.size() && number[mark + 1] == '-';
        for (std::size_t j = mark + 1; j < number.size(); ++j) {
            if (number[j] >= '0' && number[j] <= '9') {
                exponent = std::min(exponent * 10 + (number[j] - '0'), ceiling);
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return position + exponent <= 0;
}

} // namespace

std::optional<QString> lookup(const QByteArray& bytes, QStringView section, QStringView key)
{
    std::optional<QString> value;
    locate(bytes, splitLines(bytes), section, key, &value);
    return value;
}

bool isStorable(const QString& key, const QString& value)
{
    auto breaksLines = [](const QString& text) {
        return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
               text.contains(QChar(0));
    };
    // A key line must not read as a section line or a comment, and must not begin with a byte
    // order mark, which decoding drops at the start of a line.
    const QStringView start = trimmed(key);
    return !breaksLines(key) && !breaksLines(value) && !key.contains(QLatin1Char('=')) &&
           !start.startsWith(QLatin1Char('[')) && !start.startsWith(QLatin1Char(';')) &&
           !start.startsWith(QChar(QChar::ByteOrderMark));
}

QByteArray withValue(const QByteArray& bytes, const QString& section, const QString& key,
                     const QString& value)
{
    const QList<Line> lines = splitLines(bytes);
    const Location found = locate(bytes, lines, section, key);
    const QByteArray newline = lineEnd(bytes);
    const QByteArray item = (key + QLatin1Char('=') + value).toUtf8();

    if (found.key >= 0) {
        const Line& line = lines.at(found.key);
        QByteArray result = bytes;
        result.replace(line.begin, line.end - line.begin, item);
        return result;
    }
    if (found.section >= 0) {
        const Line& after = lines.at(found.lastInSection);
        QByteArray result = bytes;
        if (after.next == bytes.size() && !bytes.endsWith('\n')) {
            // The last line of the file has no line end yet.
            result.insert(after.next, lastLineEnd(bytes, newline) + item);
        } else {
            result.insert(after.next, item + newline);
        }
        return result;
    }
    QByteArray result = bytes;
    result += lastLineEnd(bytes, newline);
    result += QByteArray("[") + section.toUtf8() + "]" + newline + item + newline;
    return result;
}

QString readString(const QString& file, const QString& section, const QString& key,
                   const QString& defaultValue, int size, QString* problem)
{
    QString value = defaultValue;
    const RegularFile::Content content = RegularFile::read(file);
    if (content.status == RegularFile::Status::Read) {
        if (const auto stored = lookup(content.bytes, section, key)) {
            value = *stored;
            // A value written by hand in quotes means what is between them.
            const bool quoted = value.size() >= 2 && value.front() == value.back() &&
                                (value.front() == u'"' || value.front() == u'\'');
            if (quoted) {
                value = value.mid(1, value.size() - 2);
            }
        }
    } else if (problem != nullptr) {
        *problem = RegularFile::describe(content.status, file);
    }
    const qsizetype room = qMax(0, size - 1);
    if (value.size() > room) {
        value.truncate(room);
        // Never leave half of a character behind.
        if (!value.isEmpty() && value.back().isHighSurrogate()) {
            value.chop(1);
        }
    }
    return value;
}

bool writeString(const QString& file, const QString& section, const QString& key,
                 const QString& value)
{
    if (!isStorable(key, value) || section.contains(QLatin1Char(']')) ||
        !isStorable(section, QString())) {
        return false;
    }
    QByteArray bytes;
    const QFileInfo info(file);
    if (info.isSymLink() && !info.exists()) {
        // A link that leads nowhere (or round in a loop): the new file would take the link's
        // place.
        return false;
    }
    if (info.exists()) {
        // A file that cannot be read or written is left alone: replacing it would lose what it
        // holds or override its protection. So is anything that is not an ordinary file of a
        // settings file's size.
        if (!info.isWritable()) {
            return false;
        }
        RegularFile::Content content = RegularFile::read(file);
        if (content.status != RegularFile::Status::Read) {
            return false;
        }
        bytes = std::move(content.bytes);
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray updated = withValue(bytes, section, key, value);
    if (out.write(updated) != updated.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

double parseNumber(QStringView text)
{
    std::string number;
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && isBlank(text.at(i))) {
            ++i;
        }
    };
    auto isDigit = [&](qsizetype at) {
        return at < text.size() && text.at(at) >= QLatin1Char('0') &&
               text.at(at) <= QLatin1Char('9');
    };
    auto takeDigits = [&] {
        bool any = false;
        for (skipBlanks(); isDigit(i); skipBlanks()) {
            number += static_cast<char>(text.at(i).unicode());
            ++i;
            any = true;
        }
        return any;
    };

    skipBlanks();
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        number += static_cast<char>(text.at(i).unicode());
        ++i;
    }
    bool digits = takeDigits();
    if (i < text.size() && text.at(i) == QLatin1Char('.')) {
        number += '.';
        ++i;
        digits = takeDigits() || digits;
    }
    if (!digits) {
        return 0;
    }
    // An exponent counts only when a digit follows it.
    if (i < text.size() && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        const qsizetype mark = i;
        const std::string mantissa = number;
        ++i;
        skipBlanks();
        std::string exponent = "e";
        if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
            exponent += static_cast<char>(text.at(i).unicode());
            ++i;
        }
        number += exponent;
        if (!takeDigits()) {
            number = mantissa;
            i = mark;
        }
    }
    // from_chars ignores the user's locale; a number beyond the range of double stays infinite,
    // for the caller to refuse.
    double value = 0;
    const char* first = number.c_str();
    if (*first == '+') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, number.c_str() + number.size(), value);
    Q_UNUSED(end);
    if (error == std::errc::result_out_of_range) {
        const bool negative = number.front() == '-';
        return tooSmall(number) ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    return value;
}

QString formatNumber(double value)
{
    if (!std::isfinite(value)) {
        value = 0;
    }
    QString text;
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        text = QString::number(static_cast<qint64>(value));
    } else {
        text = QString::number(value, 'g', 7);
    }
    return value < 0 ? text : QLatin1Char(' ') + text;
}

} // namespace Globals::SettingsProfile
