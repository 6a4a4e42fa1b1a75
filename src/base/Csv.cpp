/*
 * Reads delimited text with a state machine that works on bytes, and writes it back with the
 * quoting that reading needs. Bytes given to feed gather in one record buffer; a delimiter closes
 * a field there, and a line end closes the record, hands it to the callback and empties the
 * buffer. The variants that fill a vector wrap that callback and decode each field to a QString.
 * What is unfinished stays in members between calls, so pieces may be cut anywhere, and finish
 * must follow the last piece to bring out a record without a line end.
 */
#include "base/Csv.h"

#include "base/Error.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cstring>

namespace Csv {

namespace {

constexpr std::array<char, 3> bom{'\xEF', '\xBB', '\xBF'};

// Whether the bytes are UTF-8 as the standard has it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool validUtf8(const char* text, qsizetype size)
{
    // Plain char may be signed, and then bytes from 0x80 up would compare as negative.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    qsizetype i = 0;
    while (i < size) {
        const unsigned lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        qsizetype length = 0;
        char32_t point = 0;
        char32_t least = 0;
        // The lead byte gives the length, its share of the code point and the least value that
        // needs that length. C3 A9 has length 2 and starts with 0x03; the second byte adds 0x29,
        // making 0xE9, which is above 0x80 and so valid.
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end counts as invalid, so callers must pass whole fields and
        // not pieces of input.
        if (i + length > size) {
            return false;
        }
        for (qsizetype k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        // C0 AF comes to 0x2F, below 0x80, and is refused as overlong; ED A0 80 comes to 0xD800, a
        // surrogate.
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace

Reader::Reader(char delimiter) : m_delimiter(delimiter)
{
    // The quote is here although it is plain text inside an unquoted field: the run stops at it
    // and the switch in feed then adds it.
    for (const char c : {delimiter, '"', '\n', '\r'}) {
        m_special[static_cast<unsigned char>(c)] = true;
    }
}

void Reader::fail(const char* what, qint64 line) const
{
    throw VelError::Error(VelError::Number::ExternalFormat,
                          QCoreApplication::translate("Csv", "Line %1, field %2: %3")
                              .arg(line)
                              .arg(m_record.ends.size() + 1)
                              .arg(QCoreApplication::translate("Csv", what)));
}

// Closes the field that runs from m_fieldBegin to the end of the buffer. For "ab,c" the buffer
// ends as "abc" with ends 2 and 3. Checking waits until here because a character may be cut
// between two pieces, while a closed field has all its bytes.
void Reader::endField()
{
    std::string& bytes = m_record.bytes;
    const qsizetype size = static_cast<qsizetype>(bytes.size()) - m_fieldBegin;
    if (!validUtf8(bytes.data() + m_fieldBegin, size)) {
        // As the text decoder reads it: each bad sequence one replacement character.
        const QByteArray valid =
            QString(m_decoder.decode(QByteArrayView(bytes.data() + m_fieldBegin, size))).toUtf8();
        // The replacement is decoded into its own array before the cut, as its source lies in this
        // buffer. It can be longer than what it replaces: one bad byte becomes the three bytes of
        // U+FFFD.
        bytes.resize(static_cast<std::size_t>(m_fieldBegin));
        bytes.append(valid.constData(), static_cast<std::size_t>(valid.size()));
    }
    m_record.ends.push_back(static_cast<qsizetype>(bytes.size()));
    m_record.quoted.push_back(m_fieldQuoted);
    m_fieldBegin = static_cast<qsizetype>(bytes.size());
    m_fieldQuoted = false;
}

void Reader::endRecord(const TakeRecord& take)
{
    endField();
    m_record.line = m_recordLine;
    // The callback sees the reader's own buffer, which is emptied right after, so it must copy
    // what it wants to keep.
    take(m_record);
    m_record.bytes.clear(); // the buffers are kept for the next record
    m_record.ends.clear();
    m_record.quoted.clear();
    m_fieldBegin = 0;
    m_state = State::FieldStart;
}

Record Reader::record(const RawRecord& raw)
{
    Record record;
    record.fields.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        record.fields.append(QString(m_decoder.decode(raw.field(i))));
    }
    record.quoted = raw.quoted;
    record.line = raw.line;
    return record;
}

void Reader::feed(const char* data, qsizetype size, std::vector<Record>& out)
{
    feed(data, size, [&](const RawRecord& raw) { out.push_back(record(raw)); });
}

void Reader::finish(std::vector<Record>& out)
{
    finish([&](const RawRecord& raw) { out.push_back(record(raw)); });
}

void Reader::feed(const char* data, qsizetype size, const TakeRecord& take)
{
    std::string& field = m_record.bytes;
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
        field.append(bom.data(), static_cast<std::size_t>(m_bomSeen));
        // Only a partial match sets the state. With nothing matched it stays FieldStart, so a
        // quote as the very first byte still opens a quoted field.
        if (m_bomSeen > 0) {
            m_state = State::Unquoted;
        }
        m_atStart = false;
    }
    while (i < size) {
        // Kept in a member because the LF may open the next piece; taken as a line end of its own
        // it would add a blank record and count a line too many.
        if (m_afterCr) {
            m_afterCr = false;
            if (data[i] == '\n') {
                ++i;
                continue; // CR LF is one line end
            }
        }
        // Runs of plain text go in whole.
        if (m_state == State::Unquoted) {
            // Afterwards data[i] is a delimiter, quote or line end for the switch below, or the
            // piece is used up and the field goes on in the next one.
            qsizetype end = i;
            while (end < size && !m_special[static_cast<unsigned char>(data[end])]) {
                ++end;
            }
            field.append(data + i, static_cast<std::size_t>(end - i));
            i = end;
            if (i == size) {
                break;
            }
        } else if (m_state == State::Quoted) {
            const void* quote = std::memchr(data + i, '"', static_cast<std::size_t>(size - i));
            const qsizetype end = quote != nullptr ? static_cast<const char*>(quote) - data : size;
            field.append(data + i, static_cast<std::size_t>(end - i));
            m_line += std::count(data + i, data + end, '\n'); // a line end inside quotes is text
            i = end;
            if (i == size) {
                break;
            }
        }
        const char c = data[i++];
        const bool lineEnd = c == '\n' || c == '\r';
        switch (m_state) {
        case State::FieldStart:
            if (c == '"') {
                m_state = State::Quoted;
                m_fieldQuoted = true;
                // An unclosed quote shows only at the end of the input, so the line where it
                // opened is remembered for the message.
                m_quoteLine = m_line;
                continue;
            }
            // A delimiter or line end right here closes an empty field, so an empty line becomes a
            // record of one empty unquoted field.
            m_state = State::Unquoted;
            [[fallthrough]];
        case State::Unquoted:
            if (c == m_delimiter) {
                endField();
                m_state = State::FieldStart;
            } else if (lineEnd) {
                endRecord(take);
            } else {
                field += c; // a quote inside an unquoted field is kept as it is
            }
            break;
        case State::Quoted:
            m_state = State::QuoteInQuoted; // c is the quote the run stopped at
            continue;
        case State::QuoteInQuoted:
            // In "a""b" the second of the middle quotes arrives here: one quote is kept, reading
            // goes on inside the quotes, and the field becomes a"b.
            if (c == '"') {
                field += '"';
                m_state = State::Quoted;
                continue;
            }
            m_state = State::AfterQuoted;
            [[fallthrough]];
        case State::AfterQuoted:
            if (c == m_delimiter) {
                endField();
                m_state = State::FieldStart;
            } else if (lineEnd) {
                endRecord(take);
            } else {
                fail(QT_TRANSLATE_NOOP("Csv", "there is text after the closing quote."), m_line);
            }
            break;
        }
        // Counted only after endRecord, which still needs the line the finished record began on.
        if (lineEnd) {
            ++m_line;
            m_afterCr = c == '\r';
            m_recordLine = m_line;
        }
    }
    // Added once the whole piece is through, so a callback that asks during feed does not see this
    // piece counted.
    m_consumed += size;
}

void Reader::finish(const TakeRecord& take)
{
    // The input ended within a possible mark, such as a lone EF BB; those bytes are text.
    if (m_atStart && m_bomSeen > 0) {
        m_record.bytes.append(bom.data(), static_cast<std::size_t>(m_bomSeen));
        m_state = State::Unquoted;
    }
    m_atStart = false;
    // QuoteInQuoted is no error here: with nothing after it, that quote was the closing one.
    if (m_state == State::Quoted) {
        fail(QT_TRANSLATE_NOOP("Csv", "a quoted field is not closed."), m_quoteLine);
    }
    // A file that ends without a line end still ends its last record.
    if (m_state != State::FieldStart || !m_record.ends.empty()) {
        // Input that is empty or ends with a line end adds no further record. After "a," the state
        // is FieldStart too, but one field is closed, so the record gets its second, empty field.
        endRecord(take);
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
    // The temporary UTF-8 array lives until the call returns, which is as long as the view needs
    // it.
    appendField(out, QByteArrayView(value.toUtf8()), delimiter, quoted);
}

bool validUtf8(QByteArrayView bytes)
{
    return validUtf8(bytes.data(), bytes.size());
}

void appendField(QByteArray& out, QByteArrayView text, char delimiter, bool quoted)
{
    // A byte order mark of its own at the start of a file would be passed over when read.
    bool quote = quoted || text.startsWith("\xEF\xBB\xBF");
    for (qsizetype i = 0; i < text.size() && !quote; ++i) {
        const char c = text[i];
        quote = c == delimiter || c == '"' || c == '\n' || c == '\r';
    }
    // An empty text leaves nothing between the delimiters and reads back as no value, unless the
    // caller asked for quotes.
    if (!quote) {
        out.append(text);
        return;
    }
    out.append('"');
    // Each quote doubled: the text between them goes in whole.
    qsizetype from = 0;
    // For a"b the first pass writes a" and one more quote, and the rest follows from index 2,
    // giving "a""b" with the outer quotes.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            out.append(text.sliced(from, i + 1 - from));
            out.append('"');
            from = i + 1;
        }
    }
    out.append(text.sliced(from));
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
        // Quotes are not forced here, so empty fields are written bare, and a list of one empty
        // string gives a blank line.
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
        // A doubled quote flips the flag twice and so leaves it as it was; a line end inside
        // quotes does not end the count.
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
    // Ties go to the comma first, then to the tab. "a;b;c,d" has two semicolons against one comma
    // and gives the semicolon.
    if (tab > comma && tab >= semicolon) {
        return '\t';
    }
    return semicolon > comma ? ';' : ',';
}

} // namespace Csv
