#pragma once

#include "engine/repair/PageScan.h"

#include <QString>
#include <QStringList>

struct sqlite3;

// The connection a repair rebuilds on runs nothing that the damaged file carries beyond the
// definitions of its own tables, indexes, views and triggers. While the guard lives, an
// authorizer refuses every attached database, pragma and extension; a schema entry is created
// only when its text is exactly one CREATE statement of the kind and name the entry gives.
namespace Engine {

class RebuildGuard
{
public:
    explicit RebuildGuard(sqlite3* fresh);
    ~RebuildGuard();
    RebuildGuard(const RebuildGuard&) = delete;
    RebuildGuard& operator=(const RebuildGuard&) = delete;

    // Creates what the entry declares; the reason it was refused or failed, else empty. A
    // table whose constraints or computed columns call a function of the program that made the
    // file is created with a stand-in for it that computes nothing, so its rows are copied as
    // they were stored; an index over such a function is refused, as its keys would be wrong.
    QString create(const PageScan::SchemaEntry& entry);

private:
    QString attempt(const PageScan::SchemaEntry& entry);

    static int authorize(void* self, int action, const char* first, const char* second,
                         const char* database, const char* trigger);
    int decide(int action, const char* first, const char* second, const char* database) const;

    sqlite3* m_db;
    const PageScan::SchemaEntry* m_entry = nullptr; // the entry being created, if any
    mutable int m_creates = 0;
    mutable QString m_refusal;
    QStringList m_standIns; // the functions a stand-in was made for
};

} // namespace Engine
