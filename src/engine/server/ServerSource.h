#pragma once

#include "engine/KeyRuns.h"
#include "engine/RowSource.h"
#include "engine/server/Links.h"
#include "engine/server/ServerTable.h"

#include <memory>

namespace Engine::Server {

// The rows of a table on a server, for a data window: in the order of the table's primary key
// (one whole-number column), the keys read once at open, the rows fetched by key ranges as they
// are shown. Values travel as bound parameters; identifiers are quoted part by part.
class ServerSource final : public RowSource
{
public:
    // Connects and checks the table. Fails, naming what is wrong, when the server cannot be
    // reached, the table is missing, lacks one of the fields or a usable key, or cannot be read.
    ServerSource(const Links::Link& link, const QStringList& fields, const Bounds& bounds = {});
    ~ServerSource() override;
    ServerSource(const ServerSource&) = delete;
    ServerSource& operator=(const ServerSource&) = delete;

    const QStringList& fields() const override { return m_fields; }
    qsizetype count() const override { return m_keys.size(); }
    std::vector<Row> fetch(qsizetype first, qsizetype n) override;
    void scanColumn(int field,
                    const std::function<void(const char* utf8, int bytes)>& visit) override;

    bool updatable() const override { return m_table.canChange; }
    QString readOnlyReason() const override;
    void update(qsizetype position, const Changes& changes) override;

    // What a save that checks the row found on the server.
    struct Checked
    {
        enum class Outcome
        {
            Saved,
            Changed, // another client changed a field being checked: nothing was written
            Deleted  // the row is no longer on the server: nothing was written
        };
        Outcome outcome = Outcome::Saved;
        Row current; // the row as the server holds it now (Changed)
    };
    // Saves changes provided every field named in expected still holds that value (the value
    // read before the edit), in one statement, so two clients never both win.
    Checked updateChecked(qsizetype position, const Changes& changes, const Changes& expected);
    qsizetype insert(const Changes& values) override;
    void remove(const std::vector<qsizetype>& positions) override;

    Connection& connection() { return *m_connection; }
    const TableInfo& table() const { return m_table; }

private:
    void loadKeys();
    Row rowOf(const PGresult* result, int at) const;
    std::optional<QByteArray> param(int field, const QVariant& value) const;
    QVariant value(int field, const char* text, int length) const;
    const Column& column(int field) const;
    QString doing(const char* what) const;

    Links::Link m_link;
    QStringList m_fields;
    std::unique_ptr<Connection> m_connection;
    TableInfo m_table;
    QList<int> m_columnOf; // field -> column of m_table
    QString m_selectList;  // the key, then every field, quoted
    KeyRuns m_keys;
};

} // namespace Engine::Server
