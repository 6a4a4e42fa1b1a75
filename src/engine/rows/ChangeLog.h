#pragma once

#include "engine/sqlite/Statement.h"

#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace Engine {

// The changes every connection makes to a table's rows, noted in the file itself: triggers on
// the table note the key of each row inserted, updated or deleted, whatever program makes the
// change, and keep only the latest entries. An open window reads what came after the last entry
// it saw, so it follows others' changes without reading the whole table. A file that cannot
// take the triggers (read-only) has no log.
//
// The entries are rows of sqlite_sequence, the engine's own table of counters, numbered by its
// row ids. It is the one table of a file that no program can drop, rename or alter, so the
// triggers, which name nothing else, can never make another program's statement fail, whatever
// it does to what this program left: it may drop the triggers or empty the table (the log is
// then noticed as gone), or switch triggers off for its connection (its changes then go
// unnoted: nothing in the file can see them). The engine keeps sqlite_sequence through a VACUUM
// only while a table declared AUTOINCREMENT is there: the file holds an empty one,
// HalvorenChanges, for that.
class ChangeLog
{
public:
    ChangeLog(sqlite3* db, QString table, QString path);
    ~ChangeLog();
    ChangeLog(const ChangeLog&) = delete;
    ChangeLog& operator=(const ChangeLog&) = delete;

    // Whether the file holds the table's triggers, all of them, and the tables they need.
    bool installed();
    // Puts the triggers into the file, inside the caller's write transaction, where they are
    // not there already, replacing those of the earlier log kept in a table of its own. False
    // when the file cannot take them.
    bool install();

    // Whether the log's triggers are the only ones on the table, so that switching triggers off
    // for a connection leaves nothing of the user's own unrun.
    bool onlyTriggers();
    // Notes rows this connection added with triggers off, inside its write transaction, as the
    // insert trigger would have noted them: rows entries numbered on, of which only the last
    // ones are kept; lastKeys holds the keys of those last rows, in the order added.
    void noteInserted(qint64 rows, const std::vector<qint64>& lastKeys);

    // Whether another connection committed anything to the file since the last call.
    bool othersCommitted();

    // The number of the latest entry (0 for none).
    qint64 latest();
    // The keys with entries after entry number since (a number latest() gave), each with
    // whether one of them was a deletion (the row then held by the key, if any, is another
    // one); nothing when entries after since were dropped already, or the log is gone or was
    // made anew, so that only reading every key tells what changed.
    std::optional<std::map<qint64, bool>> changesAfter(qint64 since);

    // How many entries the log keeps: a window further behind reads every key again. Every
    // statement that adds to a table declared AUTOINCREMENT reads all of sqlite_sequence, so
    // other programs pay for each entry kept.
    static constexpr qint64 kept = 1000;
    // About one change in this many drops the entries that fell out of the kept range (a power
    // of two): the log holds kept entries and, on average, this many more.
    static constexpr qint64 trimEvery = 256;

private:
    Statement prepare(const QString& sql) const;
    [[noreturn]] void raise(int rc) const;
    QString entryName(char kind) const;

    sqlite3* m_db;
    QString m_table;
    QString m_path;
    qint64 m_dataVersion = -1;
    Statement m_version;
    // The latest entry as last seen: one that no longer reads the same was made anew.
    qint64 m_markNumber = -1;
    QString m_markName;
    qint64 m_markValue = 0;
};

} // namespace Engine
