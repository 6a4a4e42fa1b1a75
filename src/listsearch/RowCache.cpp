/*
 * Answers requests for single rows from blocks of consecutive rows, so neighbouring positions
 * share one fetch. row() fetches a missing block, while held() only looks. Both stamp the block
 * they use from a shared counter, and the lowest stamp marks the block to drop when room is
 * needed. References and pointers handed out last only until their block is dropped.
 */
#include "listsearch/RowCache.h"

namespace ListSearch {

RowCache::RowCache(Engine::RowSource& source, qsizetype blockRows, std::size_t maxBlocks)
    : m_source(source), m_blockRows(blockRows), m_maxBlocks(maxBlocks),
      m_empty(static_cast<std::size_t>(source.fields().size()))
{}

const Engine::RowSource::Row& RowCache::row(qsizetype position)
{
    // With blocks of 128, position 300 falls in block 2, which starts at 256, at offset 44.
    const qsizetype index = position / m_blockRows;
    auto it = m_blocks.find(index);
    if (it == m_blocks.end()) {
        if (m_blocks.size() >= m_maxBlocks) {
            auto oldest = m_blocks.begin();
            for (auto i = m_blocks.begin(); i != m_blocks.end(); ++i) {
                if (i->second.used < oldest->second.used) {
                    oldest = i;
                }
            }
            m_blocks.erase(oldest);
        }
        Block block;
        // Fetched before anything is inserted: if this throws, no empty block stays behind to pass
        // for a read one.
        block.rows = m_source.fetch(index * m_blockRows, m_blockRows);
        it = m_blocks.emplace(index, std::move(block)).first;
    }
    it->second.used = ++m_clock;
    const auto offset = static_cast<std::size_t>(position - index * m_blockRows);
    // A block may come back shorter than asked, as at the table's end; positions past it get the
    // empty row, which has one value per field.
    return offset < it->second.rows.size() ? it->second.rows[offset] : m_empty;
}

const Engine::RowSource::Row* RowCache::held(qsizetype position)
{
    const qsizetype index = position / m_blockRows;
    const auto it = m_blocks.find(index);
    if (it == m_blocks.end()) {
        return nullptr;
    }
    it->second.used = ++m_clock;
    const auto offset = static_cast<std::size_t>(position - index * m_blockRows);
    return offset < it->second.rows.size() ? &it->second.rows[offset] : &m_empty;
}

void RowCache::replace(qsizetype position, const Engine::RowSource::Row& row)
{
    const auto it = m_blocks.find(position / m_blockRows);
    if (it == m_blocks.end()) {
        return;
    }
    // No new stamp here: a change written to a row does not count as use of its block.
    const auto offset = static_cast<std::size_t>(position % m_blockRows);
    if (offset < it->second.rows.size()) {
        it->second.rows[offset] = row;
    }
}

} // namespace ListSearch
