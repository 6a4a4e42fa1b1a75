#include "engine/sqlite/Transaction.h"

#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Errors.h"

#include <sqlite3.h>

#include <utility>

namespace Engine {

namespace {

// One name serves every savepoint: the engine pairs each release or rollback with the innermost
// savepoint of that name, so they nest.
const char* beginText(Transaction::Kind kind)
{
    switch (kind) {
    case Transaction::Kind::Deferred:
        return "BEGIN";
    case Transaction::Kind::Immediate:
        return "BEGIN IMMEDIATE";
    case Transaction::Kind::Savepoint:
        return "SAVEPOINT halvoren";
    }
    return "BEGIN";
}

} // namespace

Transaction::Transaction(sqlite3* db, Kind kind, QString visible)
    : m_db(db), m_kind(kind), m_visible(std::move(visible))
{
    const int rc = sqlite3_exec(m_db, beginText(m_kind), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        raiseSqliteError(m_db, rc, m_visible);
    }
    m_open = true;
}

Transaction::Transaction(const Connection& connection, Kind kind, QString visible)
    : Transaction(connection.get(), kind, std::move(visible))
{}

Transaction::~Transaction()
{
    rollback();
}

void Transaction::commit()
{
    const char* text = m_kind == Kind::Savepoint ? "RELEASE halvoren" : "COMMIT";
    const int rc = sqlite3_exec(m_db, text, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // A commit that failed leaves the transaction open: the destructor rolls it back.
        raiseSqliteError(m_db, rc, m_visible);
    }
    m_open = false;
}

void Transaction::rollback() noexcept
{
    if (!m_open) {
        return;
    }
    m_open = false;
    if (m_kind == Kind::Savepoint) {
        sqlite3_exec(m_db, "ROLLBACK TO halvoren", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "RELEASE halvoren", nullptr, nullptr, nullptr);
    } else {
        // Harmless where the engine already rolled back on its own (a full disk, an interrupt).
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

} // namespace Engine
