#include "engine/rows/ResultSet.h"

#include "base/Error.h"
#include "base/Parallel.h"
#include "engine/rows/BulkBind.h"
#include "engine/rows/EarlierLog.h"
#include "engine/rows/KeyDelta.h"
#include "engine/rows/PageWatch.h"
#include "engine/sqlite/Statement.h"
#include "engine/sqlite/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace Engine {

using VelError::Error;
namespace Number = VelError::Number;

namespace {

// Rows deleted per statement: well inside the engine's limit on bound parameters.
constexpr int deleteBatch = 500;
// Consecutive keys from which a delete names the range rather than each key.
constexpr std::size_t deleteRange = 16;
// Keys read at open: a table no longer than this opens whole; a longer one shows these rows at
// once while the rest of its keys are read apart. A few screens: every key read here is read
// while the window is not yet shown.
constexpr qint64 openingKeys = 2048;
// The keys read apart come in pieces of about this many: each piece the window takes in costs
// the GUI a moment that grows with it, and the scroll bar grows steadily.
constexpr qint64 keysPerPiece = 65536;
// No more rows than this fit in a file: every row takes more than 8 bytes of it.
qint64 mostRows(const QString& file)
{
    return QFileInfo(file).size() / 8 + 1;
}
// Rows read between checkpoints.
constexpr int rowsPerCheckpoint = 4096;
// The page cache of the result set's connection while it reads, and while it writes a change.
constexpr int readCacheKiB = 256;
constexpr int writeCacheKiB = 16384;

// A read-only connection for one thread's share of reading a whole table: without the engine's
// mutexes, which a connection used by one thread does not need, and with the file mapped into
// memory rather than read a page per call, unless asked otherwise. Errors name shownPath, the
// file the user opened.
class ReadConnection
{
public:
    // mapped false: pages are read as they come, for one pass over a table larger than memory
    // should be, which a mapping would keep resident as it goes.
    ReadConnection(const QString& file, const QString& shownPath, bool mapped = true)
        : m_db(Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                                shownPath)),
          m_shownPath(shownPath)
    {
        sqlite3_extended_result_codes(m_db.get(), 1);
        sqlite3_busy_timeout(m_db.get(), 2000);
        if (mapped) {
            m_db.tryExec("PRAGMA mmap_size = 17179869184");
        }
    }

    sqlite3* handle() const { return m_db.get(); }

    // Steps through sql with ?1 and ?2 bound to first and last, calling row for each row.
    void read(const QString& sql, qint64 first, qint64 last,
              const std::function<void(sqlite3_stmt*)>& row) const
    {
        Engine::Statement stmt = Engine::Statement::prepare(m_db.get(), sql, m_shownPath);
        stmt.bindInt64(1, first);
        stmt.bindInt64(2, last);
        int rc = SQLITE_OK;
        while ((rc = stmt.step()) == SQLITE_ROW) {
            row(stmt.get());
        }
        if (rc != SQLITE_DONE) {
            raiseSqliteError(m_db.get(), sqlite3_extended_errcode(m_db.get()), m_shownPath);
        }
    }

private:
    Connection m_db;
    QString m_shownPath;
};

// The schema cookie as the transaction open on db sees it; reading it takes the read lock.
qint64 schemaOf(sqlite3* db, const QString& shown)
{
    Engine::Statement version = Engine::Statement::prepare(db, "PRAGMA schema_version", shown);
    return version.stepRow(shown) ? version.columnInt64(0) : -1;
}

// [low, high] in parts of about equal width.
std::vector<std::pair<qint64, qint64>> splitRange(qint64 low, qint64 high, int parts)
{
    std::vector<std::pair<qint64, qint64>> ranges;
    const quint64 span = static_cast<quint64>(high) - static_cast<quint64>(low);
    const quint64 step = span / static_cast<quint64>(parts) + 1;
    for (quint64 from = 0; from <= span; from += step) {
        const quint64 to = std::min(span, from + step - 1);
        ranges.emplace_back(static_cast<qint64>(static_cast<quint64>(low) + from),
                            static_cast<qint64>(static_cast<quint64>(low) + to));
        if (to == span) {
            break;
        }
    }
    return ranges;
}

} // namespace

// The engine's statement with this result set's error policy: every failure is the engine's
// error for the file, and a failed change is put in the user's words.
class ResultSet::Statement
{
public:
    Statement(const ResultSet& owner, const QString& sql)
        : m_owner(owner),
          m_statement(Engine::Statement::prepare(owner.m_db->handle(), sql, owner.m_db->path(),
                                                 Engine::Statement::Persistent))
    {}

    sqlite3_stmt* get() const { return m_statement.get(); }
    void reset()
    {
        m_statement.reset();
        m_statement.clearBindings();
    }
    void bind(int index, qint64 value) { check(m_statement.bindInt64(index, value)); }
    void bind(int index, const QVariant& value, bool text)
    {
        if (value.isNull()) {
            check(m_statement.bindNull(index));
            return;
        }
        switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            check(m_statement.bindInt64(index, value.toLongLong()));
            return;
        case QMetaType::Double:
            check(m_statement.bindDouble(index, value.toDouble()));
            return;
        case QMetaType::QByteArray:
            check(m_statement.bindBlob(index, value.toByteArray()));
            return;
        default:
            break;
        }
        const QString string = value.toString();
        if (string.isEmpty() && !text) {
            // An emptied cell of a number or date field holds no value.
            check(m_statement.bindNull(index));
            return;
        }
        check(m_statement.bindText(index, string.toUtf8()));
    }
    void bind(int index, const BulkValue& value)
    {
        check(bindBulk(m_statement.get(), index, value));
    }
    // Steps once: true while a row is there.
    bool step()
    {
        const int rc = m_statement.step();
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        const int code = sqlite3_errcode(m_owner.m_db->handle());
        reset();
        m_owner.raiseChange(code != SQLITE_OK ? code : rc);
    }

private:
    void check(int rc) const
    {
        if (rc != SQLITE_OK) {
            m_owner.raise(rc);
        }
    }

    const ResultSet& m_owner;
    Engine::Statement m_statement;
};

// A change made here: its write transaction first takes in what others committed, and takes
// away what earlier versions of this program left in the file.
class ResultSet::OwnChange
{
public:
    explicit OwnChange(ResultSet& owner)
        : m_owner(owner), m_cache(owner.m_db->handle()),
          m_write(owner.m_db->handle(), Transaction::Kind::Immediate, owner.m_db->path())
    {
        const std::size_t steps = owner.m_steps.size();
        // Nothing committed elsewhere since the last look: the keys held are the file's. A file
        // that cannot be watched is then not read again either, whatever its size.
        if (owner.othersUnseen()) {
            m_gone = owner.catchUp();
        }
        m_renumbered = owner.m_steps.size() > steps && owner.m_steps.back().renumbered;
        // Looked for again only once the schema has changed since the last look.
        if (owner.m_watched && owner.m_schema != owner.m_earlierLookedAt) {
            if (EarlierLog::present(owner.m_db->handle(), owner.m_db->path())) {
                EarlierLog::remove(owner.m_db->handle(), owner.m_db->path());
            } else {
                owner.m_earlierLookedAt = owner.m_schema;
            }
        }
    }

