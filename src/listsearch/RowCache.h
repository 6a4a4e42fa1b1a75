#pragma once

#include "engine/rows/RowSource.h"

#include <unordered_map>

namespace ListSearch {

// The rows a grid has recently shown, fetched from the source in blocks of consecutive
// positions and kept up to a fixed number of blocks, the least recently used leaving first.
class RowCache
{
public:
    explicit RowCache(Engine::RowSource& source, qsizetype blockRows = 128,
                      std::size_t maxBlocks = 24);

    // The row at position (0 <= position < source.count()).
    const Engine::RowSource::Row& row(qsizetype position);
    // The row at position if it is held; null when it would have to be fetched.
    const Engine::RowSource::Row* held(qsizetype position);

    // Forgets every row (after rows were added or removed, positions move).
    void clear() { m_blocks.clear(); }
    // Forgets the block holding position (after that row changed).
    void forget(qsizetype position) { m_blocks.erase(position / m_blockRows); }
    // The row at position changed to row, as the file holds it now: a block holding it keeps
    // its other rows.
    void replace(qsizetype position, const Engine::RowSource::Row& row);

    std::size_t blocks() const { return m_blocks.size(); }

private:
    struct Block
    {
        std::vector<Engine::RowSource::Row> rows;
        quint64 used = 0;
    };

    Engine::RowSource& m_source;
    qsizetype m_blockRows;
    std::size_t m_maxBlocks;
    std::unordered_map<qsizetype, Block> m_blocks;
    quint64 m_clock = 0;
    Engine::RowSource::Row m_empty;
};

} // namespace ListSearch
