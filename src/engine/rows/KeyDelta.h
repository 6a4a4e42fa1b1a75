#pragma once

#include "engine/rows/KeyRuns.h"
#include "engine/rows/RowSource.h"

#include <optional>
#include <vector>

// The steps of rows that others changed, as row sources report them, from what a source learnt:
// the keys read again, or the rows of the keys it was told of.
namespace Engine {

// The keys read again: what came and went between before and after, every row's values maybe new.
RowSource::Delta keysDelta(const KeyRuns& before, const KeyRuns& after);

// A key another connection changed, and its row as it is now (none: gone). deleted: the key was
// deleted at some point, so a row it holds now is a new row.
struct Noticed
{
    qint64 key = 0;
    bool deleted = false;
    std::optional<RowSource::Row> row;
};

// Takes the keys noticed (ascending) into keys as one step, which it answers; the step is empty
// when nothing the source holds moved.
RowSource::Delta takeIn(KeyRuns& keys, std::vector<Noticed> noticed);

// The step of a row this source added under key, with its values: a row still held under that key
// belonged to a row deleted elsewhere whose key was given again, and goes first.
RowSource::Delta added(KeyRuns& keys, qint64 key, RowSource::Row row);

} // namespace Engine