    // The keys whose rows others deleted.
    const std::set<qint64>& gone() const { return m_gone; }
    // Whether no key read before stands for its row any more.
    bool renumbered() const { return m_renumbered; }

    void commit()
    {
        const qint64 schema = m_owner.schemaVersion();
        Design design = m_owner.design();
        m_write.commit();
        m_owner.m_schema = schema;
        m_owner.m_design = std::move(design);
    }

private:
    // The pages a change writes stay in memory until it commits: with
    // the reading cache the engine would write them out, and sync the journal, on the way.
    class WriteCache
    {
    public:
        explicit WriteCache(sqlite3* db) : m_db(db) { setCache(-writeCacheKiB); }
        ~WriteCache() { setCache(-readCacheKiB); }
        WriteCache(const WriteCache&) = delete;
        WriteCache& operator=(const WriteCache&) = delete;

    private:
        void setCache(int kibibytes) const
        {
            const QByteArray sql = "PRAGMA cache_size = " + QByteArray::number(kibibytes);
            sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr);
        }
        sqlite3* m_db;
    };

    ResultSet& m_owner;
    WriteCache m_cache;
    Transaction m_write;
    std::set<qint64> m_gone;
    bool m_renumbered = false;
};

namespace {

// A look at the file that gives up at once when another program holds it, for a timer that
// looks again soon.
class QuickLook
{
public:
    explicit QuickLook(sqlite3* db) : m_db(db) { sqlite3_busy_timeout(m_db, 0); }
    ~QuickLook() { sqlite3_busy_timeout(m_db, busyWaitMs); }
    QuickLook(const QuickLook&) = delete;
    QuickLook& operator=(const QuickLook&) = delete;

private:
    sqlite3* m_db;
};

// Values compared as the file stores them: the same type and the same value.
bool sameStored(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull()) {
        return a.isNull() && b.isNull();
    }
    if (a.typeId() != b.typeId()) {
        return false;
    }
    switch (a.typeId()) {
    case QMetaType::LongLong:
        return a.toLongLong() == b.toLongLong();
    case QMetaType::Double:
        return a.toDouble() == b.toDouble();
    case QMetaType::QByteArray:
        return a.toByteArray() == b.toByteArray();
    default:
        return a.toString() == b.toString();
    }
}

QVariant columnValue(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                                   sqlite3_column_bytes(stmt, column)));
    case SQLITE_NULL:
        return QVariant();
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)));
    }
    }
}

// The rows of sql's key ranges, ?1 to ?2, with their keys: the key first, then width fields.
std::vector<std::pair<qint64, RowSource::Row>>
readRows(sqlite3* db, const QString& sql, const std::vector<std::pair<qint64, qint64>>& ranges,
         int width, const QString& shown)
{
    std::vector<std::pair<qint64, RowSource::Row>> rows;
    if (ranges.empty()) {
        return rows;
    }
    Engine::Statement read = Engine::Statement::prepare(db, sql, shown);
    for (const auto& [first, last] : ranges) {
        read.reset();
        read.bindInt64(1, first);
        read.bindInt64(2, last);
        while (read.stepRow(shown)) {
            RowSource::Row row;
            row.reserve(static_cast<std::size_t>(width));
            for (int column = 0; column < width; ++column) {
                row.push_back(columnValue(read.get(), column + 1));
            }
            rows.emplace_back(read.columnInt64(0), std::move(row));
        }
    }
    return rows;
}

// The engine's own affinity rules, in their order.
RowSource::FieldKind kindOf(const QString& declared)
{
    using Kind = RowSource::FieldKind;
    const QString type = declared.toUpper();
    auto has = [&type](const char* part) { return type.contains(QLatin1String(part)); };
    if (has("INT")) {
        return Kind::Integer;
    }
    if (has("CHAR") || has("CLOB") || has("TEXT")) {
        return Kind::Text;
    }
    if (has("BLOB") || type.trimmed().isEmpty() || type.trimmed() == QLatin1String("ANY")) {
        return Kind::Untyped;
    }
    if (has("REAL") || has("FLOA") || has("DOUB")) {
        return Kind::Real;
    }
    return Kind::Numeric;
}

} // namespace

// The leaves read apart while the keys are: those of the file as it was opened, or none when
// another program committed in between.
struct ResultSet::Opening
{
    std::mutex lock;
    quint32 counter = 0;
    std::shared_ptr<const PageWatch::Leaves> leaves;
};

// What a look apart found, in one transaction: the leaves now, and the rows of the key ranges
// that changed or every key.
struct ResultSet::Pass
{
    bool everyKey = false;    // the keys were read again, every one
    bool unwatchable = false; // the leaves could not be compared

    std::shared_ptr<const PageWatch::Leaves> leaves;
    std::vector<std::pair<qint64, qint64>> ranges;
    std::vector<std::pair<qint64, RowSource::Row>> rows;
};

ResultSet::ResultSet(const QString& path, const QString& table, const QStringList& fields,
                     const Progress& progress)
    : m_db(OpenDatabase(path, false)), m_table(table), m_fields(fields)
{
    m_db->convertForReading(progress);
    // Rows are read by key ranges and whole columns once; a small page cache serves that, and
    // keeps the window's memory independent of the table's size.
    sqlite3_exec(m_db->handle(),
                 QByteArray("PRAGMA cache_size = -" + QByteArray::number(readCacheKiB)).constData(),
                 nullptr, nullptr, nullptr);
    checkTable();
    QStringList columns;
    for (const QString& field : m_fields) {
        columns.append(quoteIdentifier(field));
    }
    m_fetchSql =
        QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid")
            .arg(columns.join(QStringLiteral(", ")), quoteIdentifier(m_table));
    m_fetch = std::make_unique<Statement>(*this, m_fetchSql);
    // The file the engine reads: for a file of the older format, its converted copy.
    m_file = m_db->readName();
    m_watched = m_db->format() == FileFormat::SQLite;
    if (m_watched && !m_db->readOnly()) {
        removeEarlierLog();
    }
    if (m_watched) {
        othersUnseen(); // the version the keys are read at
    }
    {
        Transaction read(m_db->handle(), Transaction::Kind::Deferred, m_db->path());
        m_schema = schemaVersion();
        m_design = design();
        if (m_design.earlier.isEmpty()) {
            m_earlierLookedAt = m_schema;
        }
        loadFirstKeys();
        if (m_watched && m_complete) {
            m_leaves = leaves();
        } else if (m_watched) {
            // Read with the rest of the keys, off this thread, if the file is still as now.
            if (const std::optional<quint32> counter = PageWatch::changeCounter(m_db->handle())) {
                m_opening = std::make_shared<Opening>();
                m_opening->counter = *counter;
            }
        }
    }
    m_unseen = false;
}

