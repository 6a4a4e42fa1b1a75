/*
 * Moves rows between database tables and delimited text files. For an import, Records feeds the
 * file to Csv::Reader piece by piece, rowsOf() wraps it as a function that the engine calls for
 * one row after another, and valueOf() converts each field; read() fills an existing table this
 * way and create() a new one. In write() the engine pushes rows instead, through appendCell() into
 * a buffer and a temporary file. preview() samples a file's start for its delimiter and column
 * kinds. appendCell() and valueOf() share the rules for quotes, empty fields and untyped numbers,
 * so a change to one needs the other.
 */
#include "listsearch/CsvFile.h"

#include "base/Csv.h"
#include "base/Error.h"
#include "engine/NewTable.h"
#include "engine/OpenTable.h"
#include "engine/sqlite/Errors.h"
#include "engine/sqlite/SafeFile.h"
#include "listsearch/FieldValue.h"
#include "listsearch/SearchColumn.h"
#include "platform/Job.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>

namespace ListSearch::CsvFile {

namespace {

using VelError::Error;
namespace Number = VelError::Number;

// 1,048,576 bytes: the size of one read in an import, and the fill at which an export's buffer is
// written out.
constexpr qsizetype bufferBytes = 1 << 20;

QString tr(const char* text)
{
    return QCoreApplication::translate("CsvFile", text);
}

void writeAll(QFile& file, const QByteArray& bytes, const QString& target)
{
    // A short write counts as a failure too. It may leave errno at 0, and EIO then gives the error
    // a cause to name.
    if (file.write(bytes) != bytes.size()) {
        Engine::SafeFile::raiseFileError(errno != 0 ? errno : EIO, target);
    }
}

using Kind = Engine::RowSource::FieldKind;
using Value = Engine::RowSource::BulkValue;

// "-12" and the like, as plain digits; nothing for any other form.
std::optional<qint64> plainWhole(QByteArrayView text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The sign is skipped before the digits are checked. A lone "-" passes this test, as no
    // characters are left to check, and is turned down by from_chars below.
    if (text.isEmpty() || !std::all_of(begin + (text.front() == '-' ? 1 : 0), end,
                                       [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    qint64 value = 0;
    const auto [last, error] = std::from_chars(begin, end, value);
    // A number beyond 64 bits ends here: 9223372036854775808 is one too large, so it is no whole
    // number, though plainReal() still takes it.
    if (error != std::errc() || last != end) {
        return std::nullopt;
    }
    return value;
}

// "-1.5e+20" and the like, finite; nothing for any other form.
std::optional<double> plainReal(QByteArrayView text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The character test keeps out "inf" and "nan", which from_chars would accept. A leading plus
    // passes it, but from_chars refuses that, so "+1.5" gives nothing.
    if (text.isEmpty() || !std::all_of(begin, end, [](char c) {
            return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' ||
                   c == 'E';
        })) {
        return std::nullopt;
    }
    double value = 0;
    const auto [last, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || last != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A real number's text in a field of no type: the shortest that reads back as the same
// number, with a point or an exponent, so that it never reads back as a whole number.
QByteArray untypedReal(double value)
{
    QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    // 5 becomes "5.0", while 1.5 and 1e+20 already show that they are real. Infinities and NaN
    // stay as they are.
    if (std::isfinite(value) && !text.contains('.') && !text.contains('e')) {
        text += ".0";
    }
    return text;
}

// What an unquoted value of a field of no type stores: a number where the text is exactly
// how a number of that kind is written out, else the text.
Value untypedValue(QByteArrayView text)
{
    Value value;
    // Writing the number out again and comparing keeps the exact spelling: "7" is stored as an
    // integer and "7.0" as a real, but "007", "7.00" and "1e3" would come back changed, so they
    // stay text.
    if (const std::optional<qint64> whole = plainWhole(text);
        whole && QByteArray::number(*whole) == text) {
        value.kind = Value::Kind::Integer;
        value.integer = *whole;
    } else if (const std::optional<double> real = plainReal(text);
               real && untypedReal(*real) == text) {
        value.kind = Value::Kind::Real;
        value.real = *real;
    } else {
        value.kind = Value::Kind::Text;
        value.text = text;
    }
    return value;
}

// Appends one value so that valueOf() can tell the cases apart: a null writes nothing at all,
// while an empty text is written in quotes.
void appendCell(QByteArray& out, const Value& value, Kind kind, char delimiter)
{
    switch (value.kind) {
    case Value::Kind::Null:
        return;
    // Numbers straight to their text, the same text the grid shows.
    case Value::Kind::Integer:
        out.append(QByteArray::number(value.integer));
        return;
    case Value::Kind::Real:
        // A real 5 goes out as "5" from a field with a type, as a Real field makes it real again
        // on import. An untyped field has only the spelling to go by, so there it is "5.0".
        out.append(kind == Kind::Untyped
                       ? untypedReal(value.real)
                       : QByteArray::number(value.real, 'g', QLocale::FloatingPointShortest));
        return;
    case Value::Kind::Text:
        break;
    }
    // What another program stored that is not UTF-8 goes out as the grid shows it.
    const QByteArray valid = Csv::validUtf8(value.text)
                                 ? QByteArray()
                                 : QString::fromUtf8(value.text.data(), value.text.size()).toUtf8();
    // valid is null when the bytes were good UTF-8 and go out unchanged. Otherwise this view
    // points into valid, which therefore has to live until the field is appended.
    const QByteArrayView text = valid.isNull() ? value.text : QByteArrayView(valid);
    // Text in a field of no type that reads as a number is quoted, so it comes back as text.
    const bool quoted =
        text.isEmpty() || (kind == Kind::Untyped && untypedValue(text).kind != Value::Kind::Text);
    Csv::appendField(out, text, delimiter, quoted);
}

// What a field's value in the file stores in a field of that kind. Text converted another way
// than plainly is kept in kept, alive until the row is added.
Value valueOf(const Csv::RawRecord& record, qsizetype column, Kind kind, const QString& field,
              const QLocale& locale, std::vector<QByteArray>& kept)
{
    const QByteArrayView text = record.field(column);
    // The column has to exist in the record; rowsOf() compares the field counts before it calls
    // this.
    const bool quoted = record.quoted[static_cast<std::size_t>(column)];
    Value value;
    if (text.isEmpty() && !quoted) {
        return value; // nothing between the delimiters: no value
    }
    switch (kind) {
    case Kind::Text:
        value.kind = Value::Kind::Text;
        value.text = text;
        return value;
    case Kind::Untyped:
        // Quotes decide here: a bare 12 becomes a number and a quoted "12" stays text, matching
        // what appendCell() writes.
        if (!quoted) {
            return untypedValue(text);
        }
        value.kind = Value::Kind::Text;
        value.text = text;
        return value;
    case Kind::Integer:
    case Kind::Numeric:
        // Numeric prefers the whole number, so "12" is stored as an integer there, while a Real
        // field skips this and stores 12 as a real.
        if (const std::optional<qint64> whole = plainWhole(text)) {
            value.kind = Value::Kind::Integer;
            value.integer = *whole;
            return value;
        }
        break;
    case Kind::Real:
        break;
    }
    // A fraction such as "1.5" is not taken plainly for an Integer field; it goes on to
    // FieldValue::typed(), which decides or raises the error.
    if (kind != Kind::Integer) {
        if (const std::optional<double> real = plainReal(text)) {
            value.kind = Value::Kind::Real;
            value.real = *real;
            return value;
        }
    }
    // Any other form the field takes from a user, in the user's language too.
    kept.emplace_back();
    // Adding to kept may move its QByteArray objects but not the bytes they hold on the heap, so
    // earlier columns of the same row can go on pointing to theirs.
    return Value::of(FieldValue::typed(QString::fromUtf8(text), kind, field, locale), kept.back());
}

// The records of a file, read piece by piece as they are asked for; the header is the first
// line that is not blank.
class Records
{
public:
    Records(const QString& path, char delimiter, Platform::JobControl& control)
        : m_path(path), m_file(path), m_reader(delimiter), m_control(control)
    {
        if (!m_file.open(QIODevice::ReadOnly)) {
            Engine::SafeFile::raiseFileError(errno != 0 ? errno : ENOENT, path);
        }
        // At least 1, so that the progress division in readPiece() works for an empty file.
        m_size = std::max<double>(1, static_cast<double>(m_file.size()));
    }

    // The next record that is not blank; null at the end.
    const Csv::RawRecord* next()
    {
        for (;;) {
            // A loop, not a single read: a piece may end inside a long record and so complete
            // none.
            while (m_at == m_count) {
                // Checked only when the current records are used up, so that any handed over by
                // finish() still go out before the null.
                if (m_ended) {
                    return nullptr;
                }
                readPiece();
            }
            const Csv::RawRecord& record = m_records[m_at++];
            if (!record.blank()) {
                // Points into m_records, which the next piece overwrites or moves: use or copy the
                // record before calling next() again.
                return &record;
            }
        }
    }

private:
    void readPiece()
    {
        // Only the counts go back to zero. The records stay in m_records with their memory, to be
        // filled again by the assignments below.
        m_at = 0;
        m_count = 0;
        m_control.checkCancelled();
        const QByteArray piece = m_file.read(bufferBytes);
        // Records are copied into those of the last piece: no memory is asked for per row.
        const Csv::Reader::TakeRecord take = [this](const Csv::RawRecord& record) {
            if (m_count == m_records.size()) {
                m_records.emplace_back();
            }
            Csv::RawRecord& into = m_records[m_count++];
            into.bytes.assign(record.bytes);
            into.ends.assign(record.ends.begin(), record.ends.end());
            into.quoted.assign(record.quoted.begin(), record.quoted.end());
            into.line = record.line;
        };
        try {
            if (piece.isEmpty()) {
                m_reader.finish(take);
                m_ended = true;
            } else {
                m_reader.feed(piece.constData(), piece.size(), take);
            }
        } catch (const Error& e) {
            throw Error(e.number(),
                        e.description() + QLatin1Char(' ') + tr("Nothing was imported."));
        }
        // Stops short of 1, because the engine still has to finish its work; read() and create()
        // report the 1 afterwards.
        m_control.progress(static_cast<double>(m_reader.consumed()) / m_size * 0.99);
    }

    QString m_path;
    QFile m_file;
    double m_size = 1;
    Csv::Reader m_reader;
    Platform::JobControl& m_control;
    std::vector<Csv::RawRecord> m_records;
    std::size_t m_count = 0;
    std::size_t m_at = 0;
    bool m_ended = false;
};

// Hands the records after the header over as rows of values for the fields of the given
// kinds, one per column; the last call makes the point of no return.
Engine::RowSource::NextValues rowsOf(Records& records, const std::vector<Kind>& kinds,
                                     const QStringList& names, Platform::JobControl& control)
{
    // records and control are held by reference and must outlive the returned function; kinds and
    // names are copied. kept and locale live inside it, which is why the lambda is mutable.
    return [&records, kinds, names, &control, kept = std::vector<QByteArray>(),
            locale = QLocale()](std::vector<Value>& values) mutable {
        const Csv::RawRecord* record = records.next();
        // The end of the file. commit() is asked before false reports that no rows are left; if it
        // refuses, checkCancelled() is called first.
        if (record == nullptr) {
            if (!control.commit()) {
                control.checkCancelled();
            }
            return false;
        }
        // Records with too few or too many fields stop the import, since the columns could no
        // longer be matched to kinds. Blank lines do not get here, as next() skips them.
        if (static_cast<std::size_t>(record->size()) != kinds.size()) {
            throw Error(Number::ExternalFormat,
                        tr("Line %1 has %2 fields, but the first line has %3; nothing was "
                           "imported.")
                            .arg(record->line)
                            .arg(record->size())
                            .arg(kinds.size()));
        }
        // The last row's converted texts go now, so the caller must have finished with that row
        // before it asks for another.
        kept.clear();
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const QString& name = names.at(static_cast<qsizetype>(i));
            try {
                values[i] =
                    valueOf(*record, static_cast<qsizetype>(i), kinds[i], name, locale, kept);
            } catch (const Error& e) {
                // Both texts go into one arg() call, which fills them in a single pass. Chained
                // calls would put the description into a field name that happens to contain "%3".
                throw Error(e.number(), tr("Line %1, field \"%2\": %3 Nothing was imported.")
                                            .arg(record->line)
                                            .arg(name, e.description()));
            }
        }
        return true;
    };
}

QStringList texts(const Csv::RawRecord& record)
{
    QStringList fields;
    for (qsizetype i = 0; i < record.size(); ++i) {
        const QByteArrayView field = record.field(i);
        fields.append(QString::fromUtf8(field.data(), field.size()));
    }
    return fields;
}

} // namespace

qint64 write(const Export& request, Platform::JobControl& control)
{
    std::unique_ptr<Engine::RowSource> source =
        Engine::openTable(request.database, request.table, request.fields);
    // Decides the permissions: an existing target serves as the model for the temporary file, a
    // new one gets its own set below.
    const bool replacing = QFileInfo::exists(request.target);
    Engine::SafeFile::TempBeside temp(request.target, "export",
                                      replacing ? request.target : QString());
    QFile file(temp.path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Engine::SafeFile::raiseFileError(errno != 0 ? errno : EACCES, request.target);
    }
    if (!replacing) {
        // A new file as the user's other files are made, not private to the program.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    QByteArray buffer;
    // The extra 4096 bytes leave room for the row that crosses the limit; a longer one just makes
    // the buffer grow.
    buffer.reserve(bufferBytes + 4096);
    Csv::appendRecord(buffer, request.fields, request.delimiter);
    std::vector<int> fields;
    std::vector<Kind> kinds;
    for (qsizetype i = 0; i < request.fields.size(); ++i) {
        // The fields are read in the order of request.fields, so values[i], kinds[i] and the
        // header's column i belong together.
        fields.push_back(static_cast<int>(i));
        kinds.push_back(source->kind(static_cast<int>(i)));
    }
    // A negative searchField means no search. Its cast gives a huge index, used only behind the
    // test for zero or more.
    const auto searched = static_cast<std::size_t>(request.searchField);
    qint64 written = 0;
    source->readAll(
        fields,
        [&](const std::vector<Value>& values) {
            if (request.searchField >= 0) {
                const Value& value = values[searched];
                const QVariant shown =
                    value.kind == Value::Kind::Null      ? QVariant()
                    : value.kind == Value::Kind::Integer ? QVariant(value.integer)
                    : value.kind == Value::Kind::Real
                        ? QVariant(value.real)
                        : QVariant(QString::fromUtf8(value.text.data(), value.text.size()));
                if (!SearchColumn::matches(shown, request.searchText)) {
                    // A row that does not match is neither written nor counted in the result.
                    return;
                }
            }
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (i > 0) {
                    buffer.append(request.delimiter);
                }
                appendCell(buffer, values[i], kinds[i], request.delimiter);
            }
            buffer.append("\r\n");
            ++written;
            if (buffer.size() >= bufferBytes) {
                writeAll(file, buffer, request.target);
                // Unlike clear(), resize(0) keeps the reserved memory for the next rows.
                buffer.resize(0);
            }
        },
        [&](double fraction) {
            control.checkCancelled();
            control.progress(fraction);
        });
    writeAll(file, buffer, request.target);
    // Empties QFile's own buffer into the system; flushFile() then brings the content to disk.
    // Both come before the rename, so that a crash cannot leave the target's name on unfinished
    // content.
    if (!file.flush()) {
        Engine::SafeFile::raiseFileError(errno != 0 ? errno : EIO, request.target);
    }
    file.close();
    Engine::SafeFile::flushFile(temp.path(), request.target);
    // The last point at which the export can still be given up: if an error leaves before the
    // rename, temp removes its file and the target stays as it was.
    if (!control.commit()) {
        control.checkCancelled();
    }
    temp.renameInto(request.target, Engine::SafeFile::Replace::Always);
    control.progress(1);
    return written;
}

Preview preview(const QString& path, int rows, char delimiter)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Engine::SafeFile::raiseFileError(errno != 0 ? errno : ENOENT, path);
    }
    // At most 262,144 bytes, so a preview costs the same for a huge file; the kinds it finds hold
    // for this part alone.
    const QByteArray start = file.read(256 * 1024);
    Preview preview;
    // A delimiter of 0 asks for a guess, made without the three bytes of a UTF-8 byte order mark.
    // read() and create() make no guess and use the delimiter in their request.
    preview.delimiter =
        delimiter != 0
            ? delimiter
            : Csv::guessDelimiter(start.startsWith("\xEF\xBB\xBF") ? start.mid(3) : start);
    Csv::Reader reader(preview.delimiter);
    bool header = true;
    struct Seen
    {
        bool any = false;
        bool whole = true;
        bool number = true;
    };
    std::vector<Seen> seen;
    const Csv::Reader::TakeRecord take = [&](const Csv::RawRecord& record) {
        if (record.blank()) {
            return;
        }
        if (header) {
            preview.header = texts(record);
            // The header fixes the number of columns judged: further fields in a later line are
            // ignored, and a shorter line leaves the remaining columns as they were.
            seen.resize(static_cast<std::size_t>(record.size()));
            header = false;
            return;
        }
        if (static_cast<int>(preview.rows.size()) < rows) {
            preview.rows.push_back(texts(record));
        }
        // The kinds from every line read, not only those shown.
        for (std::size_t column = 0; column < seen.size(); ++column) {
            if (static_cast<qsizetype>(column) >= record.size()) {
                break;
            }
            const QByteArrayView text = record.field(static_cast<qsizetype>(column));
            // Blank values say nothing about the kind, so a column of numbers with gaps still
            // counts as numbers.
            if (text.trimmed().isEmpty()) {
                continue;
            }
            Seen& of = seen[column];
            of.any = true;
            // Both flags start true and one misfit clears them for good. After 3 and 4.5 whole is
            // false and number true, which gives Found::Number; a following "abc" makes it
            // Found::Text.
            of.whole = of.whole && plainWhole(text.trimmed());
            of.number = of.number && plainReal(text.trimmed());
        }
    };
    reader.feed(start.constData(), start.size(), take);
    // Finished only when the whole file was read. Otherwise the sample may end in the middle of a
    // record, and the cut piece would be judged as a full line.
    if (file.atEnd()) {
        reader.finish(take);
    }
    for (const Seen& of : seen) {
        // Whole is tested before number, because whole numbers pass plainReal() as well.
        const Found found = !of.any     ? Found::Nothing
                            : of.whole  ? Found::Whole
                            : of.number ? Found::Number
                                        : Found::Text;
        preview.found.push_back(found);
        preview.kinds.append(found == Found::Nothing  ? tr("no values")
                             : found == Found::Whole  ? tr("whole numbers")
                             : found == Found::Number ? tr("numbers")
                                                      : tr("text"));
    }
    return preview;
}

// Gives, for each column of the file, the index of its field in request.fields. With the fields
// Id, Name and City, a header of "city" and "ID" gives 2 and 0 by name, but 0 and 1 by position.
std::vector<int> columnFields(const Import& request, const QStringList& header)
{
    std::vector<int> fields;
    if (request.byPosition) {
        // Fewer columns than fields are accepted; the first fields are then the ones filled.
        if (header.size() > request.fields.size()) {
            throw Error(Number::ExternalFormat,
                        tr("The file has %1 columns, but the table \"%2\" has %3 fields.")
                            .arg(header.size())
                            .arg(request.table)
                            .arg(request.fields.size()));
        }
        for (qsizetype i = 0; i < header.size(); ++i) {
            fields.push_back(static_cast<int>(i));
        }
        return fields;
    }
    for (const QString& name : header) {
        qsizetype found = -1;
        for (qsizetype i = 0; i < request.fields.size() && found < 0; ++i) {
            if (request.fields.at(i).compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
                found = i;
            }
        }
        if (found < 0) {
            throw Error(Number::ExternalFormat,
                        tr("The file's column \"%1\" is not a field of the table \"%2\"; "
                           "nothing was imported.")
                            .arg(name, request.table));
        }
        fields.push_back(static_cast<int>(found));
    }
    return fields;
}

qint64 read(const Import& request, Platform::JobControl& control)
{
    std::unique_ptr<Engine::RowSource> source =
        Engine::openTable(request.database, request.table, request.fields);
    Records records(request.source, request.delimiter, control);
    const Csv::RawRecord* header = records.next();
    // No header means no lines but blank ones. That is no error here, unlike in create(), which
    // needs the header for its field names.
    if (header == nullptr) {
        control.progress(1);
        return 0; // an empty file adds nothing
    }
    const std::vector<int> fields = columnFields(request, texts(*header));
    std::vector<Kind> kinds;
    QStringList names;
    // kinds and names follow the file's columns, not the table's order, because rowsOf() looks
    // both up by column.
    for (const int field : fields) {
        kinds.push_back(source->kind(field));
        names.append(request.fields.at(field));
    }
    // The row errors say that nothing was imported, which relies on insertAll() keeping no rows
    // when the function it calls throws.
    const qint64 added = source->insertAll(fields, rowsOf(records, kinds, names, control));
    control.progress(1);
    return added;
}

qint64 create(const NewTable& request, Platform::JobControl& control)
{
    const QString name = request.table.trimmed();
    if (name.isEmpty()) {
        throw Error(Number::ItemNotFound, tr("The new table needs a name."));
    }
    Records records(request.source, request.delimiter, control);
    const Csv::RawRecord* header = records.next();
    if (header == nullptr) {
        throw Error(Number::ExternalFormat,
                    tr("The file %1 is empty: it names no fields for a new table.")
                        .arg(Engine::quotedPath(request.source)));
    }
    const QStringList names = texts(*header);
    std::vector<Engine::NewField> fields;
    std::vector<Kind> kinds;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Trimmed before the checks, so that "Id" and " id" count as the same name. The checks all
        // run before createTable(), so a bad header leaves no table behind.
        const QString field = names.at(i).trimmed();
        if (field.isEmpty()) {
            throw Error(Number::ExternalFormat,
                        tr("Column %1 of the first line has no name, which a field needs; no "
                           "table was made.")
                            .arg(i + 1));
        }
        for (const Engine::NewField& before : fields) {
            if (before.name.compare(field, Qt::CaseInsensitive) == 0) {
                throw Error(Number::ExternalFormat,
                            tr("The first line names the field \"%1\" twice; no table was made.")
                                .arg(field));
            }
        }
        // Columns beyond the end of request.found become text, which takes a value of any form.
        const Found found = static_cast<std::size_t>(i) < request.found.size()
                                ? request.found[static_cast<std::size_t>(i)]
                                : Found::Text;
        switch (found) {
        case Found::Whole:
            // The declared type and the kind are chosen as a pair: rowsOf() converts by the kind,
            // and the table stores by the type.
            fields.push_back({field, QStringLiteral("INTEGER")});
            kinds.push_back(Kind::Integer);
            break;
        case Found::Number:
            fields.push_back({field, QStringLiteral("REAL")});
            kinds.push_back(Kind::Real);
            break;
        case Found::Text:
            fields.push_back({field, QStringLiteral("TEXT")});
            kinds.push_back(Kind::Text);
            break;
        case Found::Nothing:
            // No type at all for a column whose values the preview did not see: should later lines
            // hold some, untypedValue() picks a kind for each.
            fields.push_back({field, QString()});
            kinds.push_back(Kind::Untyped);
            break;
        }
    }
    QStringList fieldNames;
    for (const Engine::NewField& field : fields) {
        fieldNames.append(field.name);
    }
    const qint64 added = Engine::createTable(request.database, name, fields,
                                             rowsOf(records, kinds, fieldNames, control));
    control.progress(1);
    return added;
}

} // namespace ListSearch::CsvFile
