#pragma once

#include <QString>

#include <functional>

// Moving a table of a database file to a server: the server table is made with the same columns
// and key and filled in one transaction, its row count checked, and only then is the local
// table renamed to a backup name and the link added. A failure at any step leaves the file and
// the server as they were.
namespace Engine::Server {

enum class MoveStep
{
    Connect,
    CreateTable,
    CopyRows,
    CheckCount,
    RenameLocal,
    AddLink,
    CommitServer,
    CommitLocal,
};

struct MoveRequest
{
    QString path;       // the database file
    QString localTable; // its table to move
    QString connection; // libpq connection string or URI
    QString remoteTable;
};

struct MoveResult
{
    qint64 rows = 0;
    QString backupTable; // the local table's new name
};

// Runs each step after calling checkpoint with it (tests make a step fail by throwing there).
MoveResult moveTable(const MoveRequest& request,
                     const std::function<void(MoveStep)>& checkpoint = {});

} // namespace Engine::Server
