#include "engine/jet/JetConvert.h"

#include "base/Error.h"
#include "engine/jet/JetDate.h"
#include "engine/jet/JetReader.h"
#include "engine/jet/JetStream.h"

#include "engine/SafeFile.h"
#include "engine/Statement.h"

#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace Engine {

namespace SafeFile = Platform::SafeFile;
using VelError::Error;
namespace Number = VelError::Number;

namespace {

// The declared SQLite type of a Jet column. Affinity decides how SQLite stores what is bound:
// money and decimals get TEXT affinity so their exact text is never turned into a double.
QString sqliteType(const Jet::Column& column, int formatVersion)
{
    switch (column.type) {
    case JetStream::Bool:
        return QStringLiteral("BOOLEAN");
    case JetStream::Byte:
        return QStringLiteral("TINYINT");
    case JetStream::Int:
        return QStringLiteral("SMALLINT");
    case JetStream::LongInt:
    case JetStream::Complex:
        return QStringLiteral("INTEGER");
    case JetStream::Money:
        return QStringLiteral("DECIMAL_TEXT(19,4)");
    case JetStream::Numeric:
        return QStringLiteral("DECIMAL_TEXT(%1,%2)").arg(column.precision).arg(column.scale);
    case JetStream::Float:
        return QStringLiteral("FLOAT");
    case JetStream::Double:
        return QStringLiteral("DOUBLE");
    case JetStream::DateTime:
        return QStringLiteral("DATETIME");
    case JetStream::TextType: {
        // Jet 4 and later count the size in bytes of two-byte characters.
        const int characters = formatVersion >= 1 ? column.size / 2 : column.size;
        return characters > 0 ? QStringLiteral("VARCHAR(%1)").arg(characters)
                              : QStringLiteral("VARCHAR");
    }
    case JetStream::Memo:
        return QStringLiteral("TEXT");
    case JetStream::Ole:
    case JetStream::Binary:
        return QStringLiteral("BLOB");
    case JetStream::RepId:
        return QStringLiteral("GUID");
    default:
        return QString();
    }
}

// Writes what the reader delivers into a new SQLite file.
class SqliteSink : public Jet::Sink
{
public:
    SqliteSink(Connection& db, QString target, const Jet::JetReader& reader, int tables,
               const Progress& progress)
        : m_db(db), m_target(std::move(target)), m_reader(reader), m_tables(tables),
          m_progress(progress)
    {}

    void beginTable(const Jet::Table& table) override
    {
        m_table = table;
        QStringList definitions;
        for (const Jet::Column& column : table.columns) {
            const QString type = sqliteType(column, m_reader.formatVersion());
            definitions << (type.isEmpty()
                                ? quoteIdentifier(column.name)
                                : quoteIdentifier(column.name) + QLatin1Char(' ') + type);
        }
        for (const Jet::Index& index : table.indexes) {
            if (index.primary) {
                definitions << QStringLiteral("PRIMARY KEY (") + keyList(index) + QLatin1Char(')');
                break;
            }
        }
        exec(QStringLiteral("CREATE TABLE ") + quoteIdentifier(table.name) + QStringLiteral(" (") +
             definitions.join(QStringLiteral(", ")) + QLatin1Char(')'));

        QStringList marks;
        for (qsizetype i = 0; i < table.columns.size(); ++i) {
            marks << QStringLiteral("?");
        }
        const QString sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(table.name) +
                            QStringLiteral(" VALUES (") + marks.join(QLatin1Char(',')) +
                            QLatin1Char(')');
        m_insert.finalize();
        m_insert = Statement::prepare(m_db.get(), sql, m_target);
    }

    void row(const Jet::Row& cells) override
    {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            bind(static_cast<int>(i) + 1, cells[i]);
        }
        const int rc = m_insert.step();
        m_insert.reset();
        if (rc != SQLITE_DONE) {
            check(rc);
        }
    }

    void endTable() override
    {
        m_insert.finalize();
        // Indexes are built once the rows are in: faster than keeping them up to date.
        for (const Jet::Index& index : m_table.indexes) {
            if (index.primary) {
                continue;
            }
            exec(QStringLiteral("CREATE ") +
                 (index.unique ? QStringLiteral("UNIQUE INDEX ") : QStringLiteral("INDEX ")) +
                 quoteIdentifier(indexName(index)) + QStringLiteral(" ON ") +
                 quoteIdentifier(m_table.name) + QStringLiteral(" (") + keyList(index) +
                 QLatin1Char(')'));
        }
        ++m_done;
        if (m_progress && m_tables > 0) {
            m_progress(std::min(1.0, static_cast<double>(m_done) / m_tables));
        }
    }

