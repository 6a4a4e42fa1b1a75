#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace Engine {

// One prepared statement, finalised when it goes. Movable: the statement has one owner at a
// time. Preparing never throws unless asked to (prepare()); ok() and rc() tell how it went.
class Statement
{
public:
    enum Option : unsigned
    {
        Plain = 0,
        // Kept and run many times: the engine plans its memory for that.
        Persistent = 1
    };
    // How a bound text or blob is held: copied now, or borrowed, when its bytes stay as they
    // are until the parameter is bound again, the bindings are cleared or the statement goes.
    enum class Bytes
    {
        Copy,
        Borrow
    };

    Statement() noexcept = default;
    Statement(sqlite3* db, const QString& sql, unsigned options = Plain);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Prepared, or the engine's error for the failure, naming visible.
    static Statement prepare(sqlite3* db, const QString& sql, const QString& visible,
                             unsigned options = Plain);

    bool ok() const noexcept { return m_rc == 0; }
    int rc() const noexcept { return m_rc; }
    // Why preparing failed, in the engine's words.
    const QString& message() const noexcept { return m_message; }
    // The text after the first statement, which is never run here: a caller that takes SQL from
    // outside the program refuses it unless this is empty.
    const QByteArray& rest() const noexcept { return m_rest; }
    sqlite3_stmt* get() const noexcept { return m_stmt; }
    void finalize() noexcept;

    // The engine's result: a row is there, done, or the failure.
    int step() noexcept;
    // Steps, failing with the engine's error naming visible: true while there is a row.
    bool stepRow(const QString& visible);
    void reset() noexcept;
    void clearBindings() noexcept;

    // Parameters count from 1; each answers the engine's result.
    int bindNull(int index) noexcept;
    int bindInt64(int index, qint64 value) noexcept;
    int bindDouble(int index, double value) noexcept;
    int bindText(int index, const QByteArray& utf8, Bytes bytes = Bytes::Copy) noexcept;
    // An empty blob binds a blob of no bytes, never a null.
    int bindBlob(int index, const QByteArray& data, Bytes bytes = Bytes::Copy) noexcept;
    int bindValue(int index, const sqlite3_value* value) noexcept;

    // Columns count from 0.
    int columnCount() const noexcept;
    int columnType(int column) const noexcept;
    qint64 columnInt64(int column) const noexcept;
    double columnDouble(int column) const noexcept;
    // Null for a null value.
    QString columnText(int column) const;
    const char* columnUtf8(int column) const noexcept;
    QByteArray columnBlob(int column) const;
    int columnBytes(int column) const noexcept;
    sqlite3_value* columnValue(int column) const noexcept;
    QString columnName(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = 0;
    QString m_message;
    QByteArray m_rest;
};

} // namespace Engine
