#include "listsearch/DataSet.h"

#include <type_traits>
#include <utility>

DataSet::DataSet(std::unique_ptr<RowSource> source)
    : m_source(std::move(source)), m_cache(*m_source)
{}

void DataSet::follow()
{
    for (RowSource::Delta& step : m_source->takeDeltas()) {
        if (step.reloaded) {
            // Built again on the next search.
            m_cache.clear();
            m_columns.clear();
        } else if (!step.removed.empty() || !step.inserted.empty()) {
            m_cache.clear();
        } else {
            for (const qsizetype position : step.changed) {
                m_cache.forget(position);
            }
        }
        if (!step.reloaded) {
            for (auto& [field, column] : m_columns) {
                column.apply(step, field);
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

qsizetype DataSet::findFirst(int field, const QString& text)
{
    auto it = m_columns.find(field);
    if (it == m_columns.end()) {
        SearchColumn column;
        column.build(*m_source, field);
        it = m_columns.emplace(field, std::move(column)).first;
    }
    return it->second.findFirst(text);
}