    void exec(const QString& sql) { m_db.exec(sql, m_target); }

private:
    void check(int rc) const
    {
        if (rc != SQLITE_OK) {
            raiseSqliteError(m_db.get(), rc, m_target);
        }
    }

    QString keyList(const Jet::Index& index) const
    {
        QStringList keys;
        for (const Jet::IndexKey& key : index.keys) {
            keys << quoteIdentifier(m_table.columns.at(key.column).name) +
                        (key.descending ? QStringLiteral(" DESC") : QString());
        }
        return keys.join(QStringLiteral(", "));
    }

    // Index names are per table in Jet and per database in SQLite.
    QString indexName(const Jet::Index& index)
    {
        const QString base = m_table.name + QLatin1Char('_') + index.name;
        QString name = base;
        for (int n = 2; m_indexNames.contains(name.toLower()); ++n) {
            name = base + QLatin1Char('_') + QString::number(n);
        }
        m_indexNames.insert(name.toLower());
        return name;
    }

    // The cells of a row live until the row is written: their bytes are borrowed.
    void bind(int at, const Jet::Cell& cell)
    {
        using Kind = Jet::Cell::Kind;
        using Bytes = Statement::Bytes;
        switch (cell.kind) {
        case Kind::Null:
            m_insert.bindNull(at);
            return;
        case Kind::Integer:
        case Kind::Boolean:
            m_insert.bindInt64(at, cell.integer);
            return;
        case Kind::Real:
            m_insert.bindDouble(at, cell.real);
            return;
        case Kind::Date: {
            const QString text = Jet::dateText(cell.real);
            if (text.isEmpty()) {
                // Outside the calendar the format allows: the stored number, unchanged.
                m_insert.bindDouble(at, cell.real);
            } else {
                m_insert.bindText(at, text.toLatin1());
            }
            return;
        }
        case Kind::Text:
        case Kind::Decimal:
        case Kind::Guid:
            m_insert.bindText(at, cell.bytes, Bytes::Borrow);
            return;
        case Kind::Blob:
            m_insert.bindBlob(at, cell.bytes, Bytes::Borrow);
            return;
        }
    }

    Connection& m_db;
    QString m_target;
    const Jet::JetReader& m_reader;
    int m_tables;
    int m_done = 0;
    const Progress& m_progress;
    Jet::Table m_table;
    Statement m_insert;
    QSet<QString> m_indexNames;
};

// Converts the Jet file into target, an empty file that is not yet in its place; visible names
// the user's file in error texts.
void convertInto(const QString& jetPath, const QString& target, const QString& visible,
                 const Progress& progress)
{
    if (!isJetFile(jetPath)) {
        throw Error(Number::UnrecognizedFormat,
                    quotedPath(jetPath) +
                        QStringLiteral(" is not a database of the older format."));
    }
    const Jet::JetReader reader(jetPath);
    const int tables = progress ? static_cast<int>(reader.readSchema().size()) : 0;

    Connection db = Connection::open(target, SQLITE_OPEN_READWRITE, visible);
    sqlite3_extended_result_codes(db.get(), 1);
    SqliteSink sink(db, visible, reader, tables, progress);
    // Nothing to protect until the file is complete: it is renamed into place only then.
    sink.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    sink.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    sink.exec(QStringLiteral("BEGIN"));
    reader.read(sink);
    sink.exec(QStringLiteral("COMMIT"));
    if (progress) {
        progress(1.0);
    }
}

} // namespace

bool isJetFile(const QString& path)
{
    return detectFormat(path) == FileFormat::Jet;
}

QString jetRepairNotSupportedText()
{
    return QStringLiteral("Repairing files of this format is not supported; nothing was changed.");
}

void setJetReaderPath(const QString& path)
{
    Jet::JetReader::setToolPath(path);
}

void ConvertJetDatabase(const QString& jetPath, const QString& sqlitePath, const Progress& progress)
{
    if (QFileInfo::exists(sqlitePath)) {
        throw Error(Number::PathFileAccess,
                    quotedPath(sqlitePath) + QStringLiteral(" already exists."));
    }
    // A new file of our own: not given the Jet file's permissions, which may well be read-only.
    SafeFile::TempBeside temp(sqlitePath, "convert", sqlitePath);
    convertInto(jetPath, temp.path(), sqlitePath, progress);
    SafeFile::flushFile(temp.path(), sqlitePath);
    temp.renameInto(sqlitePath, SafeFile::Replace::Never);
}

PendingFile ConvertedCopy(const Database& db, const Progress& progress)
{
    const QString target = SafeFile::realPath(db.path());
    auto temp = std::make_unique<SafeFile::TempBeside>(target, "convert", target);
    convertInto(db.path(), temp->path(), db.path(), progress);
    return PendingFile(std::move(temp), target);
}

} // namespace Engine
