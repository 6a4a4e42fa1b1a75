/*
 * Converts a Jet database into a new SQLite file. ConvertJetDatabase checks both paths, then
 * JetReader delivers the tables to SqliteSink, which creates each table, inserts its rows through
 * one prepared statement and adds the indexes when the table ends. Everything is written to a
 * temporary file beside the target, owned by ConvertedFile. Its commit gives the file the real
 * name as the last step, so a conversion that fails earlier leaves nothing under that name.
 */
#include "platform/jet/JetConvert.h"

#include "core/Error.h"
#include "platform/jet/JetDate.h"
#include "platform/jet/JetReader.h"
#include "platform/jet/JetStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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
        // SQLite derives affinity from parts of the type name: "TEXT" in it gives TEXT affinity,
        // where plain DECIMAL would give NUMERIC and could turn 0.10 into 0.1.
        return QStringLiteral("DECIMAL_TEXT(19,4)");
    case JetStream::Numeric:
        return QStringLiteral("DECIMAL_TEXT(%1,%2)").arg(column.precision).arg(column.scale);
    case JetStream::Float:
        return QStringLiteral("FLOAT");
    case JetStream::Double:
        return QStringLiteral("DOUBLE");
    case JetStream::DateTime:
        // This name gets NUMERIC affinity: a date text that does not read as a number stays text,
        // and a date bound as a double stays a number.
        return QStringLiteral("DATETIME");
    case JetStream::TextType: {
        // Jet 4 and later count the size in bytes of two-byte characters.
        const int characters = formatVersion >= 1 ? column.size / 2 : column.size;
        // A size of 100 bytes gives VARCHAR(50) from format version 1 on, VARCHAR(100) before.
        // SQLite does not enforce the length, so no text is cut.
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
        // An empty type makes beginTable declare the column by name alone; SQLite then stores
        // values as they are bound.
        return QString();
    }
}

// A prepared statement, finalised on every way out.
struct Statement
{
    sqlite3_stmt* stmt = nullptr;
    // Finalising a null pointer does nothing, so a Statement that was not prepared needs no check.
    ~Statement() { sqlite3_finalize(stmt); }
};

// Writes what the reader delivers into a new SQLite file.
class SqliteSink : public Jet::Sink
{
public:
    // The reader and the progress function are kept by reference and must outlive the sink.
    SqliteSink(sqlite3* db, QString target, const Jet::JetReader& reader, int tables,
               const Progress& progress)
        : m_db(db), m_target(std::move(target)), m_reader(reader), m_tables(tables),
          m_progress(progress)
    {}

    void beginTable(const Jet::Table& table) override
    {
        // Copied because keyList, row indexes and endTable need the columns and indexes later; it
        // has to be set before keyList is called below.
        m_table = table;
        QStringList definitions;
        for (const Jet::Column& column : table.columns) {
            const QString type = sqliteType(column, m_reader.formatVersion());
            definitions << (type.isEmpty()
                                ? quoteIdentifier(column.name)
                                : quoteIdentifier(column.name) + QLatin1Char(' ') + type);
        }
        // The first primary index becomes a table constraint, since SQLite cannot add a primary
        // key to a finished table. On a single column declared INTEGER the key becomes the rowid
        // itself.
        for (const Jet::Index& index : table.indexes) {
            if (index.primary) {
                definitions << QStringLiteral("PRIMARY KEY (") + keyList(index) + QLatin1Char(')');
                break;
            }
        }
        exec(QStringLiteral("CREATE TABLE ") + quoteIdentifier(table.name) + QStringLiteral(" (") +
             definitions.join(QStringLiteral(", ")) + QLatin1Char(')'));

        QStringList marks;
        // One mark per column in table order: three columns give VALUES (?,?,?).
        for (qsizetype i = 0; i < table.columns.size(); ++i) {
            marks << QStringLiteral("?");
        }
        const QByteArray sql =
            (QStringLiteral("INSERT INTO ") + quoteIdentifier(table.name) +
             QStringLiteral(" VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'))
                .toUtf8();
        // Releases a statement still held before its pointer is overwritten. The new one can be
        // prepared only now, because SQLite checks that the table exists.
        sqlite3_finalize(m_insert.stmt);
        m_insert.stmt = nullptr;
        check(sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()),
                                 &m_insert.stmt, nullptr));
    }

