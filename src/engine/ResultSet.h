#pragma once

#include "engine/Engine.h"
#include "engine/KeyRuns.h"
#include "engine/RowSource.h"
#include "engine/Statement.h"

#include <memory>

namespace Engine {

// The data control's updatable result set over one table: rows in key (rowid) order, the keys
// read once at open and held as runs, the rows themselves fetched by key ranges as they are
// shown. Whole columns and the keys are read in parts on connections of their own, several at
// once. Every value travels as a bound parameter; identifiers are quoted here.
class ResultSet final : public RowSource
{
public:
    // Opens the table of the database shared. Fails, naming what is wrong, when the file cannot
    // be opened, the table does not exist or lacks one of the fields.
    ResultSet(const QString& path, const QString& table, const QStringList& fields);
    ~ResultSet() override;
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;

    const QStringList& fields() const override { return m_fields; }
    qsizetype count() const override { return m_keys.size(); }
    FieldKind kind(int field) const override { return m_kinds.at(static_cast<std::size_t>(field)); }
    std::vector<Row> fetch(qsizetype first, qsizetype n) override;
    qint64 keyAt(qsizetype position) const override { return m_keys.keyAt(position); }
    qsizetype positionOf(qint64 key) const override { return m_keys.positionOf(key); }
    std::vector<std::pair<qint64, qint64>> scanParts(int parts) const override;
    void scanKeys(int field, qint64 first, qint64 last, const Visit& visit) override;

    bool updatable() const override { return !m_db->readOnly(); }
    void update(qsizetype position, const Changes& changes) override;
    qsizetype insert(const Changes& values) override;
    void remove(const std::vector<qsizetype>& positions) override;

private:
    [[noreturn]] void raise(int rc) const;
    [[noreturn]] void raiseChange(int rc) const;
    // Every statement here fails with the engine's error for the file.
    Statement prepare(const QString& sql) const;
    void bind(Statement& statement, int index, qint64 value) const;
    void bind(Statement& statement, int index, const QVariant& value, bool text) const;
    // Steps once: true while a row is there. A failed change is reported in the user's words.
    bool step(Statement& statement) const;
    // Ready to run again, with no values bound.
    static void rewind(Statement& statement);
    void checkTable();
    void loadKeys();
    void removeKeys(const std::vector<qint64>& keys);
    QString fileName() const;

    std::unique_ptr<Database> m_db;
    QString m_table;
    QStringList m_fields;
    std::vector<FieldKind> m_kinds; // by declared type; in a text field an empty value stays
    KeyRuns m_keys;
    Statement m_fetch;
};

// The rows of a table for a data window: an updatable result set for the engine's own files.
// Other formats plug in here with row sources of their own.
std::unique_ptr<RowSource> openTable(const QString& path, const QString& table,
                                     const QStringList& fields);

// A constraint failure of the engine in words a user reads: which field and what it needs.
QString describeConstraint(const QString& detail, const QString& table);

} // namespace Engine