void ResultSet::removeEarlierLog()
{
    // Once, at once, where nobody else is writing; else the first change made here does it.
    const QuickLook quick(m_db->handle());
    try {
        if (!EarlierLog::present(m_db->handle(), m_db->path())) {
            return;
        }
        Transaction write(m_db->handle(), Transaction::Kind::Immediate, m_db->path());
        EarlierLog::remove(m_db->handle(), m_db->path());
        write.commit();
    } catch (const Error& e) {
        if (e.number() != Number::FileInUse) {
            throw;
        }
    }
}

std::shared_ptr<const PageWatch::Leaves> ResultSet::leaves()
{
    std::optional<PageWatch::Leaves> now = PageWatch::read(m_db->handle(), m_design.root);
    return now ? std::make_shared<const PageWatch::Leaves>(std::move(*now)) : nullptr;
}

void ResultSet::takeOpeningLeaves()
{
    if (!m_opening || !m_complete) {
        return;
    }
    const std::shared_ptr<Opening> opening = std::exchange(m_opening, nullptr);
    const std::lock_guard<std::mutex> lock(opening->lock);
    m_leaves = opening->leaves;
}

ResultSet::~ResultSet() = default;

void ResultSet::raise(int rc) const
{
    raiseSqliteError(m_db->handle(), rc, m_db->path());
}

void ResultSet::raiseChange(int rc) const
{
    const int primary = rc & 0xFF;
    if (primary == SQLITE_CONSTRAINT) {
        throw Error(Number::ConstraintViolation,
                    describeConstraint(QString::fromUtf8(sqlite3_errmsg(m_db->handle())), m_table));
    }
    if (primary == SQLITE_MISMATCH) {
        throw Error(
            Number::ConstraintViolation,
            QCoreApplication::translate("Engine", "A value does not fit the type of its field."));
    }
    raise(rc);
}

void ResultSet::checkTable()
{
    Statement info(*this, QStringLiteral("SELECT name, type FROM pragma_table_info(?1)"));
    info.bind(1, QVariant(m_table), true);
    QStringList names;
    QList<FieldKind> kinds;
    while (info.step()) {
        names.append(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0))));
        kinds.append(kindOf(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)))));
    }
    if (names.isEmpty()) {
        throw Error(Number::TableNotFound,
                    QCoreApplication::translate("Engine", "The database %1 has no table '%2'.")
                        .arg(quotedPath(m_db->path()), m_table));
    }
    if (m_fields.isEmpty()) {
        m_fields = names; // every field, in table order
    }
    // A view's rows have no row ids, by which rows are kept in order and found again.
    Statement kind(*this, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'view' AND "
                                         "name = ?1 COLLATE NOCASE"));
    kind.bind(1, QVariant(m_table), true);
    if (kind.step()) {
        throw Error(Number::TableNotFound,
                    QCoreApplication::translate(
                        "Engine", "'%1' of the database %2 is a view, not a table: its rows "
                                  "cannot be listed here.")
                        .arg(m_table, quotedPath(m_db->path())));
    }
    // Nor have the rows of a table declared without them.
    Statement shape(*this, QStringLiteral("SELECT 1 FROM pragma_table_list WHERE schema = 'main' "
                                          "AND wr = 1 AND name = ?1 COLLATE NOCASE"));
    shape.bind(1, QVariant(m_table), true);
    if (shape.step()) {
        throw Error(Number::TableNotFound,
                    QCoreApplication::translate(
                        "Engine", "The table '%1' of the database %2 has no row ids (it is "
                                  "declared WITHOUT ROWID): its rows cannot be listed here.")
                        .arg(m_table, quotedPath(m_db->path())));
    }
    // The field that is the row id: a single INTEGER PRIMARY KEY.
    Statement rowid(*this, QStringLiteral("SELECT name FROM pragma_table_info(?1) WHERE pk = 1 "
                                          "AND upper(type) = 'INTEGER' AND (SELECT count(*) "
                                          "FROM pragma_table_info(?1) WHERE pk > 0) = 1"));
    rowid.bind(1, QVariant(m_table), true);
    QString rowidName;
    if (rowid.step()) {
        rowidName =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(rowid.get(), 0)));
    }
    for (const QString& field : std::as_const(m_fields)) {
        if (!rowidName.isEmpty() && field.compare(rowidName, Qt::CaseInsensitive) == 0) {
            m_rowidField = static_cast<int>(m_kinds.size());
        }
        qsizetype found = -1;
        for (qsizetype i = 0; i < names.size() && found < 0; ++i) {
            if (names.at(i).compare(field, Qt::CaseInsensitive) == 0) {
                found = i;
            }
        }
        if (found < 0) {
            throw Error(Number::ItemNotFound,
                        QCoreApplication::translate(
                            "Engine", "The table '%1' of the database %2 has no field '%3'.")
                            .arg(m_table, quotedPath(m_db->path()), field));
        }
        m_kinds.push_back(kinds.at(found));
    }
}

void ResultSet::loadFirstKeys()
{
    // Each bound on its own: the engine finds one of them at an end of the table, but both in
    // one aggregate by reading every row.
    Statement bounds(*this, QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) "
                                           "FROM %1)")
                                .arg(quoteIdentifier(m_table)));
    if (!bounds.step() || sqlite3_column_type(bounds.get(), 0) == SQLITE_NULL) {
        return; // no rows
    }
    const qint64 low = sqlite3_column_int64(bounds.get(), 0);
    m_lastKey = sqlite3_column_int64(bounds.get(), 1);
    bounds.reset();
    // A table in memory is read whole here: nothing else may use this connection.
    const bool whole = m_file.isEmpty();
    Statement keys(*this, QStringLiteral("SELECT rowid FROM %1 WHERE rowid >= ?1 ORDER BY rowid "
                                         "LIMIT ?2")
                              .arg(quoteIdentifier(m_table)));
    keys.bind(1, low);
    keys.bind(2, whole ? std::numeric_limits<qint64>::max() : openingKeys);
    qint64 read = 0;
    while (keys.step()) {
        m_keys.append(sqlite3_column_int64(keys.get(), 0));
        ++read;
    }
    m_heldUpTo = m_keys.keyAt(m_keys.size() - 1);
    m_complete = whole || read < openingKeys || m_heldUpTo >= m_lastKey;
    if (!m_complete) {
        // Twice as many runs as the keys read so far promise over the whole range: room not
        // used is never touched, so it costs no memory. No more than the range and the file
        // can hold.
        const double share = static_cast<double>(m_lastKey - low) /
                             static_cast<double>(std::max<qint64>(m_heldUpTo - low, 1));
        const double promised = 2 * share * static_cast<double>(m_keys.runCount());
        const double most = static_cast<double>(std::min(m_lastKey - low + 1, mostRows(m_file)));
        m_keys.reserve(static_cast<qsizetype>(std::min(promised, most)));
    }
}