    void row(const Jet::Row& cells) override
    {
        sqlite3_stmt* stmt = m_insert.stmt;
        // Parameters count from 1, cells from 0. Resetting a statement keeps its bindings, so a
        // row must bring a cell for every column or the preceding row's value would stay bound.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            bind(stmt, static_cast<int>(i) + 1, cells[i]);
        }
        const int rc = sqlite3_step(stmt);
        // Reset before the result is examined, so the statement is ready for the next row; rc
        // already holds the outcome.
        sqlite3_reset(stmt);
        // A finished insert reports SQLITE_DONE, which check would take for an error.
        if (rc != SQLITE_DONE) {
            check(rc);
        }
    }

    void endTable() override
    {
        sqlite3_finalize(m_insert.stmt);
        m_insert.stmt = nullptr;
        // Indexes are built once the rows are in: faster than keeping them up to date.
        for (const Jet::Index& index : m_table.indexes) {
            // The primary key is already part of CREATE TABLE.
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
        // Without a progress function the table count is 0, which this also keeps out of the
        // division. Three tables done of four report 0.75; the cap holds if more tables arrive
        // than were counted.
        if (m_progress && m_tables > 0) {
            m_progress(std::min(1.0, static_cast<double>(m_done) / m_tables));
        }
    }

    void exec(const QString& sql)
    {
        check(sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr));
    }

private:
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
            // key.column is a position in m_table.columns and must lie within it. Keys keep their
            // order, which decides what searches an index can serve.
            keys << quoteIdentifier(m_table.columns.at(key.column).name) +
                        (key.descending ? QStringLiteral(" DESC") : QString());
        }
        return keys.join(QStringLiteral(", "));
    }

    // Index names are per table in Jet and per database in SQLite.
    QString indexName(const Jet::Index& index)
    {
        // Table "A_B" with index "C" and table "A" with index "B_C" both give A_B_C; the second
        // becomes A_B_C_2. Names are compared in lower case because SQLite ignores case in them.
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
        // SQLITE_STATIC makes no copy, so the bytes must stay unchanged until the step. row binds
        // and steps while its cells are alive, which satisfies this.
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
                // The text is a local that is gone before the step, so SQLite has to take its own
                // copy.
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
            // Bound as a blob of length zero, so that an empty value stays distinct from NULL.
            if (cell.bytes.isEmpty()) {
                sqlite3_bind_zeroblob(stmt, at, 0);
            } else {
                sqlite3_bind_blob(stmt, at, cell.bytes.constData(),
                                  static_cast<int>(cell.bytes.size()), SQLITE_STATIC);
            }
            return;
        }
    }

    sqlite3* m_db;
    QString m_target;
    const Jet::JetReader& m_reader;
    int m_tables;
    int m_done = 0;
    const Progress& m_progress;
    Jet::Table m_table;
    Statement m_insert;
    // Kept across tables, in lower case, because the names must be unique in the whole database.
    QSet<QString> m_indexNames;
};

// The new file under its temporary name: removed unless the conversion completes.
class ConvertedFile
{
public:
    explicit ConvertedFile(const QString& target)
    {
        // Created in the target's own folder, because a rename works only within one file system.
        // For /data/x.db the template is /data/.x.db.XXXXXX, with the X's replaced by a unique
        // ending.
        QTemporaryFile file(QFileInfo(target).absolutePath() + QLatin1Char('/') + QLatin1Char('.') +
                            QFileInfo(target).fileName() + QStringLiteral(".XXXXXX"));
        // The QTemporaryFile ends with this constructor, but the file must remain for SQLite; from
        // here on the destructor below removes it.
        file.setAutoRemove(false);
        if (!file.open()) {
            throw Error(Number::PathFileAccess, quotedPath(target) +
                                                    QStringLiteral(" cannot be written: ") +
                                                    file.errorString() + QLatin1Char('.'));
        }
        m_path = file.fileName();
    }
    ~ConvertedFile()
    {
        close();
        // commit empties the path once the rename has succeeded, so a finished file is kept.
        if (!m_path.isEmpty()) {
            QFile::remove(m_path);
        }
    }
    // A copy would close the same connection and remove the same file a second time.
    ConvertedFile(const ConvertedFile&) = delete;
    ConvertedFile& operator=(const ConvertedFile&) = delete;

