#pragma once

#include "engine/sqlite/Statement.h"

#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>
#include <optional>

struct sqlite3;

namespace Engine {

// The changes every connection makes to a table's rows, noted in the file itself: triggers on
// the table add the key of each row inserted, updated or deleted to the table HalvorenChanges,
// whatever program makes the change, and keep only its latest entries. An open window reads
// what came after the last entry it saw, so it follows others' changes without reading the
// whole table. A file that cannot take the triggers (read-only) has no log.
class ChangeLog
{
public:
    ChangeLog(sqlite3* db, QString table, QString path);
    ~ChangeLog();
    ChangeLog(const ChangeLog&) = delete;
    ChangeLog& operator=(const ChangeLog&) = delete;

    // Whether the file holds the log and the table's triggers, all of them.
    bool installed();
    // Puts the log and the triggers into the file, inside the caller's write transaction, where
    // they are not there already (taking nothing away). False when the file cannot take them.
    bool install();

    // Whether another connection committed anything to the file since the last call.
    bool othersCommitted();

    // The number of the latest entry (0 for none).
    qint64 latest();
    // The keys with entries after entry number since, each with whether one of them was a
    // deletion (the row then held by the key, if any, is another one); nothing when entries
    // after since were dropped already, or the log is gone or was made anew, so that only
    // reading every key tells what changed.
    std::optional<std::map<qint64, bool>> changesAfter(qint64 since);

    // How many entries the log keeps.
    static constexpr qint64 kept = 20000;

private:
    Statement prepare(const QString& sql) const;
    [[noreturn]] void raise(int rc) const;

    sqlite3* m_db;
    QString m_table;
    QString m_path;
    qint64 m_dataVersion = -1;
    Statement m_version;
};

} // namespace Engine
