#pragma once

#include "engine/files/Engine.h"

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

// Runs each step after calling checkpoint with it: a checkpoint that throws stops the move there
// and leaves everything as it was (a cancel, or a test's failure). progress hears how far the
// copy of the rows has come, and may throw in the same way. Long work: run it off the GUI thread.
MoveResult moveTable(const MoveRequest& request,
                     const std::function<void(MoveStep)>& checkpoint = {},
                     const Progress& progress = {});

} // namespace Engine::Server
