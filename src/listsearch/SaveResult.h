#pragma once

#include "engine/rows/RowSource.h"

#include <QString>

namespace ListSearch {

// How a save of the row being edited, or a change of several rows, ended: what the window
// acts on.
struct SaveResult
{
    enum class Kind
    {
        Saved,
        Failed,    // the engine refused: message says why
        FileGone,  // the database file is gone: message says so
        Busy,      // another program is writing to the file: message
        Changed,   // another connection changed a field being saved: conflict, typed
        Deleted,   // the row is gone from the table; a row being edited waits as the orphan
        Cancelled, // the user stopped the save on its way: nothing was written
    };

    Kind kind = Kind::Saved;
    QString message;
    // Changed: the row as the file holds it, and the fields whose value differs from what was
    // read.
    Engine::RowSource::Saved conflict;
    // Changed: what was typed, by field.
    Engine::RowSource::Changes typed;
    // A change of several rows: the grid row of the one changed or deleted elsewhere; -1: gone.
    int row = -1;

    bool saved() const { return kind == Kind::Saved; }
};

} // namespace ListSearch