RowSource::KeyReader ResultSet::keyReader() const
{
    if (m_complete) {
        return {};
    }
    const QString file = m_file;
    const QString shown = m_db->path();
    const QString sql =
        QStringLiteral("SELECT rowid FROM %1 WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid")
            .arg(quoteIdentifier(m_table));
    const qint64 from = m_heldUpTo + 1;
    const qint64 to = m_lastKey;
    // By the keys' range, which holds at least as many keys as rows, unless the file cannot hold
    // that many: a few rows under keys far apart are not read a connection per empty stretch.
    const qint64 keys = std::min(to - from + 1, mostRows(file));
    const std::shared_ptr<Opening> opening = m_opening;
    const qint64 root = m_design.root;
    return [file, shown, sql, from, to, keys, opening, root](const TakeKeys& take,
                                                             const Checkpoint& checkpoint) {
        if (opening) {
            // The leaves of the file as the first keys were read: only if nobody committed since.
            const ReadConnection reader(file, shown, false);
            const Transaction read(reader.handle(), Transaction::Kind::Deferred, shown);
            schemaOf(reader.handle(), shown);
            if (PageWatch::changeCounter(reader.handle()) == opening->counter) {
                std::optional<PageWatch::Leaves> leaves = PageWatch::read(reader.handle(), root);
                const std::lock_guard<std::mutex> lock(opening->lock);
                if (leaves) {
                    opening->leaves = std::make_shared<const PageWatch::Leaves>(std::move(*leaves));
                }
            }
        }
        // Stretches of keys read at once, each on its own connection, handed over in order as
        // soon as every stretch before them is in.
        const int threads = Parallel::threads();
        const qint64 pieces = std::clamp<qint64>(keys / keysPerPiece + 1, threads, 1 << 16);
        const auto ranges = splitRange(from, to, static_cast<int>(pieces));
        std::vector<KeyRuns> parts(ranges.size());
        std::vector<bool> done(ranges.size(), false);
        std::size_t next = 0;
        std::mutex handing;
        Parallel::forEach(ranges.size(), threads, [&](std::size_t i) {
            checkpoint();
            const ReadConnection reader(file, shown);
            int rows = 0;
            reader.read(sql, ranges[i].first, ranges[i].second, [&](sqlite3_stmt* stmt) {
                parts[i].append(sqlite3_column_int64(stmt, 0));
                if (++rows % rowsPerCheckpoint == 0) {
                    checkpoint();
                }
            });
            const std::lock_guard<std::mutex> lock(handing);
            done[i] = true;
            while (next < parts.size() && done[next]) {
                take(std::move(parts[next]));
                ++next;
            }
        });
    };
}

void ResultSet::appendKeys(const KeyRuns& more, bool complete)
{
    if (more.size() > 0) {
        // The rows added meanwhile stay last: their keys lie above every key read.
        std::vector<qint64> above;
        std::vector<qsizetype> at;
        for (qsizetype i = m_keys.size() - m_above; i < m_keys.size(); ++i) {
            above.push_back(m_keys.keyAt(i));
            at.push_back(i);
        }
        if (!at.empty()) {
            m_keys.remove(at);
        }
        m_keys.append(more);
        for (const qint64 key : above) {
            m_keys.append(key);
        }
        m_heldUpTo = std::max(m_heldUpTo, more.keyAt(more.size() - 1));
    }
    m_complete = m_complete || complete;
    if (m_complete) {
        m_above = 0;
    }
}

template <typename Take, typename Missing>
void ResultSet::readRange(qsizetype first, qsizetype n, const Take& take, const Missing& missing)
{
    if (n <= 0 || first < 0 || first >= m_keys.size()) {
        return;
    }
    n = std::min(n, m_keys.size() - first);
    m_fetch->reset();
    m_fetch->bind(1, m_keys.keyAt(first));
    m_fetch->bind(2, m_keys.keyAt(first + n - 1));
    qsizetype position = first;
    qint64 expected = m_keys.keyAt(position);
    while (position < first + n && m_fetch->step()) {
        const qint64 key = sqlite3_column_int64(m_fetch->get(), 0);
        // Rows that another program deleted show as empty; rows it added are not ours.
        while (position < first + n && expected < key) {
            missing();
            if (++position < first + n) {
                expected = m_keys.keyAt(position);
            }
        }
        if (position < first + n && key == expected) {
            take(m_fetch->get());
            if (++position < first + n) {
                expected = m_keys.keyAt(position);
            }
        }
    }
    while (position++ < first + n) {
        missing();
    }
    m_fetch->reset();
}

std::vector<RowSource::Row> ResultSet::fetch(qsizetype first, qsizetype n)
{
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(std::clamp<qsizetype>(m_keys.size() - first, 0, n)));
    const int width = static_cast<int>(m_fields.size());
    readRange(
        first, n,
        [&](sqlite3_stmt* statement) {
            Row row;
            row.reserve(static_cast<std::size_t>(width));
            for (int column = 0; column < width; ++column) {
                row.push_back(columnValue(statement, column + 1));
            }
            rows.push_back(std::move(row));
        },
        [&] { rows.emplace_back(static_cast<std::size_t>(width)); });
    return rows;
}

void ResultSet::keep(qsizetype first, qsizetype n, KeptRows& into)
{
    const int width = static_cast<int>(m_fields.size());
    readRange(
        first, n,
        [&](sqlite3_stmt* statement) {
            into.beginRow();
            for (int column = 1; column <= width; ++column) {
                switch (sqlite3_column_type(statement, column)) {
                case SQLITE_INTEGER:
                    into.addInteger(sqlite3_column_int64(statement, column));
                    break;
                case SQLITE_FLOAT:
                    into.addReal(sqlite3_column_double(statement, column));
                    break;
                case SQLITE_BLOB:
                    into.addBlob(sqlite3_column_blob(statement, column),
                                 sqlite3_column_bytes(statement, column));
                    break;
                case SQLITE_NULL:
                    into.addNull();
                    break;
                default:
                    into.addText(
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                        sqlite3_column_bytes(statement, column));
                    break;
                }
            }
        },
        [&] { into.addRow(Row(static_cast<std::size_t>(width))); });
}

std::vector<std::pair<qint64, qint64>> ResultSet::scanParts(int parts) const
{
    const qsizetype total = m_keys.size();
    if (total == 0) {
        return {};
    }
    if (m_file.isEmpty()) {
        parts = 1;
    }
    if (!m_complete) {
        // Positions are not known yet: parts of the keys' range.
        return splitRange(m_keys.keyAt(0), std::max(m_lastKey, m_keys.keyAt(total - 1)), parts);
    }
    std::vector<std::pair<qint64, qint64>> ranges;
    for (qsizetype i = 0; i < parts; ++i) {
        const qsizetype first = total * i / parts;
        const qsizetype last = total * (i + 1) / parts - 1;
        if (last >= first) {
            ranges.emplace_back(m_keys.keyAt(first), m_keys.keyAt(last));
        }
    }
    return ranges;
}

