#include "listsearch/DataSet.h"

#include "base/Parallel.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Hands memory freed by a dropped or finished search copy back to the system at once; the
// allocator would otherwise keep much of it for later.
void giveBackMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

DataSet::DataSet(std::unique_ptr<RowSource> source)
    : m_source(std::move(source)), m_cache(*m_source)
{}

RowSource::Row DataSet::stored(qsizetype position)
{
    // Read back what the engine holds now (defaults, conversions), not what was typed.
    std::vector<RowSource::Row> rows = m_source->fetch(position, 1);
    return rows.empty() ? RowSource::Row(static_cast<std::size_t>(fields().size()))
                        : std::move(rows.front());
}

void DataSet::update(qsizetype position, const RowSource::Changes& changes)
{
    const qint64 key = m_source->keyAt(position);
    m_source->update(position, changes);
    m_cache.forget(position);
    if (m_columns.empty()) {
        return;
    }
    const RowSource::Row row = stored(position);
    for (auto& [field, copy] : m_columns) {
        if (changes.count(field) != 0) {
            copy.column.put(key, row.at(static_cast<std::size_t>(field)));
        }
    }
}

qsizetype DataSet::insert(const RowSource::Changes& values)
{
    const qsizetype position = m_source->insert(values);
    m_cache.clear();
    if (!m_columns.empty()) {
        const qint64 key = m_source->keyAt(position);
        const RowSource::Row row = stored(position);
        for (auto& [field, copy] : m_columns) {
            copy.column.put(key, row.at(static_cast<std::size_t>(field)));
        }
    }
    return position;
}

void DataSet::remove(const std::vector<qsizetype>& positions)
{
    std::vector<qint64> keys;
    if (!m_columns.empty()) {
        keys.reserve(positions.size());
        for (const qsizetype position : positions) {
            keys.push_back(m_source->keyAt(position));
        }
    }
    m_source->remove(positions);
    m_cache.clear();
    for (auto& entry : m_columns) {
        for (const qint64 key : keys) {
            entry.second.column.remove(key);
        }
    }
}

std::size_t DataSet::searchBytes() const
{
    std::size_t total = 0;
    for (const auto& entry : m_columns) {
        total += entry.second.column.bytes();
    }
    return total;
}

SearchColumn& DataSet::searchColumn(int field)
{
    auto it = m_columns.find(field);
    if (it == m_columns.end()) {
        Copy copy{SearchColumn::build(*m_source, field, Parallel::threads()), 0};
        it = m_columns.emplace(field, std::move(copy)).first;
        keepWithinBudget(field);
        giveBackMemory(); // what the build needed on the way
    }
    it->second.used = ++m_clock;
    return it->second.column;
}

void DataSet::keepWithinBudget(int field)
{
    while (m_columns.size() > 1 && searchBytes() > m_budget) {
        auto oldest = m_columns.end();
        for (auto it = m_columns.begin(); it != m_columns.end(); ++it) {
            if (it->first != field &&
                (oldest == m_columns.end() || it->second.used < oldest->second.used)) {
                oldest = it;
            }
        }
        m_columns.erase(oldest);
    }
}

qsizetype DataSet::findFirst(int field, const QString& text)
{
    SearchColumn& column = searchColumn(field);
    for (;;) {
        const std::optional<qint64> key = column.findFirst(text);
        if (!key) {
            return -1;
        }
        const qsizetype position = m_source->positionOf(*key);
        if (position >= 0) {
            return position;
        }
        column.remove(*key); // a row this window does not hold
    }
}
