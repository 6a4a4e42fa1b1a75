#pragma once

#include <QtGlobal>

#include <cstdint>

#include <utility>
#include <vector>

namespace Engine {

// The keys of a result set in ascending order, held as runs of consecutive keys: a table whose
// keys are 1..n costs one run, not n entries. Positions count from 0.
class KeyRuns
{
public:
    void clear();
    void append(qint64 key);          // key must be above every key held
    void append(const KeyRuns& more); // more's keys must be above every key held
    qsizetype size() const { return m_size; }
    qint64 keyAt(qsizetype position) const;
    // Position of key, or -1 when it is not held.
    qsizetype positionOf(qint64 key) const;
    // Position at which key would be inserted to keep the order.
    qsizetype lowerBound(qint64 key) const;
    // Inserts key (not yet held) and answers its position.
    qsizetype insert(qint64 key);
    // Inserts keys (ascending, none held yet) in one pass.
    void insert(const std::vector<qint64>& keys);
    // Removes the keys at the given positions (ascending, no repeats).
    void remove(const std::vector<qsizetype>& positions);
    qsizetype runCount() const { return static_cast<qsizetype>(m_runs.size()); }
    // Room for so many runs, so that the keys still to come are appended without moving those
    // held (tens of MB at ten million rows).
    void reserve(qsizetype runs) { m_runs.reserve(static_cast<std::size_t>(runs)); }
    // The first key of run i and how many consecutive keys it holds.
    std::pair<qint64, qint64> run(qsizetype i) const
    {
        const Run& held = m_runs[static_cast<std::size_t>(i)];
        return {held.first, held.length};
    }

private:
    struct Run
    {
        qint64 first;    // first key of the run
        qint64 length;   // number of consecutive keys
        qsizetype start; // position of the first key
    };
    // Numbers the positions of the runs from the one given on, up to the one given (the rest are
    // numbered already).
    void renumber(std::size_t from = 0, std::size_t to = SIZE_MAX);
    std::size_t runOfPosition(qsizetype position) const;

    std::vector<Run> m_runs;
    qsizetype m_size = 0;
};

} // namespace Engine
