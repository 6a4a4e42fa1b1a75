#include "listsearch/DataSet.h"

#include "base/Parallel.h"

#include <type_traits>
#include <utility>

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

void DataSet::follow()
{
    for (RowSource::Delta& step : m_source->takeDeltas()) {
        if (step.reloaded) {
            // Any value may be new: the copies are made again when next searched.
            m_cache.clear();
            m_columns.clear();
            giveBackMemory();
        } else {
            if (!step.removed.empty() || !step.inserted.empty()) {
                m_cache.clear(); // positions moved
            } else {
                for (const qsizetype position : step.changed) {
                    m_cache.forget(position);
                }
            }
            // Rows go first: a key deleted and given to a new row in the same step comes back.
            for (auto& [field, copy] : m_columns) {
                const auto at = static_cast<std::size_t>(field);
                for (const qint64 key : step.removedKeys) {
                    copy.column.remove(key);
                }
                for (std::size_t i = 0; i < step.insertedKeys.size(); ++i) {
                    copy.column.put(step.insertedKeys[i], step.insertedRows[i].at(at));
                }
                for (std::size_t i = 0; i < step.changedKeys.size(); ++i) {
                    copy.column.put(step.changedKeys[i], step.changedRows[i].at(at));
                }
            }
        }
        m_steps.push_back(std::move(step));
    }
}

template <typename Work> auto DataSet::following(Work work) -> decltype(work())
{
    // What others committed was taken in before a change failed: followed either way.
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            follow();
        } else {
            auto result = work();
            follow();
            return result;
        }
    } catch (...) {
        follow();
        throw;
    }
}

RowSource::Saved DataSet::update(qsizetype position, const RowSource::Changes& changes,
                                 const RowSource::Changes& expected)
{
    return following([&] { return m_source->update(position, changes, expected); });
}

qsizetype DataSet::insert(const RowSource::Changes& values)
{
    return following([&] { return m_source->insert(values); });
}

void DataSet::remove(const std::vector<qsizetype>& positions)
{
    following([&] { m_source->remove(positions); });
}

void DataSet::refresh()
{
    following([&] { m_source->refresh(); });
}

std::vector<RowSource::Delta> DataSet::takeDeltas()
{
    return std::exchange(m_steps, {});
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
