#pragma once

#include "engine/RowSource.h"
#include "listsearch/RowCache.h"
#include "listsearch/SearchColumn.h"

#include <map>
#include <memory>

// What the window's data control offers, free of widgets: the rows of a source through a
// cache, changes that keep the cache and the search columns in step, and find-first.
class DataSet
{
public:
    explicit DataSet(std::unique_ptr<RowSource> source);

    const QStringList& fields() const { return m_source->fields(); }
    qsizetype count() const { return m_source->count(); }
    RowSource::FieldKind kind(int field) const { return m_source->kind(field); }
    bool updatable() const { return m_source->updatable(); }
    const RowSource::Row& row(qsizetype position) { return m_cache.row(position); }

    void update(qsizetype position, const RowSource::Changes& changes);
    qsizetype insert(const RowSource::Changes& values);
    void remove(const std::vector<qsizetype>& positions);

    // The first row, counted from the first, whose value in field starts with text; -1 when
    // none does. The field's search column is built on first use.
    qsizetype findFirst(int field, const QString& text);
    bool hasSearchColumn(int field) const { return m_columns.count(field) != 0; }

private:
    RowSource::Row stored(qsizetype position);

    std::unique_ptr<RowSource> m_source;
    RowCache m_cache;
    std::map<int, SearchColumn> m_columns;
};
