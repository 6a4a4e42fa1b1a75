#pragma once

#include "engine/RowSource.h"
#include "listsearch/RowCache.h"
#include "listsearch/SearchColumn.h"

#include <limits>
#include <map>
#include <memory>
#include <vector>

// What the window's data control offers, free of widgets: the rows of a source through a
// cache, changes (its own and those others commit) that keep the cache and the search copies in
// step, and find-first.
class DataSet
{
public:
    explicit DataSet(std::unique_ptr<RowSource> source);

    const QStringList& fields() const { return m_source->fields(); }
    qsizetype count() const { return m_source->count(); }
    RowSource::FieldKind kind(int field) const { return m_source->kind(field); }
    bool updatable() const { return m_source->updatable(); }
    const RowSource::Row& row(qsizetype position) { return m_cache.row(position); }

    RowSource::Saved update(qsizetype position, const RowSource::Changes& changes,
                            const RowSource::Changes& expected = {});
    qsizetype insert(const RowSource::Changes& values);
    void remove(const std::vector<qsizetype>& positions);

    // Whether others committed since the last look, and bringing the rows up to date with it.
    bool othersCommitted() { return m_source->othersCommitted(); }
    void refresh();

    // The steps the rows went through since the last call, in order; the cache and the search
    // copies follow each step as it happens.
    std::vector<RowSource::Delta> takeDeltas();

    // The first row, counted from the first, whose value in field starts with text; -1 when
    // none does. The field's search copy is made on first use.
    qsizetype findFirst(int field, const QString& text);
    bool hasSearchColumn(int field) const { return m_columns.count(field) != 0; }

    // Memory the search copies may hold together. Past it the copies searched least recently
    // are dropped (the one just made always stays), and made again when next searched.
    void setSearchBudget(std::size_t bytes) { m_budget = bytes; }
    std::size_t searchBytes() const;

private:
    struct Copy
    {
        SearchColumn column;
        quint64 used = 0;
    };

    void follow();
    template <typename Work> auto following(Work work) -> decltype(work());
    SearchColumn& searchColumn(int field);
    void keepWithinBudget(int field);

    std::unique_ptr<RowSource> m_source;
    RowCache m_cache;
    std::map<int, Copy> m_columns;
    quint64 m_clock = 0;
    std::size_t m_budget = std::numeric_limits<std::size_t>::max();
    std::vector<RowSource::Delta> m_steps;
};
