#include "engine/jet/JetConvert.h"

#include "base/Error.h"
#include "engine/jet/JetDate.h"
#include "engine/jet/JetReader.h"
#include "engine/jet/JetStream.h"

#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Errors.h"
#include "engine/sqlite/FileFormat.h"
#include "engine/sqlite/SafeFile.h"
#include "engine/sqlite/Statement.h"
#include "engine/sqlite/Transaction.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace Engine {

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
    SqliteSink(sqlite3* db, QString target, const Jet::JetReader& reader, const Progress& progress)
        : m_db(db), m_target(std::move(target)), m_reader(reader), m_progress(progress)
    {}

    void tableCount(int count) override { m_tables = count; }

    void beginTable(const Jet::Table& table) override
    {
        m_table = table;
        // The contents of a column of a table already written come under a name made of both,
        // which a table of the file may have taken.
        QString name = table.name;
        for (int n = 2; m_tableNames.contains(name.toLower()); ++n) {
            name = table.name + QLatin1Char('_') + QString::number(n);
        }
        m_table.name = name;
        m_tableNames.insert(name.toLower());
        m_tableNotesFrom = m_lost.size();
        noteColumns(table);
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
        exec(QStringLiteral("CREATE TABLE ") + quoteIdentifier(m_table.name) +
             QStringLiteral(" (") + definitions.join(QStringLiteral(", ")) + QLatin1Char(')'));

        QStringList marks;
        for (qsizetype i = 0; i < table.columns.size(); ++i) {
            marks << QStringLiteral("?");
        }
        const QByteArray sql =
            (QStringLiteral("INSERT INTO ") + quoteIdentifier(m_table.name) +
             QStringLiteral(" VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'))
                .toUtf8();
        m_insert.finalize();
        m_insert = Statement::prepare(m_db, QString::fromUtf8(sql), m_target);
    }

    void row(const Jet::Row& cells) override
    {
        sqlite3_stmt* stmt = m_insert.get();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i < m_leftEmpty.size() && m_leftEmpty[i]) {
                sqlite3_bind_null(stmt, static_cast<int>(i) + 1);
            } else {
                bind(stmt, static_cast<int>(i) + 1, cells[i]);
            }
        }
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) {
            check(rc);
        }
        // A large table gives its reader a chance to stop between tables and within them.
        if (++m_rows % rowsPerReport == 0) {
            reportProgress();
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
        reportProgress();
    }

    void waiting() override { reportProgress(); }

    void tableUnreadable(const QString& reason) override
    {
        // Rows that are not all the table holds would pass for the whole of it.
        m_insert.finalize();
        exec(QStringLiteral("DROP TABLE ") + quoteIdentifier(m_table.name));
        // What was said about its columns no longer matters.
        m_lost.erase(m_lost.begin() + m_tableNotesFrom, m_lost.end());
        for (const Jet::Column& column : std::as_const(m_table.columns)) {
            m_keyColumns.remove((m_table.name + QLatin1Char('_') + column.name).toLower());
        }
        m_lost << QCoreApplication::translate("Engine", "The table %1 was not converted: %2.")
                      .arg(m_table.name, reason);
        ++m_done;
    }

    // What was not converted as it was, one line each; lost: some of it is not in the new file.
    QStringList notes() const
    {
        QStringList lines = m_lost;
        for (auto column = m_keyColumns.cbegin(); column != m_keyColumns.cend(); ++column) {
            if (m_contentTables.contains(column.key())) {
                lines << QCoreApplication::translate(
                             "Engine", "The contents of the column %1 are in the table %2; the "
                                       "column holds the number of their rows there.")
                             .arg(column.value(), m_contentTables.value(column.key()));
            } else {
                lines << QCoreApplication::translate(
                             "Engine", "The column %1 holds only numbers: its contents "
                                       "(attachments, lists of values or earlier versions) "
                                       "could not be read.")
                             .arg(column.value());
            }
        }
        return lines;
    }
    bool lost() const
    {
        if (!m_lost.isEmpty()) {
            return true;
        }
        for (auto column = m_keyColumns.cbegin(); column != m_keyColumns.cend(); ++column) {
            if (!m_contentTables.contains(column.key())) {
                return true;
            }
        }
        return false;
    }

    void exec(const QString& sql)
    {
        check(sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr));
    }