void ResultSet::scanKeys(int field, qint64 first, qint64 last, const Visit& visit)
{
    const QString sql =
        QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid")
            .arg(quoteIdentifier(m_fields.at(field)), quoteIdentifier(m_table));
    auto row = [&](sqlite3_stmt* stmt) {
        const qint64 key = sqlite3_column_int64(stmt, 0);
        switch (sqlite3_column_type(stmt, 1)) {
        case SQLITE_NULL:
            visit(key, nullptr, 0);
            break;
        case SQLITE_FLOAT: {
            // The text a fetched row's value gives ("1", not the engine's "1.0"), so a search
            // matches what the window shows and what an edit stores.
            const QByteArray text = QVariant(sqlite3_column_double(stmt, 1)).toString().toUtf8();
            visit(key, text.constData(), static_cast<int>(text.size()));
            break;
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
            visit(key, text, sqlite3_column_bytes(stmt, 1));
        }
        }
    };
    if (!m_file.isEmpty()) {
        ReadConnection(m_file, m_db->path()).read(sql, first, last, row);
        return;
    }
    Statement scan(*this, sql);
    scan.bind(1, first);
    scan.bind(2, last);
    while (scan.step()) {
        row(scan.get());
    }
}

void ResultSet::readAll(const std::vector<int>& fields, const TakeValues& take,
                        const std::function<void(double)>& progress)
{
    QStringList names;
    for (const int field : fields) {
        names.append(quoteIdentifier(m_fields.at(field)));
    }
    // One statement: every row as one moment of the file holds it.
    const QString sql =
        QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid")
            .arg(names.isEmpty() ? QStringLiteral("NULL") : names.join(QStringLiteral(", ")),
                 quoteIdentifier(m_table));
    std::vector<BulkValue> values(fields.size());
    std::vector<QByteArray> blobs(fields.size());
    const double low = m_keys.size() > 0 ? static_cast<double>(m_keys.keyAt(0)) : 0;
    const double span = std::max(1.0, static_cast<double>(m_lastKey) - low);
    qint64 rows = 0;
    auto row = [&](sqlite3_stmt* stmt) {
        if (++rows % 4096 == 0) {
            progress(std::clamp((static_cast<double>(sqlite3_column_int64(stmt, 0)) - low) / span,
                                0.0, 1.0));
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int column = static_cast<int>(i) + 1;
            BulkValue& value = values[i];
            switch (sqlite3_column_type(stmt, column)) {
            case SQLITE_NULL:
                value.kind = BulkValue::Kind::Null;
                break;
            case SQLITE_INTEGER:
                value.kind = BulkValue::Kind::Integer;
                value.integer = sqlite3_column_int64(stmt, column);
                break;
            case SQLITE_FLOAT:
                value.kind = BulkValue::Kind::Real;
                value.real = sqlite3_column_double(stmt, column);
                break;
            case SQLITE_BLOB:
                // As a fetched row's value gives it as text.
                blobs[i] =
                    QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                                      sqlite3_column_bytes(stmt, column))
                        .toUtf8();
                value.kind = BulkValue::Kind::Text;
                value.text = blobs[i];
                break;
            default:
                value.kind = BulkValue::Kind::Text;
                value.text =
                    QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                   sqlite3_column_bytes(stmt, column));
                break;
            }
        }
        take(values);
    };
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    if (!m_file.isEmpty()) {
        ReadConnection(m_file, m_db->path(), false).read(sql, lowest, highest, row);
        return;
    }
    Statement scan(*this, sql);
    scan.bind(1, lowest);
    scan.bind(2, highest);
    while (scan.step()) {
        row(scan.get());
    }
}

std::optional<RowSource::Row> ResultSet::read(qint64 key)
{
    m_fetch->reset();
    m_fetch->bind(1, key);
    m_fetch->bind(2, key);
    std::optional<Row> row;
    if (m_fetch->step()) {
        row.emplace();
        row->reserve(static_cast<std::size_t>(m_fields.size()));
        for (int column = 0; column < m_fields.size(); ++column) {
            row->push_back(columnValue(m_fetch->get(), column + 1));
        }
    }
    m_fetch->reset();
    return row;
}

bool ResultSet::othersCommitted()
{
    if (!m_watched) {
        return false;
    }
    const QuickLook quick(m_db->handle());
    return othersUnseen();
}

bool ResultSet::othersUnseen()
{
    if (!m_watched) {
        return false;
    }
    // The engine's count of others' commits, told once and kept until taken in; a refresh that
    // met a lock looks again.
    if (!m_version) {
        m_version = std::make_unique<Statement>(*this, QStringLiteral("PRAGMA data_version"));
    }
    const int rc = sqlite3_step(m_version->get());
    const qint64 version = rc == SQLITE_ROW ? sqlite3_column_int64(m_version->get(), 0) : -1;
    sqlite3_reset(m_version->get());
    if (rc == SQLITE_ROW) { // else busy for a moment: the next look tells
        if (m_dataVersion >= 0 && version != m_dataVersion) {
            m_unseen = true;
            ++m_sightings;
        }
        m_dataVersion = version;
    }
    return m_unseen || m_behind;
}

void ResultSet::refresh()
{
    if (!m_watched) {
        return;
    }
    const QuickLook quick(m_db->handle());
    try {
        Transaction read(m_db->handle(), Transaction::Kind::Deferred, m_db->path());
        catchUp();
        m_behind = false;
    } catch (const Error& e) {
        if (e.number() != Number::FileInUse) {
            throw;
        }
        m_behind = true; // another program is writing: the next look takes it in
    }
}

RowSource::ReadKeys ResultSet::keysAgain()
{
    // A small table is looked at again at once. So is one whose design another program changed,
    // which may have given the rows other keys.
    if (!m_watched || m_file.isEmpty() || !m_complete || m_keys.size() <= openingKeys) {
        return {};
    }
    const qint64 schemaNow = schemaVersion();
    if (schemaNow != m_schema) {
        // Only what earlier versions left went: the rows keep their keys.
        Design now = design();
        if (now.rest != m_design.rest || now.root != m_design.root ||
            now.earlier == m_design.earlier) {
            return {};
        }
        m_schema = schemaNow;
        m_design = std::move(now);
    }
    takeOpeningLeaves();
    m_keysAgainFrom = m_catchUps;
    m_sightingsAgain = m_sightings;
    const QString file = m_file;
    const QString shown = m_db->path();
    const qint64 root = m_design.root;
    const qint64 schema = m_schema;
    if (m_leaves) {
        // The leaves compared and the rows of those that changed read, in one transaction.
        auto pass = std::make_shared<Pass>();
        m_pass = pass;
        const std::shared_ptr<const PageWatch::Leaves> before = m_leaves;
        const QString sql = m_fetchSql;
        const int width = static_cast<int>(m_fields.size());
        return [file, shown, root, schema, before, sql, width, pass](const Checkpoint& checkpoint) {
            const ReadConnection reader(file, shown, false);
            const Transaction read(reader.handle(), Transaction::Kind::Deferred, shown);
            std::optional<PageWatch::Leaves> now;
            if (schemaOf(reader.handle(), shown) == schema) {
                now = PageWatch::read(reader.handle(), root);
            }
            checkpoint();
            if (!now) {
                pass->unwatchable = true;
                return KeyRuns();
            }
            pass->ranges = PageWatch::changed(*before, *now);
            pass->rows = readRows(reader.handle(), sql, pass->ranges, width, shown);
            pass->leaves = std::make_shared<const PageWatch::Leaves>(std::move(*now));
            return KeyRuns();
        };
    }
    // Nothing to compare with: every key, and the leaves for the next look, in one transaction.
    const QString sql = QStringLiteral("SELECT rowid FROM %1 WHERE rowid BETWEEN ?1 AND ?2 ORDER "
                                       "BY rowid")
                            .arg(quoteIdentifier(m_table));
    auto pass = std::make_shared<Pass>();
    m_pass = pass;
    pass->everyKey = true;
    return [file, shown, sql, root, schema, pass](const Checkpoint& checkpoint) {
        KeyRuns now;
        int rows = 0;
        const ReadConnection reader(file, shown);
        const Transaction read(reader.handle(), Transaction::Kind::Deferred, shown);
        reader.read(sql, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                    [&](sqlite3_stmt* stmt) {
                        now.append(sqlite3_column_int64(stmt, 0));
                        if (++rows % rowsPerCheckpoint == 0) {
                            checkpoint();
                        }
                    });
        if (schemaOf(reader.handle(), shown) == schema) {
            if (std::optional<PageWatch::Leaves> leaves = PageWatch::read(reader.handle(), root)) {
                pass->leaves = std::make_shared<const PageWatch::Leaves>(std::move(*leaves));
            }
        }
        return now;
    };
}

