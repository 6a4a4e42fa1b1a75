#pragma once

#include "engine/files/Engine.h"
#include "engine/rows/RowSource.h"

#include <memory>

namespace Engine {

// The rows of a view or of a table declared WITHOUT ROWID, which have no row ids to hold them
// by: addressed by their position, in the order of the table's primary key (a view in its own
// order), counted at open and after every change. A table's rows are changed, added and deleted
// by their primary key; a view's rows are read-only, said by readOnlyReason(). Others' commits
// read the rows again as a whole. Every value travels as a bound parameter.
class OrderedRows final : public RowSource
{
public:
    // Opens the table or view of the database shared; fields empty: every field, in table
    // order. Fails, naming what is wrong, when the file cannot be opened or the table or one of
    // the fields is missing.
    OrderedRows(const QString& path, const QString& table, const QStringList& fields);
    ~OrderedRows() override;
    OrderedRows(const OrderedRows&) = delete;
    OrderedRows& operator=(const OrderedRows&) = delete;

    const QStringList& fields() const override { return m_fields; }
    qsizetype count() const override { return m_count; }
    std::vector<Row> fetch(qsizetype first, qsizetype n) override;
    void scanKeys(int field, qint64 first, qint64 last, const Visit& visit) override;
    // A column is read on a connection of its own, so a large view's search copy is made apart.
    bool readsApart() const override { return true; }

    bool updatable() const override { return !m_key.isEmpty() && !m_db->readOnly(); }
    QString readOnlyReason() const override;
    Saved update(qsizetype position, const Changes& changes, const Changes& expected = {}) override;
    qsizetype insert(const Changes& values) override;
    Applied remove(const std::vector<qsizetype>& positions,
                   const std::vector<Changes>& read) override;

    bool othersCommitted() override;
    void refresh() override;
    std::vector<Delta> takeDeltas() override { return std::exchange(m_steps, {}); }

private:
    void recount();
    qint64 dataVersion() const;
    // The primary key's values of a row, in m_key's order.
    Row keyOf(const Row& row) const;
    std::optional<Row> rowByKey(const Row& key);
    qsizetype positionOfKey(const Row& key);
    QString keyMatch(int firstParameter) const;

    std::unique_ptr<Database> m_db;
    QString m_table;
    QStringList m_fields;
    QList<int> m_key; // the fields of the primary key, in its order; empty for a view
    QString m_order;  // " ORDER BY ..." the key, or nothing
    qsizetype m_count = 0;
    qint64 m_version = -1;
    std::vector<Delta> m_steps;
};

} // namespace Engine
