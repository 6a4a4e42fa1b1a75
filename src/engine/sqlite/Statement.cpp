/*
 * Wraps SQLite's cycle for one statement: compile, bind, step, read the row, reset. The
 * constructor compiles and stores the result code, the message and any SQL left over; the other
 * calls work on the handle it made and pass the engine's codes through, except prepare() and
 * stepRow(), which raise failures as errors. Bind before the first step or after a reset(), and
 * read column values only while the last step gave a row.
 */
#include "engine/sqlite/Statement.h"

#include "engine/sqlite/Errors.h"

#include <sqlite3.h>

#include <utility>

namespace Engine {

namespace {

sqlite3_destructor_type lifetime(Statement::Bytes bytes)
{
    return bytes == Statement::Bytes::Borrow ? SQLITE_STATIC : SQLITE_TRANSIENT;
}

} // namespace

Statement::Statement(sqlite3* db, const QString& sql, unsigned options)
{
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    // With no flags this is the engine's prepare_v2.
    const unsigned flags = (options & Persistent) != 0 ? SQLITE_PREPARE_PERSISTENT : 0;
    // Empty SQL, or nothing but a comment, compiles to SQLITE_OK with a null handle, so ok() does
    // not prove that there is a statement to step.
    m_rc = sqlite3_prepare_v3(db, text.constData(), static_cast<int>(text.size()), flags, &m_stmt,
                              &tail);
    const char* end = text.constData() + text.size();
    if (m_rc != SQLITE_OK) {
        // Read at once, because the next call on the same connection may replace the message.
        m_message = QString::fromUtf8(sqlite3_errmsg(db));
        finalize();
        return;
    }
    if (tail != nullptr && tail < end) {
        // A copy, since tail points into text, which goes when the constructor returns. For
        // "SELECT 1; SELECT 2" this keeps " SELECT 2".
        m_rest = QByteArray(tail, end - tail);
    }
}

Statement::~Statement()
{
    finalize();
}

Statement::Statement(Statement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_rc(std::exchange(other.m_rc, SQLITE_OK)),
      m_message(std::move(other.m_message)), m_rest(std::move(other.m_rest))
{}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this test a self-move would finalise the very statement it is to keep.
    if (this != &other) {
        finalize();
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_rc = std::exchange(other.m_rc, SQLITE_OK);
        m_message = std::move(other.m_message);
        m_rest = std::move(other.m_rest);
    }
    return *this;
}

Statement Statement::prepare(sqlite3* db, const QString& sql, const QString& visible,
                             unsigned options)
{
    Statement statement(db, sql, options);
    if (!statement.ok()) {
        raiseSqliteError(db, statement.rc(), visible);
    }
    return statement;
}

void Statement::finalize() noexcept
{
    if (m_stmt != nullptr) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

int Statement::step() noexcept
{
    return sqlite3_step(m_stmt);
}

bool Statement::stepRow(const QString& visible)
{
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        raiseSqliteError(sqlite3_db_handle(m_stmt), rc, visible);
    }
    return rc == SQLITE_ROW;
}

// Makes the statement ready to run again with its bindings kept. sqlite3_reset repeats the last
// step's failure code, which is dropped here since the step already answered it.
void Statement::reset() noexcept
{
    sqlite3_reset(m_stmt);
}

void Statement::clearBindings() noexcept
{
    sqlite3_clear_bindings(m_stmt);
}

int Statement::bindNull(int index) noexcept
{
    return sqlite3_bind_null(m_stmt, index);
}

int Statement::bindInt64(int index, qint64 value) noexcept
{
    return sqlite3_bind_int64(m_stmt, index, value);
}

int Statement::bindDouble(int index, double value) noexcept
{
    return sqlite3_bind_double(m_stmt, index, value);
}

int Statement::bindText(int index, const QByteArray& utf8, Bytes bytes) noexcept
{
    // The length is passed along, so a NUL inside the text does not end it early.
    return sqlite3_bind_text64(m_stmt, index, utf8.constData(),
                               static_cast<sqlite3_uint64>(utf8.size()), lifetime(bytes),
                               SQLITE_UTF8);
}

int Statement::bindBlob(int index, const QByteArray& data, Bytes bytes) noexcept
{
    if (data.isEmpty()) {
        return sqlite3_bind_zeroblob(m_stmt, index, 0);
    }
    return sqlite3_bind_blob64(m_stmt, index, data.constData(),
                               static_cast<sqlite3_uint64>(data.size()), lifetime(bytes));
}

int Statement::bindValue(int index, const sqlite3_value* value) noexcept
{
    return sqlite3_bind_value(m_stmt, index, value);
}

int Statement::columnCount() const noexcept
{
    return sqlite3_column_count(m_stmt);
}

int Statement::columnType(int column) const noexcept
{
    return sqlite3_column_type(m_stmt, column);
}

qint64 Statement::columnInt64(int column) const noexcept
{
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::columnDouble(int column) const noexcept
{
    return sqlite3_column_double(m_stmt, column);
}

QString Statement::columnText(int column) const
{
    // Fetched before columnBytes() is asked: this may convert the value to UTF-8, and the count
    // has to be of the converted bytes.
    const char* text = columnUtf8(column);
    return text != nullptr ? QString::fromUtf8(text, columnBytes(column)) : QString();
}

// The pointer belongs to SQLite and ends with the next step, reset or finalise, or with a
// conversion of the same column.
const char* Statement::columnUtf8(int column) const noexcept
{
    return reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
}

QByteArray Statement::columnBlob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    return QByteArray(data, columnBytes(column));
}

int Statement::columnBytes(int column) const noexcept
{
    return sqlite3_column_bytes(m_stmt, column);
}

sqlite3_value* Statement::columnValue(int column) const noexcept
{
    return sqlite3_column_value(m_stmt, column);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

} // namespace Engine