void ResultSet::takeKeysAgain(KeyRuns keys)
{
    const std::shared_ptr<Pass> pass = std::exchange(m_pass, nullptr);
    // A change made here took in what others committed meanwhile; or another program changed
    // the design since, which the next look takes in.
    if (!pass || m_catchUps != m_keysAgainFrom || schemaVersion() != m_schema) {
        return;
    }
    if (pass->everyKey) {
        takeInKeys(std::move(keys));
    } else if (pass->unwatchable) {
        m_leaves.reset(); // the next look reads every key
        return;
    } else {
        takeInRows(pass->ranges, std::move(pass->rows));
    }
    m_leaves = pass->leaves;
    // A commit seen since the reading began may have come after it.
    m_unseen = m_sightings != m_sightingsAgain;
    ++m_catchUps;
}

qint64 ResultSet::schemaVersion()
{
    Statement version(*this, QStringLiteral("PRAGMA schema_version"));
    return version.step() ? sqlite3_column_int64(version.get(), 0) : -1;
}

ResultSet::Design ResultSet::design()
{
    Statement read(
        *this,
        QStringLiteral(
            "SELECT ifnull(group_concat(CASE WHEN mine THEN line END, char(10)), ''), "
            "ifnull(group_concat(CASE WHEN NOT mine THEN line END, char(10)), ''), "
            "(SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE "
            "NOCASE) FROM (SELECT type || ' ' || name || ' ' || tbl_name || ' ' || ifnull(sql, "
            "'') AS line, name IN ('HalvorenChanges', 'sqlite_sequence') OR substr(name, 1, 16) "
            "= 'HalvorenChanges ' OR substr(name, 1, 12) = 'HalvorenLog ' AS mine FROM "
            "sqlite_schema ORDER BY type, name)"));
    read.bind(1, QVariant(m_table), true);
    Design design;
    if (read.step()) {
        design.earlier =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 0)));
        design.rest =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 1)));
        design.root = sqlite3_column_int64(read.get(), 2);
    }
    return design;
}

std::set<qint64> ResultSet::catchUp()
{
    takeOpeningLeaves();
    std::set<qint64> gone;
    const qint64 schema = schemaVersion();
    Design now = schema != m_schema ? design() : m_design;
    if (schema != m_schema && (now.rest != m_design.rest || now.root != m_design.root ||
                               now.earlier == m_design.earlier)) {
        // Another program changed the schema: a VACUUM only moves the cookie (and may give the
        // rows other keys), so does rebuilding the table, and nothing tells what else came with
        // a change of the design. Only what earlier versions left going leaves every key with
        // its row.
        m_design = std::move(now);
        gone = catchUpRenumbered();
        m_leaves = leaves();
    } else {
        m_design = std::move(now);
        gone = catchUpFromPages();
    }
    m_schema = schema;
    m_unseen = false; // the keys held are the file's from here on
    ++m_catchUps;
    return gone;
}

std::set<qint64> ResultSet::catchUpFromPages()
{
    std::shared_ptr<const PageWatch::Leaves> now = leaves();
    if (!m_leaves || !now) {
        // Nothing to compare with, or a file that cannot be watched: the keys tell.
        std::set<qint64> gone = catchUpByKeys();
        m_leaves = std::move(now);
        return gone;
    }
    const std::vector<std::pair<qint64, qint64>> ranges = PageWatch::changed(*m_leaves, *now);
    m_leaves = std::move(now);
    return takeInRows(ranges, readRows(m_db->handle(), m_fetchSql, ranges,
                                       static_cast<int>(m_fields.size()), m_db->path()));
}

std::set<qint64> ResultSet::takeInRows(const std::vector<std::pair<qint64, qint64>>& ranges,
                                       KeyedRows rows)
{
    // Every row of a changed leaf is read again; a key held there that the file no longer has
    // went. Nothing tells a row changed from another one put under its key since.
    std::vector<Noticed> noticed;
    std::size_t next = 0;
    for (const auto& [first, last] : ranges) {
        qsizetype held = m_keys.lowerBound(first);
        while (true) {
            const bool inFile = next < rows.size() && rows[next].first <= last;
            const bool isHeld = held < m_keys.size() && m_keys.keyAt(held) <= last;
            if (!inFile && !isHeld) {
                break;
            }
            const qint64 heldKey = isHeld ? m_keys.keyAt(held) : 0;
            if (inFile && (!isHeld || rows[next].first <= heldKey)) {
                if (isHeld && rows[next].first == heldKey) {
                    ++held;
                }
                noticed.push_back({rows[next].first, false, std::move(rows[next].second)});
                ++next;
            } else {
                noticed.push_back({heldKey, true, std::nullopt});
                ++held;
            }
        }
    }
    Delta step = takeIn(m_keys, std::move(noticed));
    step.rowsUntold = true;
    const std::set<qint64> gone(step.removedKeys.begin(), step.removedKeys.end());
    if (!step.empty()) {
        m_steps.push_back(std::move(step));
    }
    return gone;
}

