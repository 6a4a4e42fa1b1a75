#pragma once

#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

struct sqlite3;

namespace Engine {

// What a table's rows look like page by page, to tell which rows another program changed without
// putting anything into the user's file: the table's b-tree is walked from its root page, and each
// leaf gives a checksum of its bytes, its rows' overflow pages folded in, with its first and last
// key. A later look that finds a leaf with another checksum, or a leaf gone or new, names the keys
// it covers; every other row is as it was.
//
// The pages are read through the engine's own handle of the file (closing another handle of the
// file would drop the engine's locks on it), as the file holds them on disk: the caller holds a
// transaction on that connection that keeps writers out, so that what is read is one committed
// state, the one its statements read. A file in WAL mode keeps its newest pages beside it, and a
// page that makes no sense as part of the table is not guessed at: neither can be watched so.
namespace PageWatch {

struct Leaf
{
    qint64 first = 0; // the first and last key of the leaf's rows; an empty leaf has first > last
    qint64 last = -1;
    quint64 sum = 0;
    bool operator==(const Leaf&) const = default;
};
// In key order, as the tree holds them.
using Leaves = std::vector<Leaf>;

// The leaves of the table whose tree begins at page root, on db's main file; nullopt when the
// file cannot be watched so. The caller's transaction on db must have read something already.
std::optional<Leaves> read(sqlite3* db, qint64 root);

// The key ranges, ascending, that hold every row changed between before and now.
std::vector<std::pair<qint64, qint64>> changed(const Leaves& before, const Leaves& now);

// The file's change counter (the engine counts each commit of a file not in WAL mode); nullopt
// when it cannot be read.
std::optional<quint32> changeCounter(sqlite3* db);

} // namespace PageWatch

} // namespace Engine