    sqlite3* open(const QString& target)
    {
        // Without SQLITE_OPEN_CREATE the file must exist; the empty one made by the constructor
        // counts as a new database.
        const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db,
                                       SQLITE_OPEN_READWRITE, nullptr);
        // SQLite usually hands out a handle even when opening fails; it stays in m_db, and the
        // destructor closes it.
        if (rc != SQLITE_OK) {
            raiseSqliteError(m_db, rc, target);
        }
        sqlite3_extended_result_codes(m_db, 1);
        return m_db;
    }

    void close()
    {
        // Closing null does nothing, so the destructor may call this again after commit. With a
        // statement still open, close_v2 puts the real closing off until that is finalised.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }

    // Flushes the finished file to disk and gives it its name; fails if that name is taken.
    void commit(const QString& target)
    {
        // The connection goes first, so that SQLite is done with the file before it is flushed and
        // renamed.
        close();
        const QByteArray name = QFile::encodeName(m_path);
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        // Flushed before the rename; otherwise a power cut could leave the final name on
        // incomplete contents.
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!synced) {
            throw Error(Number::DiskFull, quotedPath(target) + QStringLiteral(" could not be saved "
                                                                              "to disk."));
        }
        // Never over a file that appeared meanwhile. Some file systems (older FAT drivers, some
        // network shares) cannot rename without replacing; there the check comes just before.
        const QByteArray targetName = QFile::encodeName(target);
        int rc = ::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, targetName.constData(),
                             RENAME_NOREPLACE);
        // These codes mean that the flag or the call is not supported. Any other failure, such as
        // EEXIST for a taken name, goes straight to the error below.
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // Set beforehand so that, if the name is taken, rc stays -1 and the message says that
            // the file exists. Otherwise rename decides rc and sets its own errno on failure.
            errno = EEXIST;
            if (!QFileInfo::exists(target)) {
                rc = ::rename(name.constData(), targetName.constData());
            }
        }
        if (rc != 0) {
            throw Error(Number::PathFileAccess,
                        quotedPath(target) + QStringLiteral(" cannot be written: ") +
                            QString::fromLocal8Bit(strerror(errno)) + QLatin1Char('.'));
        }
        m_path.clear();
        syncFolder(target);
    }

private:
    // The new name is only durable once the folder that holds it is on disk too.
    static void syncFolder(const QString& target)
    {
        const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened raises no error, since the file already has its name.
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }

    QString m_path;
    sqlite3* m_db = nullptr;
};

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
    if (!isJetFile(jetPath)) {
        throw Error(Number::UnrecognizedFormat,
                    quotedPath(jetPath) +
                        QStringLiteral(" is not a database of the older format."));
    }
    // Spares a long conversion that could not be stored. commit tests the name again, because a
    // file may appear meanwhile.
    if (QFileInfo::exists(sqlitePath)) {
        throw Error(Number::PathFileAccess,
                    quotedPath(sqlitePath) + QStringLiteral(" already exists."));
    }
    const Jet::JetReader reader(jetPath);
    // The schema is read separately just to count tables for the progress fraction, so it is
    // skipped when nobody listens.
    const int tables = progress ? static_cast<int>(reader.readSchema().size()) : 0;

    // Declared before the sink, so it is destroyed after it: on an exception the sink's statement
    // is finalised before the connection closes and the file is removed.
    ConvertedFile pending(sqlitePath);
    sqlite3* db = pending.open(sqlitePath);
    SqliteSink sink(db, sqlitePath, reader, tables, progress);
    // Nothing to protect until the file is complete: it is renamed into place only then.
    sink.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    // SQLite need not flush along the way, because commit flushes the whole file once. It has to
    // precede BEGIN: the setting cannot change inside a transaction.
    sink.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    // One transaction around all tables; otherwise each insert would be a transaction of its own,
    // which is far slower.
    sink.exec(QStringLiteral("BEGIN"));
    reader.read(sink);
    sink.exec(QStringLiteral("COMMIT"));
    pending.commit(sqlitePath);
    if (progress) {
        // Sent after the rename, so this 1.0 means that the file is in place. For a database
        // without tables it is the only report.
        progress(1.0);
    }
}

} // namespace Engine
