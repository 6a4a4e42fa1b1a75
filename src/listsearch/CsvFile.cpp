#include "listsearch/CsvFile.h"

#include "base/Csv.h"
#include "base/Error.h"
#include "engine/OpenTable.h"
#include "engine/sqlite/SafeFile.h"
#include "listsearch/FieldValue.h"
#include "listsearch/SearchColumn.h"
#include "platform/Job.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <memory>

namespace ListSearch::CsvFile {

namespace {

using VelError::Error;
namespace Number = VelError::Number;

constexpr qsizetype batchRows = 4096;
constexpr qsizetype bufferBytes = 1 << 20;

QString tr(const char* text)
{
    return QCoreApplication::translate("CsvFile", text);
}

// The table on a connection of the work's own, with every key held.
std::unique_ptr<Engine::RowSource> openWhole(const QString& database, const QString& table,
                                             const QStringList& fields,
                                             Platform::JobControl& control)
{
    std::unique_ptr<Engine::RowSource> source = Engine::openTable(database, table, fields);
    if (const Engine::RowSource::KeyReader reader = source->keyReader()) {
        reader([&](Engine::KeyRuns&& piece) { source->appendKeys(piece, false); },
               [&] { control.checkCancelled(); });
        source->appendKeys(Engine::KeyRuns(), true);
    }
    return source;
}

void writeAll(QFile& file, const QByteArray& bytes, const QString& target)
{
    if (file.write(bytes) != bytes.size()) {
        Engine::SafeFile::raiseFileError(errno != 0 ? errno : EIO, target);
    }
}

void appendCell(QByteArray& out, const QVariant& value, char delimiter)
{
    if (value.isNull()) {
        return;
    }
    // Numbers straight to their text, the same text the grid shows.
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        out.append(QByteArray::number(value.toLongLong()));
        return;
    case QMetaType::Double:
        out.append(QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
        return;
    default:
        break;
    }
    const QString text = value.toString();
    Csv::appendField(out, text, delimiter, text.isEmpty());
}

} // namespace

qint64 write(const Export& request, Platform::JobControl& control)
{
    std::unique_ptr<Engine::RowSource> source =
        openWhole(request.database, request.table, request.fields, control);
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
    buffer.reserve(bufferBytes + 4096);
    Csv::appendRecord(buffer, request.fields, request.delimiter);
    const qsizetype total = source->count();
    const auto field = static_cast<std::size_t>(request.searchField);
    qint64 written = 0;
    for (qsizetype first = 0; first < total; first += batchRows) {
        control.checkCancelled();
        for (const Engine::RowSource::Row& row :
             source->fetch(first, std::min(batchRows, total - first))) {
            if (request.searchField >= 0 &&
                !SearchColumn::matches(row.at(field), request.searchText)) {
                continue;
            }
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i > 0) {
                    buffer.append(request.delimiter);
                }
                appendCell(buffer, row[i], request.delimiter);
            }
            buffer.append("\r\n");
            ++written;
        }
        if (buffer.size() >= bufferBytes) {
            writeAll(file, buffer, request.target);
            buffer.clear();
        }
        control.progress(static_cast<double>(first) / static_cast<double>(total));
    }
    writeAll(file, buffer, request.target);
    if (!file.flush()) {
        Engine::SafeFile::raiseFileError(errno != 0 ? errno : EIO, request.target);
    }
    file.close();
    Engine::SafeFile::flushFile(temp.path(), request.target);
    if (!control.commit()) {
        control.checkCancelled();
    }
    temp.renameInto(request.target, Engine::SafeFile::Replace::Always);
    control.progress(1);
    return written;
}