std::set<qint64> ResultSet::catchUpByKeys()
{
    // Nothing tells what changed: the keys read again tell what came and went, and any row's
    // values may be new.
    KeyRuns now;
    Statement keys(
        *this, QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid").arg(quoteIdentifier(m_table)));
    while (keys.step()) {
        now.append(sqlite3_column_int64(keys.get(), 0));
    }
    return takeInKeys(std::move(now));
}

std::set<qint64> ResultSet::takeInKeys(KeyRuns now)
{
    Delta step = keysDelta(m_keys, now);
    const std::set<qint64> gone(step.removedKeys.begin(), step.removedKeys.end());
    m_keys = std::move(now);
    m_steps.push_back(std::move(step));
    return gone;
}

std::vector<int> ResultSet::differing(const Row& current, const Changes& read) const
{
    std::vector<int> fields;
    for (const auto& [field, value] : read) {
        if (!sameStored(current.at(static_cast<std::size_t>(field)), value)) {
            fields.push_back(field);
        }
    }
    return fields;
}

void ResultSet::writeFields(qint64 key, const Changes& changes)
{
    QStringList sets;
    for (const auto& [field, value] : changes) {
        sets.append(quoteIdentifier(m_fields.at(field)) + QStringLiteral(" = ?"));
    }
    Statement statement(*this, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                                   .arg(quoteIdentifier(m_table), sets.join(QStringLiteral(", "))));
    int index = 0;
    for (const auto& [field, value] : changes) {
        statement.bind(++index, value, kind(field) == FieldKind::Text);
    }
    statement.bind(++index, key);
    statement.step();
}

qint64 ResultSet::insertValues(const Changes& values)
{
    QStringList names;
    QStringList marks;
    for (const auto& value : values) {
        names.append(quoteIdentifier(m_fields.at(value.first)));
        marks.append(QStringLiteral("?"));
    }
    const QString sql =
        names.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(m_table))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoteIdentifier(m_table), names.join(QStringLiteral(", ")),
                       marks.join(QStringLiteral(", ")));
    Statement statement(*this, sql);
    int index = 0;
    for (const auto& value : values) {
        statement.bind(++index, value.second, kind(value.first) == FieldKind::Text);
    }
    statement.step();
    // The key is the engine's, given now; none held here can stand in its way once others'
    // changes are in, and a key still held would belong to a row deleted elsewhere.
    return sqlite3_last_insert_rowid(m_db->handle());
}

std::set<qint64> ResultSet::catchUpRenumbered()
{
    // Nothing tells which row a key held before is now: every row goes, and the rows as they
    // are now come in as new ones.
    // A save or delete of a row read before then finds its key gone, and writes nothing.
    KeyRuns now;
    Statement keys(
        *this, QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid").arg(quoteIdentifier(m_table)));
    while (keys.step()) {
        now.append(sqlite3_column_int64(keys.get(), 0));
    }
    Delta step;
    step.reloaded = true;
    step.renumbered = true;
    for (qsizetype position = 0; position < m_keys.size(); ++position) {
        step.removed.push_back(position);
        step.removedKeys.push_back(m_keys.keyAt(position));
    }
    for (qsizetype position = 0; position < now.size(); ++position) {
        step.inserted.push_back(position);
        step.insertedKeys.push_back(now.keyAt(position));
    }
    std::set<qint64> gone(step.removedKeys.begin(), step.removedKeys.end());
    m_keys = std::move(now);
    m_steps.push_back(std::move(step));
    return gone;
}

RowSource::Saved ResultSet::update(qsizetype position, const Changes& changes,
                                   const Changes& expected)
{
    Saved saved;
    if (changes.empty()) {
        return saved;
    }
    const qint64 key = m_keys.keyAt(position);
    OwnChange change(*this);
    std::optional<Row> current = change.gone().count(key) != 0 ? std::nullopt : read(key);
    if (!current) {
        saved.outcome = Saved::Outcome::Deleted;
        return saved;
    }
    saved.differing = differing(*current, expected);
    if (!saved.differing.empty()) {
        saved.outcome = Saved::Outcome::Changed;
        saved.current = std::move(*current);
        return saved;
    }
    writeFields(key, changes);
    // What the file holds now (defaults, conversions), not what was typed.
    std::optional<Row> stored = read(key);
    change.commit();
    Delta step;
    step.changed.push_back(m_keys.positionOf(key));
    step.changedKeys.push_back(key);
    step.changedRows.push_back(stored ? std::move(*stored) : Row(m_fields.size()));
    m_steps.push_back(std::move(step));
    return saved;
}

qsizetype ResultSet::insert(const Changes& values)
{
    OwnChange change(*this);
    const qint64 key = insertValues(values);
    const bool above = !m_complete && key > m_lastKey;
    if (!m_complete && !above && key > m_heldUpTo) {
        // Among the keys still to come, where it would be read twice: nothing is written.
        throw Error(Number::Internal,
                    QCoreApplication::translate("Engine", "The row can be added once every row of "
                                                          "the table has been read."));
    }
    std::optional<Row> stored = read(key);
    change.commit();
    Delta step = added(m_keys, key, stored ? std::move(*stored) : Row(m_fields.size()));
    const qsizetype position = step.inserted.front();
    m_steps.push_back(std::move(step));
    if (above) {
        ++m_above;
    }
    return position;
}

qint64 ResultSet::insertAll(const std::vector<int>& fields, const NextValues& next)
{
    OwnChange change(*this);
    QStringList names;
    QStringList marks;
    for (const int field : fields) {
        names.append(quoteIdentifier(m_fields.at(field)));
        marks.append(QStringLiteral("?"));
    }
    Statement statement(
        *this, names.isEmpty()
                   ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(m_table))
                   : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(quoteIdentifier(m_table), names.join(QStringLiteral(", ")),
                              marks.join(QStringLiteral(", "))));
    std::vector<BulkValue> values(fields.size());
    qint64 added = 0;
    while (next(values)) {
        statement.reset();
        for (std::size_t i = 0; i < values.size(); ++i) {
            statement.bind(static_cast<int>(i) + 1, values[i]);
        }
        statement.step();
        ++added;
    }
    change.commit();
    return added;
}

RowSource::Applied ResultSet::apply(const std::vector<Edit>& edits)
{
    Applied applied;
    if (edits.empty()) {
        return applied;
    }
    using Kind = Edit::Kind;
    OwnChange change(*this);
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const Edit& edit = edits[i];
        if (edit.kind == Kind::Insert) {
            applied.keys.push_back(insertValues(edit.values));
            applied.rows.emplace_back();
            continue;
        }
        std::optional<Row> current =
            change.gone().count(edit.key) != 0 ? std::nullopt : read(edit.key);
        if (current) {
            // A row deleted is the row read in every field named.
            applied.saved.differing = differing(*current, edit.expected);
        }
        if (!current || !applied.saved.differing.empty()) {
            // Nothing is written: the transaction ends without its commit.
            applied.refused = static_cast<qsizetype>(i);
            applied.saved.outcome = current ? Saved::Outcome::Changed : Saved::Outcome::Deleted;
            applied.saved.current = current ? std::move(*current) : Row();
            applied.keys.clear();
            applied.rows.clear();
            return applied;
        }
        if (edit.kind == Kind::Update) {
            if (!edit.values.empty()) {
                writeFields(edit.key, edit.values);
            }
        } else {
            removeKeys({edit.key});
        }
        applied.keys.push_back(edit.key);
        applied.rows.push_back(std::move(*current));
    }
    // The rows as the file holds them now, read inside the change.
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (edits[i].kind != Kind::Remove) {
            std::optional<Row> stored = read(applied.keys[i]);
            applied.rows[i] = stored ? std::move(*stored) : Row(m_fields.size());
        }
    }
    change.commit();
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const qint64 key = applied.keys[i];
        if (edits[i].kind != Kind::Insert && m_keys.positionOf(key) < 0) {
            continue; // not among the rows held
        }
        Delta step;
        switch (edits[i].kind) {
        case Kind::Insert:
            step = added(m_keys, key, applied.rows[i]);
            break;
        case Kind::Update:
            step.changed.push_back(m_keys.positionOf(key));
            step.changedKeys.push_back(key);
            step.changedRows.push_back(applied.rows[i]);
            break;
        case Kind::Remove:
            step.removed.push_back(m_keys.positionOf(key));
            step.removedKeys.push_back(key);
            m_keys.remove(step.removed);
            break;
        }
        m_steps.push_back(std::move(step));
    }
    return applied;
}

