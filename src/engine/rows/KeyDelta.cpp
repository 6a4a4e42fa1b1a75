#include "engine/rows/KeyDelta.h"

namespace Engine {

RowSource::Delta keysDelta(const KeyRuns& before, const KeyRuns& after)
{
    RowSource::Delta step;
    step.reloaded = true;
    qsizetype old = 0;
    qsizetype fresh = 0;
    while (old < before.size() || fresh < after.size()) {
        const qint64 oldKey = old < before.size() ? before.keyAt(old) : 0;
        const qint64 freshKey = fresh < after.size() ? after.keyAt(fresh) : 0;
        if (fresh == after.size() || (old < before.size() && oldKey < freshKey)) {
            step.removed.push_back(old++);
            step.removedKeys.push_back(oldKey);
        } else if (old == before.size() || freshKey < oldKey) {
            step.inserted.push_back(fresh++);
            step.insertedKeys.push_back(freshKey);
        } else {
            ++old;
            ++fresh;
        }
    }
    return step;
}

RowSource::Delta takeIn(KeyRuns& keys, std::vector<Noticed> noticed)
{
    RowSource::Delta step;
    std::vector<qint64> added;
    std::vector<qint64> changed;
    // In key order, so that each list of the step ascends.
    for (Noticed& one : noticed) {
        const qsizetype held = keys.positionOf(one.key);
        // Deleted and added again under the same key: a new row.
        if (held >= 0 && (one.deleted || !one.row)) {
            step.removed.push_back(held);
            step.removedKeys.push_back(one.key);
        }
        if (one.row && (held < 0 || one.deleted)) {
            added.push_back(one.key);
            step.insertedRows.push_back(std::move(*one.row));
        } else if (one.row) {
            changed.push_back(one.key);
            step.changedRows.push_back(std::move(*one.row));
        }
    }
    if (step.removed.empty() && added.empty() && changed.empty()) {
        return step;
    }
    keys.remove(step.removed);
    keys.insert(added);
    for (const qint64 key : added) {
        step.inserted.push_back(keys.positionOf(key));
    }
    for (const qint64 key : changed) {
        step.changed.push_back(keys.positionOf(key));
    }
    step.insertedKeys = std::move(added);
    step.changedKeys = std::move(changed);
    return step;
}

RowSource::Delta added(KeyRuns& keys, qint64 key, RowSource::Row row)
{
    RowSource::Delta step;
    const qsizetype stale = keys.positionOf(key);
    if (stale >= 0) {
        step.removed.push_back(stale);
        step.removedKeys.push_back(key);
        keys.remove({stale});
    }
    step.inserted.push_back(keys.insert(key));
    step.insertedKeys.push_back(key);
    step.insertedRows.push_back(std::move(row));
    return step;
}

} // namespace Engine