private:
    static constexpr qint64 rowsPerReport = 4096;

    void reportProgress()
    {
        if (m_progress && m_tables > 0) {
            m_progress(std::min(1.0, static_cast<double>(m_done) / m_tables));
        }
    }

    void check(int rc) const
    {
        if (rc != SQLITE_OK) {
            raiseSqliteError(m_db, rc, m_target);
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

    static void bindText(sqlite3_stmt* stmt, int at, const QByteArray& text)
    {
        sqlite3_bind_text(stmt, at, text.constData(), static_cast<int>(text.size()), SQLITE_STATIC);
    }

    void bind(sqlite3_stmt* stmt, int at, const Jet::Cell& cell)
    {
        using Kind = Jet::Cell::Kind;
        switch (cell.kind) {
        case Kind::Null:
            sqlite3_bind_null(stmt, at);
            return;
        case Kind::Integer:
        case Kind::Boolean:
            sqlite3_bind_int64(stmt, at, cell.integer);
            return;
        case Kind::Real:
            sqlite3_bind_double(stmt, at, cell.real);
            return;
        case Kind::Date: {
            const QString text = Jet::dateText(cell.real);
            if (text.isEmpty()) {
                // Outside the calendar the format allows: the stored number, unchanged.
                sqlite3_bind_double(stmt, at, cell.real);
            } else {
                const QByteArray utf8 = text.toLatin1();
                sqlite3_bind_text(stmt, at, utf8.constData(), static_cast<int>(utf8.size()),
                                  SQLITE_TRANSIENT);
            }
            return;
        }
        case Kind::Text:
        case Kind::Decimal:
        case Kind::Guid:
            bindText(stmt, at, cell.bytes);
            return;
        case Kind::Blob:
            if (cell.bytes.isEmpty()) {
                sqlite3_bind_zeroblob(stmt, at, 0);
            } else {
                sqlite3_bind_blob(stmt, at, cell.bytes.constData(),
                                  static_cast<int>(cell.bytes.size()), SQLITE_STATIC);
            }
            return;
        }
    }

    // Columns whose values cannot be converted are left empty and named; attachment,
    // multi-value and version-history columns keep the numbers that lead to their contents,
    // which the reader delivers as tables of their own named after table and column.
    void noteColumns(const Jet::Table& table)
    {
        QStringList empty;
        m_leftEmpty.assign(size_t(table.columns.size()), false);
        for (qsizetype i = 0; i < table.columns.size(); ++i) {
            const Jet::Column& column = table.columns.at(i);
            const qsizetype before = empty.size();
            if (isCalculated(column)) {
                empty << QCoreApplication::translate("Engine", "%1 (a calculated column)")
                             .arg(column.name);
            } else if (column.type == JetStream::Complex) {
                m_keyColumns.insert((m_table.name + QLatin1Char('_') + column.name).toLower(),
                                    m_table.name + QLatin1Char('.') + column.name);
            } else if (column.type == extendedDateTime) {
                empty << QCoreApplication::translate("Engine", "%1 (Date/Time Extended)")
                             .arg(column.name);
            } else if (sqliteType(column, m_reader.formatVersion()).isEmpty()) {
                empty << QCoreApplication::translate("Engine",
                                                     "%1 (a type the reader does not know)")
                             .arg(column.name);
            }
            m_leftEmpty[size_t(i)] = empty.size() > before;
        }
        if (!empty.isEmpty()) {
            m_lost << QCoreApplication::translate(
                          "Engine", "%1: left empty, as their values cannot be read: %2.")
                          .arg(m_table.name, empty.join(QStringLiteral(", ")));
        }
        const QString key = table.name.toLower();
        if (m_keyColumns.contains(key)) {
            m_contentTables.insert(key, m_table.name);
        }
    }

    static constexpr int extendedDateTime = 0x14;

    // A column of a fixed-size type whose size is larger than that type's: the file keeps a
    // calculated column's value in a form of its own, which the reader would give as a wrong value.
    static bool isCalculated(const Jet::Column& column)
    {
        static const QMap<int, int> sizes{
            {JetStream::Byte, 1},     {JetStream::Int, 2},    {JetStream::LongInt, 4},
            {JetStream::Money, 8},    {JetStream::Float, 4},  {JetStream::Double, 8},
            {JetStream::DateTime, 8}, {JetStream::RepId, 16},
        };
        const auto size = sizes.constFind(column.type);
        return size != sizes.constEnd() && column.size > *size;
    }

    sqlite3* m_db;
    QString m_target;
    const Jet::JetReader& m_reader;
    int m_tables = 0; // as the reader announced them; no fraction without
    int m_done = 0;
    const Progress& m_progress;
    qint64 m_rows = 0;
    Jet::Table m_table;
    Statement m_insert;
    QSet<QString> m_indexNames;
    QSet<QString> m_tableNames;             // lower case
    QMap<QString, QString> m_keyColumns;    // "table_column" in lower case -> "table.column"
    QMap<QString, QString> m_contentTables; // the same key -> the table of the contents
    QStringList m_lost;
    std::vector<bool> m_leftEmpty;  // per column of the table being written
    qsizetype m_tableNotesFrom = 0; // its first line in m_lost
};

// Converts the Jet file into target, an empty file that is not yet in its place; visible names
// the user's file in error texts.
void convertInto(const QString& jetPath, const QString& target, const QString& visible,
                 const Progress& progress, ConversionNotes* notes)
{
    if (!isJetFile(jetPath)) {
        throw Error(
            Number::UnrecognizedFormat,
            fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 is not a database of the older format."),
                        jetPath));
    }
    if (progress) {
        progress(0.0); // stopped here, nothing is written yet
    }
    const Jet::JetReader reader(jetPath);

    const Connection connection = Connection::open(target, SQLITE_OPEN_READWRITE, visible);
    sqlite3* db = connection.get();
    sqlite3_extended_result_codes(db, 1);
    SqliteSink sink(db, visible, reader, progress);
    // Nothing to protect until the file is complete: it is renamed into place only then.
    sink.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    sink.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    Transaction writing(connection, Transaction::Kind::Deferred, visible);
    reader.read(sink);
    // A file without tables is still a database: its first page is written all the same.
    sink.exec(QStringLiteral("PRAGMA user_version=0"));
    writing.commit();
    if (notes != nullptr) {
        notes->lines = sink.notes();
        notes->lost = sink.lost();
    }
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
    return QCoreApplication::translate(
        "Engine", "Repairing files of this format is not supported; nothing was changed.");
}

void setJetReaderPath(const QString& path)
{
    Jet::JetReader::setToolPath(path);
}

void convertJetDatabase(const QString& jetPath, const QString& sqlitePath, const Progress& progress,
                        ConversionNotes* notes)
{
    if (QFileInfo::exists(sqlitePath)) {
        throw Error(Number::PathFileAccess,
                    fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 already exists."), sqlitePath));
    }
    // A new file of our own: not given the Jet file's permissions, which may well be read-only.
    SafeFile::TempBeside temp(sqlitePath, "convert", sqlitePath);
    convertInto(jetPath, temp.path(), sqlitePath, progress, notes);
    SafeFile::flushFile(temp.path(), sqlitePath);
    temp.renameInto(sqlitePath, SafeFile::Replace::Never);
}

PendingFile convertedCopy(const QString& path, const Progress& progress, ConversionNotes* notes)
{
    const QString target = SafeFile::realPath(path);
    auto temp = std::make_unique<SafeFile::TempBeside>(target, "convert", target);
    convertInto(path, temp->path(), path, progress, notes);
    return PendingFile(std::move(temp), target);
}

} // namespace Engine
