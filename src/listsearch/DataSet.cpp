#include "listsearch/DataSet.h"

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
    m_source->update(position, changes);
    m_cache.forget(position);
    if (!m_columns.empty()) {
        const RowSource::Row row = stored(position);
        for (auto& [field, column] : m_columns) {
            column.set(position, row.at(static_cast<std::size_t>(field)));
        }
    }
}

qsizetype DataSet::insert(const RowSource::Changes& values)
{
    const qsizetype position = m_source->insert(values);
    m_cache.clear();
    if (!m_columns.empty()) {
        const RowSource::Row row = stored(position);
        for (auto& [field, column] : m_columns) {
            column.insert(position, row.at(static_cast<std::size_t>(field)));
        }
    }
    return position;
}

void DataSet::remove(const std::vector<qsizetype>& positions)
{
    m_source->remove(positions);
    m_cache.clear();
    for (auto& entry : m_columns) {
        entry.second.remove(positions);
    }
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
