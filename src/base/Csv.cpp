#include "base/Csv.h"

#include "base/Error.h"

#include <QCoreApplication>

#include <array>

namespace Csv {

namespace {

constexpr std::array<char, 3> bom{'\xEF', '\xBB', '\xBF'};

} // namespace

Reader::Reader(char delimiter) : m_delimiter(delimiter) {}

void Reader::fail(const char* what, qint64 line) const
{
    throw VelError::Error(VelError::Number::ExternalFormat,
                          QCoreApplication::translate("Csv", "Line %1, field %2: %3")
                              .arg(line)
                              .arg(m_record.fields.size() + 1)
                              .arg(QCoreApplication::translate("Csv", what)));
}

void Reader::endField()
{
    m_record.fields.append(m_decoder.decode(m_field));
    m_record.quoted.push_back(m_fieldQuoted);
    m_field.clear();
    m_fieldQuoted = false;
}

void Reader::endRecord(std::vector<Record>& out)
{
    endField();
    m_record.line = m_recordLine;
    out.push_back(std::move(m_record));
    m_record = Record();
    m_state = State::FieldStart;
}

void Reader::feed(const char* data, qsizetype size, std::vector<Record>& out)
{
    qsizetype i = 0;
    // The byte order mark, possibly cut across pieces.
    while (m_atStart && i < size) {
        if (data[i] == bom.at(static_cast<std::size_t>(m_bomSeen))) {
            ++i;
            if (++m_bomSeen == static_cast<int>(bom.size())) {
                m_atStart = false;
            }
            continue;
        }
        // Not a mark after all: what matched of it is text.
        m_field.append(bom.data(), m_bomSeen);
        if (m_bomSeen > 0) {
            m_state = State::Unquoted;
        }
        m_atStart = false;
    }
    for (; i < size; ++i) {
        const char c = data[i];
        if (m_afterCr) {
            m_afterCr = false;
            if (c == '\n') {
                continue; // CR LF is one line end
            }
        }
        const bool lineEnd = c == '\n' || c == '\r';
        switch (m_state) {
        case State::FieldStart:
            if (c == '"') {
                m_state = State::Quoted;
                m_fieldQuoted = true;
                m_quoteLine = m_line;
                break;
            }
            m_state = State::Unquoted;
            [[fallthrough]];
        case State::Unquoted:
            if (c == m_delimiter) {
                endField();
                m_state = State::FieldStart;
            } else if (lineEnd) {
                endRecord(out);
            } else {
                m_field.append(c); // a quote inside an unquoted field is kept as it is
            }
            break;
        case State::Quoted:
            if (c == '"') {
                m_state = State::QuoteInQuoted;
            } else {
                m_field.append(c);
            }
            break;
        case State::QuoteInQuoted:
            if (c == '"') {
                m_field.append('"');
                m_state = State::Quoted;
                break;
            }
            m_state = State::AfterQuoted;
            [[fallthrough]];
        case State::AfterQuoted:
            if (c == m_delimiter) {
                endField();
                m_state = State::FieldStart;
            } else if (lineEnd) {
                endRecord(out);
            } else {
                fail(QT_TRANSLATE_NOOP("Csv", "there is text after the closing quote."), m_line);
            }
            break;
        }
        if (m_state == State::Quoted) {
            m_line += c == '\n' ? 1 : 0; // a line end inside quotes is text
        } else if (lineEnd) {
            ++m_line;
            m_afterCr = c == '\r';
            m_recordLine = m_line;
        }
    }
    m_consumed += size;
}

void Reader::finish(std::vector<Record>& out)
{
    if (m_atStart && m_bomSeen > 0) {
        m_field.append(bom.data(), m_bomSeen);
        m_state = State::Unquoted;
    }
    m_atStart = false;
    if (m_state == State::Quoted) {
        fail(QT_TRANSLATE_NOOP("Csv", "a quoted field is not closed."), m_quoteLine);
    }
    // A file that ends without a line end still ends its last record.
    if (m_state != State::FieldStart || !m_record.fields.isEmpty()) {
        endRecord(out);
    }
}

std::vector<Record> parse(const QByteArray& bytes, char delimiter)
{
    Reader reader(delimiter);
    std::vector<Record> records;
    reader.feed(bytes, records);
    reader.finish(records);
    return records;
}

void appendField(QByteArray& out, const QString& value, char delimiter, bool quoted)
{
    const QByteArray text = value.toUtf8();
    // A byte order mark of its own at the start of a file would be passed over when read.
    bool quote = quoted || text.startsWith("\xEF\xBB\xBF");
    for (qsizetype i = 0; i < text.size() && !quote; ++i) {
        const char c = text.at(i);
        quote = c == delimiter || c == '"' || c == '\n' || c == '\r';
    }
    if (!quote) {
        out.append(text);
        return;
    }
    out.append('"');
    for (const char c : text) {
        if (c == '"') {
            out.append('"');
        }
        out.append(c);
    }
    out.append('"');
}

QByteArray field(const QString& value, char delimiter, bool quoted)
{
    QByteArray out;
    appendField(out, value, delimiter, quoted);
    return out;
}

void appendRecord(QByteArray& out, const QStringList& fields, char delimiter)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out.append(delimiter);
        }
        appendField(out, fields.at(i), delimiter);
    }
    out.append("\r\n");
}

char guessDelimiter(const QByteArray& start)
{
    int comma = 0;
    int semicolon = 0;
    int tab = 0;
    bool quoted = false;
    for (const char c : start) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            break;
        } else if (!quoted) {
            comma += c == ',' ? 1 : 0;
            semicolon += c == ';' ? 1 : 0;
            tab += c == '\t' ? 1 : 0;
        }
    }
    if (tab > comma && tab >= semicolon) {
        return '\t';
    }
    return semicolon > comma ? ';' : ',';
}

} // namespace Csv
