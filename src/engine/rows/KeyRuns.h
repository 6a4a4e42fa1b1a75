#pragma once

#include <QtGlobal>

#include <utility>
#include <vector>

namespace Engine {

// The keys of a result set in ascending order, held as runs of consecutive keys: a table whose
// keys are 1..n costs one run, not n entries. Positions count from 0. The runs are kept in
// chunks, each knowing where it starts, so that removing keys costs the chunks they lie in and
// a pass over the chunks after them, not over every run after them.
class KeyRuns
{
public:
    explicit KeyRuns(qsizetype runsPerChunk = 4096);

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
    qsizetype runCount() const { return m_runCount; }
    // Room for so many runs. Runs appended never move those held (each chunk keeps its own);
    // only the list of chunks grows.
    void reserve(qsizetype runs)
    {
        m_chunks.reserve(static_cast<std::size_t>(runs / m_runsPerChunk + 1));
    }
    // The first key of run i and how many consecutive keys it holds.
    std::pair<qint64, qint64> run(qsizetype i) const;
    // The same for a walk through the runs in order: chunk is where the walk is (0 at first)
    // and moves on with it, so that no run is searched for.
    std::pair<qint64, qint64> run(qsizetype i, std::size_t& chunk) const;

private:
    struct Run
    {
        qint64 first;    // first key of the run
        qint64 length;   // number of consecutive keys
        qsizetype start; // position of the first key within its chunk
    };
    struct Chunk
    {
        std::vector<Run> runs;
        qsizetype start = 0;      // position of its first key
        qsizetype size = 0;       // keys it holds
        qsizetype runsBefore = 0; // runs in the chunks before it
    };
    void appendRun(qint64 first, qint64 length);
    // Numbers the chunks from the one given on: where each starts, the runs before it.
    void renumberChunks(std::size_t from);
    std::size_t chunkOfPosition(qsizetype position) const;
    static std::size_t runOfPosition(const Chunk& chunk, qsizetype offset);

    qsizetype m_runsPerChunk;
    std::vector<Chunk> m_chunks;
    qsizetype m_size = 0;
    qsizetype m_runCount = 0;
};

} // namespace Engine
