/*
 * Turns what a row source has learnt about its keys into a RowSource::Delta, the step that tells
 * which positions and keys went, came or changed. keysDelta compares two whole KeyRuns through a
 * pair of RunWalks, while takeIn and added change the KeyRuns they are given and report that
 * change. Removed positions count in the keys as they were before the step, inserted and changed
 * ones in the keys as they are after it.
 */
#include "engine/rows/KeyDelta.h"

#include <algorithm>

namespace Engine {

namespace {

// Walks the keys of runs one stretch at a time, counting positions.
class RunWalk
{
public:
    explicit RunWalk(const KeyRuns& keys) : m_keys(keys) { load(); }
    bool done() const { return m_run >= m_keys.runCount(); }
    qint64 key() const { return m_key; }
    // The keys left in the current run from key().
    qint64 left() const { return m_end - m_key; }
    qsizetype position() const { return m_position; }
    // n must not exceed left(): the next run is loaded only when m_key lands exactly on m_end.
    // After the last run load() leaves m_key as it is, so key() means nothing once done() is true.
    void skip(qint64 n)
    {
        m_key += n;
        m_position += n;
        if (m_key == m_end) {
            ++m_run;
            load();
        }
    }

private:
    void load()
    {
        if (!done()) {
            const auto [first, length] = m_keys.run(m_run, m_chunk);
            m_key = first;
            m_end = first + length;
        }
    }

    const KeyRuns& m_keys;
    qsizetype m_run = 0;
    std::size_t m_chunk = 0;
    qint64 m_key = 0;
    qint64 m_end = 0;
    qsizetype m_position = 0;
};

} // namespace

RowSource::Delta keysDelta(const KeyRuns& before, const KeyRuns& after)
{
    RowSource::Delta step;
    step.reloaded = true;
    // Both lists together, a stretch of keys at a time: what both hold passes at once.
    RunWalk old(before);
    RunWalk fresh(after);
    auto take = [](RunWalk& walk, qint64 n, std::vector<qsizetype>& positions,
                   std::vector<qint64>& keys) {
        for (qint64 i = 0; i < n; ++i) {
            positions.push_back(walk.position() + i);
            keys.push_back(walk.key() + i);
        }
        walk.skip(n);
    };
    // With before 1..5 and after 3..7, the first round takes min(5, 3 - 1) = 2 keys, 1 and 2, as
    // removed at positions 0 and 1. Then 3..5 pass in both, and 6 and 7 are inserted at positions
    // 3 and 4.
    while (!old.done() || !fresh.done()) {
        if (fresh.done()) {
            take(old, old.left(), step.removed, step.removedKeys);
        } else if (old.done()) {
            take(fresh, fresh.left(), step.inserted, step.insertedKeys);
        } else if (old.key() < fresh.key()) {
            take(old, std::min(old.left(), fresh.key() - old.key()), step.removed,
                 step.removedKeys);
        } else if (fresh.key() < old.key()) {
            take(fresh, std::min(fresh.left(), old.key() - fresh.key()), step.inserted,
                 step.insertedKeys);
        } else {
            const qint64 both = std::min(old.left(), fresh.left());
            old.skip(both);
            fresh.skip(both);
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
    // remove goes before insert, which throws on a key still held, as one deleted and added again
    // would be. Positions are looked up only after both: with 1..4 held, 2 gone, 4 changed and 5
    // new, the removed position is 1, and 4 and 5 then stand at 2 and 3.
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
