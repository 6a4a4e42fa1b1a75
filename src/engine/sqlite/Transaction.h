#pragma once

#include <QString>

struct sqlite3;

namespace Engine {

class Connection;

// One transaction on a connection, rolled back when it goes unless commit() ran: every way out of
// the work but the one that commits leaves the file as it was. Beginning and committing fail with
// the engine's error naming visible, the file as the user knows it.
class Transaction
{
public:
    enum class Kind
    {
        Deferred,  // takes the file's locks as the statements need them
        Immediate, // takes the write lock at once, waiting the connection's busy time for it
        Savepoint  // nested inside whatever transaction is open, or one of its own
    };

    Transaction(sqlite3* db, Kind kind, QString visible);
    Transaction(const Connection& connection, Kind kind, QString visible);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    // Undoes the work now rather than when the transaction goes; never fails.
    void rollback() noexcept;

private:
    sqlite3* m_db;
    Kind m_kind;
    QString m_visible;
    bool m_open = false;
};

} // namespace Engine