RowSource::Applied ResultSet::remove(const std::vector<qsizetype>& positions,
                                     const std::vector<Changes>& read)
{
    Applied applied;
    if (positions.empty()) {
        return applied;
    }
    std::vector<qint64> keys;
    keys.reserve(positions.size());
    for (const qsizetype position : positions) {
        keys.push_back(m_keys.keyAt(position));
    }
    // Rows others deleted meanwhile are gone already; a key others gave to a new row is not
    // the row that was picked.
    OwnChange change(*this);
    if (change.renumbered()) {
        throw Error(Number::ItemNotFound,
                    QCoreApplication::translate(
                        "Engine", "Another program compacted the database or changed its "
                                  "design, which may give the rows of the table '%1' other "
                                  "keys, so the rows picked can no longer be told apart. "
                                  "Nothing was deleted: pick the rows again.")
                        .arg(m_table));
    }
    // Another program may have deleted a row and given its key to a new one, which the pages
    // cannot tell from a change: a row whose fields are not those read is not deleted.
    for (std::size_t i = 0; i < read.size() && i < keys.size(); ++i) {
        if (read[i].empty() || change.gone().count(keys[i]) != 0) {
            continue;
        }
        std::optional<Row> current = this->read(keys[i]);
        if (!current) {
            continue;
        }
        applied.saved.differing = differing(*current, read[i]);
        if (!applied.saved.differing.empty()) {
            // Nothing is written: the transaction ends without its commit.
            applied.refused = static_cast<qsizetype>(i);
            applied.saved.outcome = Saved::Outcome::Changed;
            applied.saved.current = std::move(*current);
            return applied;
        }
    }
    std::erase_if(keys, [&](qint64 key) { return change.gone().count(key) != 0; });
    removeKeys(keys);
    change.commit();
    Delta step;
    for (const qint64 key : keys) {
        const qsizetype position = m_keys.positionOf(key);
        if (position >= 0) {
            step.removed.push_back(position);
            step.removedKeys.push_back(key);
        }
    }
    m_keys.remove(step.removed);
    m_steps.push_back(std::move(step));
    return applied;
}

void ResultSet::removeKeys(const std::vector<qint64>& keys)
{
    auto statementFor = [this](int n) {
        QStringList marks;
        for (int i = 0; i < n; ++i) {
            marks.append(QStringLiteral("?"));
        }
        return std::make_unique<Statement>(
            *this, QStringLiteral("DELETE FROM %1 WHERE rowid IN (%2)")
                       .arg(quoteIdentifier(m_table), marks.join(QLatin1Char(','))));
    };
    // A stretch of consecutive keys goes as one range: no other row can lie inside it.
    std::unique_ptr<Statement> range;
    std::vector<qint64> single;
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t end = i + 1;
        while (end < keys.size() && keys[end] == keys[end - 1] + 1) {
            ++end;
        }
        if (end - i >= deleteRange) {
            if (!range) {
                range = std::make_unique<Statement>(
                    *this, QStringLiteral("DELETE FROM %1 WHERE rowid BETWEEN ?1 AND ?2")
                               .arg(quoteIdentifier(m_table)));
            }
            range->reset();
            range->bind(1, keys[i]);
            range->bind(2, keys[end - 1]);
            range->step();
        } else {
            single.insert(single.end(), keys.begin() + static_cast<qsizetype>(i),
                          keys.begin() + static_cast<qsizetype>(end));
        }
        i = end;
    }
    std::unique_ptr<Statement> full;
    std::size_t done = 0;
    while (done < single.size()) {
        const int n = static_cast<int>(std::min<std::size_t>(deleteBatch, single.size() - done));
        std::unique_ptr<Statement> partial;
        Statement* statement = nullptr;
        if (n == deleteBatch) {
            if (!full) {
                full = statementFor(n);
            }
            statement = full.get();
        } else {
            partial = statementFor(n);
            statement = partial.get();
        }
        statement->reset();
        for (int i = 0; i < n; ++i) {
            statement->bind(i + 1, single[done + static_cast<std::size_t>(i)]);
        }
        statement->step();
        done += static_cast<std::size_t>(n);
    }
}

QString describeConstraint(const QString& detail, const QString& table)
{
    auto fieldsOf = [&](const QString& list) {
        QStringList names;
        for (QString name : list.split(QStringLiteral(", "))) {
            if (name.startsWith(table + QLatin1Char('.'))) {
                name = name.mid(table.size() + 1);
            }
            names.append(QLatin1Char('"') + name + QLatin1Char('"'));
        }
        return names.join(QStringLiteral(", "));
    };
    const QString notNull = QStringLiteral("NOT NULL constraint failed: ");
    const QString unique = QStringLiteral("UNIQUE constraint failed: ");
    const QString check = QStringLiteral("CHECK constraint failed: ");
    if (detail.startsWith(notNull)) {
        return QCoreApplication::translate("Engine", "The field %1 must have a value.")
            .arg(fieldsOf(detail.mid(notNull.size())));
    }
    if (detail.startsWith(unique)) {
        return QCoreApplication::translate(
                   "Engine", "The field %1 must be unique: another row already holds this value.")
            .arg(fieldsOf(detail.mid(unique.size())));
    }
    if (detail.startsWith(check)) {
        return QCoreApplication::translate("Engine", "The row breaks the table's rule \"%1\".")
            .arg(detail.mid(check.size()));
    }
    const QString store = QStringLiteral("cannot store ");
    const QString column = QStringLiteral(" column ");
    if (detail.startsWith(store) && detail.contains(column)) {
        // "cannot store TEXT value in INTEGER column T.F"
        const qsizetype at = detail.lastIndexOf(column);
        const QString type = detail.section(QLatin1Char(' '), 5, 5);
        return QCoreApplication::translate("Engine", "The field %1 takes %2 values only.")
            .arg(fieldsOf(detail.mid(at + column.size())), type);
    }
    return QCoreApplication::translate("Engine", "The row breaks a rule of the table: %1.")
        .arg(detail);
}

bool ResultSet::insertWaitsForKeys(const Changes& values)
{
    // The engine gives a new row a key above every key in the file, so above every key still
    // to come, unless others changed the file since the last look or the key is typed in.
    return !m_complete && (othersUnseen() || (m_rowidField >= 0 && values.count(m_rowidField)));
}

std::function<void()> ResultSet::interrupter()
{
    // The engine lets another thread stop what the connection runs; nothing is left written.
    return [db = m_db->handle()] { sqlite3_interrupt(db); };
}

} // namespace Engine