Preview preview(const QString& path, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Engine::SafeFile::raiseFileError(errno != 0 ? errno : ENOENT, path);
    }
    const QByteArray start = file.read(256 * 1024);
    Preview preview;
    preview.delimiter =
        Csv::guessDelimiter(start.startsWith("\xEF\xBB\xBF") ? start.mid(3) : start);
    Csv::Reader reader(preview.delimiter);
    std::vector<Csv::Record> records;
    reader.feed(start, records);
    if (file.atEnd()) {
        reader.finish(records);
    }
    bool header = true;
    for (Csv::Record& record : records) {
        if (record.blank()) {
            continue;
        }
        if (header) {
            preview.header = record.fields;
            header = false;
        } else if (static_cast<int>(preview.rows.size()) < rows) {
            preview.rows.push_back(record.fields);
        }
    }
    for (qsizetype column = 0; column < preview.header.size(); ++column) {
        bool any = false;
        bool whole = true;
        bool number = true;
        for (const QStringList& row : preview.rows) {
            const QString text = row.value(column).trimmed();
            if (text.isEmpty()) {
                continue;
            }
            any = true;
            bool ok = false;
            QLocale::c().toLongLong(text, &ok);
            whole = whole && ok;
            QLocale::c().toDouble(text, &ok);
            number = number && ok;
        }
        preview.kinds.append(!any     ? tr("no values")
                             : whole  ? tr("whole numbers")
                             : number ? tr("numbers")
                                      : tr("text"));
    }
    return preview;
}

std::vector<int> columnFields(const Import& request, const QStringList& header)
{
    std::vector<int> fields;
    if (request.byPosition) {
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
    QFile file(request.source);
    if (!file.open(QIODevice::ReadOnly)) {
        Engine::SafeFile::raiseFileError(errno != 0 ? errno : ENOENT, request.source);
    }
    const double size = std::max<double>(1, static_cast<double>(file.size()));
    Csv::Reader reader(request.delimiter);
    std::vector<Csv::Record> records;
    std::size_t at = 0;
    bool ended = false;
    std::vector<int> columns;
    bool header = true;
    const QLocale locale;
    // Every row fills the same fields: the map's entries are overwritten in place.
    const Engine::RowSource::NextRow next = [&](Engine::RowSource::Changes& values) {
        for (;;) {
            while (at >= records.size()) {
                if (ended) {
                    return false;
                }
                records.clear();
                at = 0;
                control.checkCancelled();
                const QByteArray piece = file.read(bufferBytes);
                try {
                    if (piece.isEmpty()) {
                        reader.finish(records);
                        ended = true;
                    } else {
                        reader.feed(piece, records);
                    }
                } catch (const Error& e) {
                    throw Error(e.number(),
                                e.description() + QLatin1Char(' ') + tr("Nothing was imported."));
                }
                control.progress(static_cast<double>(reader.consumed()) / size * 0.99);
            }
            const Csv::Record& record = records[at++];
            if (record.blank()) {
                continue;
            }
            if (header) {
                columns = columnFields(request, record.fields);
                header = false;
                continue;
            }
            if (static_cast<std::size_t>(record.fields.size()) != columns.size()) {
                throw Error(Number::ExternalFormat,
                            tr("Line %1 has %2 fields, but the first line has %3; nothing was "
                               "imported.")
                                .arg(record.line)
                                .arg(record.fields.size())
                                .arg(columns.size()));
            }
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const int field = columns[i];
                const QString& text = record.fields.at(static_cast<qsizetype>(i));
                if (text.isEmpty() && !record.quoted[i]) {
                    values[field] = QVariant(); // nothing between the delimiters: no value
                    continue;
                }
                try {
                    values[field] = FieldValue::typed(text, source->kind(field),
                                                      request.fields.at(field), locale);
                } catch (const Error& e) {
                    throw Error(e.number(), tr("Line %1, field \"%2\": %3 Nothing was imported.")
                                                .arg(record.line)
                                                .arg(request.fields.at(field), e.description()));
                }
            }
            return true;
        }
    };
    const qint64 added = source->insertAll(next);
    control.progress(1);
    return added;
}

} // namespace ListSearch::CsvFile
