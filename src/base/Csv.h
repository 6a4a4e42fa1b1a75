#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <array>
#include <functional>
#include <string>
#include <vector>

// Delimited text as spreadsheets and RFC 4180 write it: fields separated by one delimiter
// (comma, semicolon, tab), records ended by CR LF or LF, a field in double quotes when it holds
// the delimiter, a quote or a line end, a quote in it doubled. Read and written in UTF-8; a byte
// order mark at the start is passed over.
namespace Csv {

// One record of a file, as read.
struct Record
{
    QStringList fields;
    // Per field: it was written in quotes. An empty field not in quotes is no value at all;
    // "" is an empty text.
    std::vector<bool> quoted;
    qint64 line = 0; // the line it begins on, 1 for the first
    // Nothing on the line at all.
    bool blank() const { return fields.size() == 1 && fields.at(0).isEmpty() && !quoted.at(0); }
};

// One record as the reader holds it, for reading a large file without a text object per
// field: the fields' bytes one after the other, each valid UTF-8 (what is not is replaced as
// the text decoder replaces it). Valid until the reader goes on.
struct RawRecord
{
    std::string bytes;
    std::vector<qsizetype> ends; // per field: where its bytes end
    std::vector<bool> quoted;    // as in Record
    qint64 line = 0;

    qsizetype size() const { return static_cast<qsizetype>(ends.size()); }
    QByteArrayView field(qsizetype i) const
    {
        const qsizetype begin = i == 0 ? 0 : ends[static_cast<std::size_t>(i - 1)];
        return {bytes.data() + begin, ends[static_cast<std::size_t>(i)] - begin};
    }
    bool blank() const { return ends.size() == 1 && bytes.empty() && !quoted[0]; }
};

// Reads records from bytes as they come, in pieces of any size. Malformed text (text after a
// closing quote, a quote never closed) raises the system's error, naming the line and field.
class Reader
{
public:
    explicit Reader(char delimiter);

    // Adds the records the bytes complete to out.
    void feed(const char* data, qsizetype size, std::vector<Record>& out);
    void feed(const QByteArray& bytes, std::vector<Record>& out)
    {
        feed(bytes.constData(), bytes.size(), out);
    }
    // The end of the input: the last record, if it had no line end.
    void finish(std::vector<Record>& out);

    // The same, handing each record over as it is complete.
    using TakeRecord = std::function<void(const RawRecord& record)>;
    void feed(const char* data, qsizetype size, const TakeRecord& take);
    void finish(const TakeRecord& take);

    // Bytes taken so far, for progress.
    qint64 consumed() const { return m_consumed; }

private:
    enum class State
    {
        FieldStart,
        Unquoted,
        Quoted,
        QuoteInQuoted, // a quote inside quotes: the end, or the first of two
        AfterQuoted
    };
    void endField();
    void endRecord(const TakeRecord& take);
    Record record(const RawRecord& raw);
    [[noreturn]] void fail(const char* what, qint64 line) const;

    char m_delimiter;
    // Each field on its own; a U+FEFF that begins one is text, not a mark to pass over.
    QStringDecoder m_decoder{QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                         QStringConverter::Flag::ConvertInitialBom};
    std::array<bool, 256> m_special{}; // the bytes that end a run of plain text
    State m_state = State::FieldStart;
    bool m_fieldQuoted = false;
    RawRecord m_record;
    qsizetype m_fieldBegin = 0;
    qint64 m_line = 1;
    qint64 m_recordLine = 1;
    qint64 m_quoteLine = 1;
    qint64 m_consumed = 0;
    int m_bomSeen = 0; // bytes of a byte order mark matched at the start
    bool m_atStart = true;
    bool m_afterCr = false; // a CR ended the last line: an LF right after it is part of it
};

// The whole of a text, for a clipboard or a preview; raises as Reader does.
std::vector<Record> parse(const QByteArray& bytes, char delimiter);

// A field as written: quoted where it must be, and where quoted says so (an empty text).
QByteArray field(const QString& value, char delimiter, bool quoted = false);
void appendField(QByteArray& out, const QString& value, char delimiter, bool quoted = false);
// The same for text already in UTF-8.
void appendField(QByteArray& out, QByteArrayView utf8, char delimiter, bool quoted = false);
// Whether the bytes are UTF-8 as the standard has it (no overlong forms, no surrogates).
bool validUtf8(QByteArrayView bytes);
// Appends the fields and CR LF.
void appendRecord(QByteArray& out, const QStringList& fields, char delimiter);

// The delimiter a file seems to use, from its first line: the one of comma, semicolon and tab
// that occurs most outside quotes; comma when none does.
char guessDelimiter(const QByteArray& start);

} // namespace Csv
