/*
 * Keeps ascending keys as runs of neighbours and translates between a key and its position by two
 * binary searches, first over the chunks, then over the runs of one chunk. Keys come in through
 * appendRun, which append and the merging insert share, so that joining runs and checking the
 * order sit in one place. remove rebuilds the chunks it touches and lets renumberChunks shift the
 * rest. The searches rely on each chunk holding at least one run and on start, size and runsBefore
 * being right after every change.
 */
#include "engine/rows/KeyRuns.h"

#include <algorithm>
#include <stdexcept>

namespace Engine {

// At least one run a chunk, as reserve() divides by this number.
KeyRuns::KeyRuns(qsizetype runsPerChunk) : m_runsPerChunk(std::max<qsizetype>(runsPerChunk, 1)) {}

void KeyRuns::clear()
{
    m_chunks.clear();
    m_size = 0;
    m_runCount = 0;
}

// Takes length consecutive keys from first on, which must lie above the last key held. Keys that
// follow straight on lengthen the last run: after 1..3, two keys from 4 give 1..5, while two from
// 6 start a new run. Neighbouring runs therefore have a gap between them.
void KeyRuns::appendRun(qint64 first, qint64 length)
{
    if (!m_chunks.empty() && !m_chunks.back().runs.empty()) {
        Chunk& last = m_chunks.back();
        const Run& end = last.runs.back();
        if (first <= end.first + end.length - 1) {
            throw std::logic_error("KeyRuns::append: keys must ascend");
        }
        if (first == end.first + end.length) {
            last.runs.back().length += length;
            last.size += length;
            m_size += length;
            return;
        }
    }
    if (m_chunks.empty() || static_cast<qsizetype>(m_chunks.back().runs.size()) >= m_runsPerChunk) {
        Chunk chunk;
        chunk.start = m_size;
        chunk.runsBefore = m_runCount;
        chunk.runs.reserve(static_cast<std::size_t>(std::min<qsizetype>(m_runsPerChunk, 64)));
        m_chunks.push_back(std::move(chunk));
    }
    Chunk& last = m_chunks.back();
    last.runs.push_back({first, length, last.size});
    last.size += length;
    m_size += length;
    ++m_runCount;
}

void KeyRuns::append(qint64 key)
{
    appendRun(key, 1);
}

void KeyRuns::append(const KeyRuns& more)
{
    for (const Chunk& chunk : more.m_chunks) {
        for (const Run& run : chunk.runs) {
            appendRun(run.first, run.length);
        }
    }
}

// The last chunk that starts at or before position. The first chunk starts at 0, so the
// subtraction stays in range as long as some key is held and position is not negative.
std::size_t KeyRuns::chunkOfPosition(qsizetype position) const
{
    const auto it =
        std::upper_bound(m_chunks.begin(), m_chunks.end(), position,
                         [](qsizetype p, const Chunk& chunk) { return p < chunk.start; });
    return static_cast<std::size_t>(it - m_chunks.begin()) - 1;
}

std::size_t KeyRuns::runOfPosition(const Chunk& chunk, qsizetype offset)
{
    const auto it = std::upper_bound(chunk.runs.begin(), chunk.runs.end(), offset,
                                     [](qsizetype p, const Run& run) { return p < run.start; });
    return static_cast<std::size_t>(it - chunk.runs.begin()) - 1;
}

qint64 KeyRuns::keyAt(qsizetype position) const
{
    if (position < 0 || position >= m_size) {
        throw std::out_of_range("KeyRuns::keyAt");
    }
    const Chunk& chunk = m_chunks[chunkOfPosition(position)];
    const qsizetype offset = position - chunk.start;
    const Run& run = chunk.runs[runOfPosition(chunk, offset)];
    return run.first + (offset - run.start);
}

qsizetype KeyRuns::lowerBound(qint64 key) const
{
    // The first chunk, then the first run in it, whose last key is not below key.
    const auto chunk =
        std::lower_bound(m_chunks.begin(), m_chunks.end(), key, [](const Chunk& c, qint64 k) {
            const Run& last = c.runs.back();
            return last.first + last.length - 1 < k;
        });
    if (chunk == m_chunks.end()) {
        return m_size;
    }
    const auto it =
        std::lower_bound(chunk->runs.begin(), chunk->runs.end(), key,
                         [](const Run& run, qint64 k) { return run.first + run.length - 1 < k; });
    // A key in a gap gets the position of the next key held. With runs 1..3 and 10..12 in one
    // chunk, key 5 finds the second run and gives its start, 3; key 11 lies inside that run and
    // gives 3 + (11 - 10) = 4.
    const qsizetype offset = key <= it->first ? it->start : it->start + (key - it->first);
    return chunk->start + offset;
}

qsizetype KeyRuns::positionOf(qint64 key) const
{
    const qsizetype position = lowerBound(key);
    return position < m_size && keyAt(position) == key ? position : -1;
}

std::pair<qint64, qint64> KeyRuns::run(qsizetype i) const
{
    const auto chunk =
        std::upper_bound(m_chunks.begin(), m_chunks.end(), i,
                         [](qsizetype r, const Chunk& c) { return r < c.runsBefore; }) -
        1;
    const Run& held = chunk->runs[static_cast<std::size_t>(i - chunk->runsBefore)];
    return {held.first, held.length};
}

std::pair<qint64, qint64> KeyRuns::run(qsizetype i, std::size_t& chunk) const
{
    // A walk in order passes over the list of chunks once in all. A step back is answered by the
    // searching run(i), which leaves chunk where it was.
    while (chunk + 1 < m_chunks.size() && i >= m_chunks[chunk + 1].runsBefore) {
        ++chunk;
    }
    if (chunk >= m_chunks.size() || i < m_chunks[chunk].runsBefore) {
        return run(i); // not walking forward
    }
    const Run& held =
        m_chunks[chunk].runs[static_cast<std::size_t>(i - m_chunks[chunk].runsBefore)];
    return {held.first, held.length};
}

qsizetype KeyRuns::insert(qint64 key)
{
    const qsizetype position = lowerBound(key);
    if (position == m_size) {
        append(key);
        return position;
    }
    insert(std::vector<qint64>{key});
    return position;
}

void KeyRuns::insert(const std::vector<qint64>& keys)
{
    if (keys.empty()) {
        return;
    }
    // A repeat within keys gets past this check, but appendRun throws on it, as on keys out of
    // order. merged replaces the held runs only at the end, so they stay as they were when
    // anything throws.
    for (const qint64 key : keys) {
        if (positionOf(key) >= 0) {
            throw std::logic_error("KeyRuns::insert: key already held");
        }
    }
    // One rebuild, merging the new keys in between the runs.
    KeyRuns merged(m_runsPerChunk);
    auto next = keys.begin();
    for (const Chunk& chunk : m_chunks) {
        for (const Run& run : chunk.runs) {
            // Runs join where a key fills the gap: with 1..3 and 5..6 held, inserting 4 gives
            // 1..4, and 5..6 then follows straight on, leaving the one run 1..6.
            for (; next != keys.end() && *next < run.first; ++next) {
                merged.appendRun(*next, 1);
            }
            merged.appendRun(run.first, run.length);
        }
    }
    for (; next != keys.end(); ++next) {
        merged.appendRun(*next, 1);
    }
    *this = std::move(merged);
}

void KeyRuns::remove(const std::vector<qsizetype>& positions)
{
    if (positions.empty()) {
        return;
    }
    // Only the chunks holding the positions are rebuilt; the chunks after them only learn where
    // they start now.
    const std::size_t firstChunk = chunkOfPosition(positions.front());
    // Positions are those before the removal: the chunks not yet rebuilt start where they did.
    auto gone = positions.begin();
    while (gone != positions.end()) {
        const std::size_t at = chunkOfPosition(*gone);
        Chunk& chunk = m_chunks[at];
        std::vector<Run> runs;
        runs.reserve(chunk.runs.size() + 1);
        const std::size_t from = runOfPosition(chunk, *gone - chunk.start);
        runs.insert(runs.end(), chunk.runs.begin(),
                    chunk.runs.begin() + static_cast<std::ptrdiff_t>(from));
        qsizetype kept = from == 0 ? 0 : runs.back().start + runs.back().length;
        for (std::size_t i = from; i < chunk.runs.size(); ++i) {
            const Run& run = chunk.runs[i];
            qint64 first = run.first;
            const qint64 end = run.first + run.length;
            // Each removed key cuts its run; first is where the part not yet written begins.
            // Positions 2 and 5 of a lone run 1..10 are the keys 3 and 6, which leaves 1..2, 4..5
            // and 7..10 starting at 0, 2 and 4. kept ends at 8, so m_size falls by 2.
            while (gone != positions.end() && *gone - chunk.start < run.start + run.length) {
                const qint64 key = run.first + (*gone - chunk.start - run.start);
                if (key > first) {
                    runs.push_back({first, key - first, kept});
                    kept += key - first;
                }
                first = key + 1;
                ++gone;
            }
            if (end > first) {
                runs.push_back({first, end - first, kept});
                kept += end - first;
            }
        }
        m_runCount +=
            static_cast<qsizetype>(runs.size()) - static_cast<qsizetype>(chunk.runs.size());
        m_size += kept - chunk.size;
        chunk.runs = std::move(runs);
        chunk.size = kept;
    }
    // lowerBound reads the last run of a chunk, so an emptied chunk cannot stay. The chunk after
    // it slides into its place and is numbered from there; when none follows, renumberChunks has
    // nothing to do.
    std::erase_if(m_chunks, [](const Chunk& chunk) { return chunk.runs.empty(); });
    renumberChunks(std::min(firstChunk, m_chunks.size()));
}

void KeyRuns::renumberChunks(std::size_t from)
{
    qsizetype start = 0;
    qsizetype runsBefore = 0;
    if (from > 0) {
        const Chunk& before = m_chunks[from - 1];
        start = before.start + before.size;
        runsBefore = before.runsBefore + static_cast<qsizetype>(before.runs.size());
    }
    for (std::size_t i = from; i < m_chunks.size(); ++i) {
        m_chunks[i].start = start;
        m_chunks[i].runsBefore = runsBefore;
        start += m_chunks[i].size;
        runsBefore += static_cast<qsizetype>(m_chunks[i].runs.size());
    }
}

} // namespace Engine
