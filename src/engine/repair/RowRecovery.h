#pragma once

#include "engine/repair/PageScan.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>
#include <memory>

struct sqlite3;

// Copies every row that a damaged file's table leaf pages still hold into the tables of a fresh
// database: the leaves each table's b-tree reaches first, then the leaves no b-tree reaches,
// each given to the table whose unreadable part its row ids fill and whose columns it matches.
// Rows whose table cannot be told go to the table lost_and_found. What is known lost is counted
// and named with its row ids.
namespace Engine {

class RebuildGuard;

class RowRecovery
{
public:
    // tick is called now and then with the share of pages done; it may throw to stop.
    RowRecovery(const Pages::PageFile& file, const PageScan::Layout& layout, sqlite3* fresh,
                RebuildGuard& guard, std::function<void(double)> tick);
    ~RowRecovery();
    RowRecovery(const RowRecovery&) = delete;
    RowRecovery& operator=(const RowRecovery&) = delete;

    // A table of the list of tables, created in the fresh database (created) or refused, whose
    // rows then go to lost_and_found.
    void addTable(const PageScan::SchemaEntry& entry, bool created);
    // Rows are also compared with what the file's indexes hold for them, and those that differ
    // are named: where the engine's check found the two disagree.
    void compareWithIndexes();
    void run();

    // Rows recovered per table, in the order the tables were added.
    QList<QPair<QString, qint64>> recovered() const;
    // What is known lost, one line each.
    QStringList lost() const;

private:
    struct Target;
    struct Impl;
    std::unique_ptr<Impl> m_d;
};

} // namespace Engine
