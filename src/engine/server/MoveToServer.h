#pragma once

#include "engine/files/Engine.h"
#include "engine/server/Connection.h"

#include <QString>

#include <functional>

// Moving a table of a database file to a server: the server table is made with the same columns
// and key and filled in one transaction, its row count checked, and only then is the local
// table renamed to a backup name and the link added. A failure at any step leaves the file and
// the server as they were.
//
// The server table carries a mark (its comment) from its making until the file has committed.
// A move whose program was killed between the server's commit and the file's leaves a marked
// table and a file as it was: the next move of the same table recognises it, and finishes the
// move or removes the server copy, as asked.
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
    ClearMark,
};

// What a move does with the server copy of a move that was broken off.
enum class BrokenOff
{
    Refuse, // the server table is taken as anybody's: the move is refused
    Finish, // the copy is made again from the file's rows as they are now, and the move ends
    Remove, // the server copy goes; the file stays as it is
};

struct MoveRequest
{
    QString path;       // the database file
    QString localTable; // its table to move
    QString connection; // libpq connection string or URI
    QString remoteTable;
    BrokenOff brokenOff = BrokenOff::Refuse;
};

struct MoveResult
{
    qint64 rows = 0;
    QString backupTable;  // the local table's new name
    bool removed = false; // BrokenOff::Remove: the server copy is gone, nothing was moved
};

// Whether the server holds the copy of a broken-off move of request's table of request's file.
bool brokenOffMove(Connection& server, const MoveRequest& request);

// Runs each step after calling checkpoint with it: a checkpoint that throws stops the move there
// and leaves everything as it was (a cancel, or a test's failure). progress hears how far the
// copy of the rows has come, and may throw in the same way. Long work: run it off the GUI thread.
MoveResult moveTable(const MoveRequest& request,
                     const std::function<void(MoveStep)>& checkpoint = {},
                     const Progress& progress = {});

} // namespace Engine::Server
