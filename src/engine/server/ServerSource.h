#pragma once

#include "engine/rows/KeyRuns.h"
#include "engine/rows/RowSource.h"
#include "engine/server/Links.h"
#include "engine/server/ServerTable.h"

#include <QElapsedTimer>

#include <deque>
#include <map>
#include <memory>
#include <unordered_map>

namespace Engine::Server {

// The rows of a table on a server, for a data window: in the order of the table's primary key
// (one whole-number column), the keys read once at open, the rows fetched by key ranges as they
// are shown. Values travel as bound parameters; identifiers are quoted part by part.
// Others' changes come in through LISTEN/NOTIFY when the table has the live-view trigger; without
// it the rows in view are checked every few seconds. A save checks in the same
// statement that the fields still hold what was read, so of two clients only one wins.
// A lost connection is made again (apart from the GUI thread: see Connection::ensure) and the
// keys read again; a change that met the loss runs once more on the new connection.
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
    FieldKind kind(int field) const override;
    std::vector<Row> fetch(qsizetype first, qsizetype n) override;
    qint64 keyAt(qsizetype position) const override { return m_keys.keyAt(position); }
    qsizetype positionOf(qint64 key) const override { return m_keys.positionOf(key); }
    void scanKeys(int field, qint64 first, qint64 last, const Visit& visit) override;
    // A column is read on a connection of its own: a large table's search copies are made apart.
    bool readsApart() const override { return true; }
    // A large table opens with its first keys; the rest are read apart and handed over.
    bool keysComplete() const override { return m_complete; }
    void appendKeys(const KeyRuns& more, bool complete) override;
    KeyReader keyReader() const override;
    // A change of rows held goes by their keys: it need not wait for the rest.
    bool changeWaitsForKeys() override { return false; }

    bool updatable() const override { return m_table.canChange && !m_readOnlySession; }
    QString readOnlyReason() const override;
    QString followNote() const override;
    QString serverName() const override;
    qint64 storedBytes() const override { return m_storedBytes; }
    Saved update(qsizetype position, const Changes& changes, const Changes& expected = {}) override;
    qsizetype insert(const Changes& values) override;
    Applied remove(const std::vector<qsizetype>& positions,
                   const std::vector<Changes>& read) override;
    Applied apply(const std::vector<Edit>& edits) override;
    qint64 insertAll(const std::vector<int>& fields, const NextValues& next) override;

    std::function<void()> interrupter() override;
    bool othersCommitted() override;
    void refresh() override;
    ReadKeys keysAgain() override;
    void takeKeysAgain(KeyRuns keys) override;
    std::vector<Delta> takeDeltas() override { return std::exchange(m_steps, {}); }

    Connection& connection() { return *m_connection; }
    const TableInfo& table() const { return m_table; }
    // How often, without the trigger, the rows are checked for others' changes (and a
    // read-only session whether its server lets it write now).
    static constexpr int pollMs = 5000;
    // How long a change that met a lost connection waits, off the GUI thread, for the new one
    // before it gives up: long enough for a standby to be promoted.
    static constexpr int reconnectWaitMs = 20000;
    // The keys read at open; a table with more has the rest read apart.
    static constexpr qsizetype openingKeys = 20000;
    static constexpr qsizetype keysPerPiece = 100000;

private:
    // Reads the keys in order, the first limit of them (0: all).
    void loadKeys(qsizetype limit);
    // Every key must be read again to tell what others did.
    void needReload();
    // Notifications arrive: the table has the trigger and the session listens.
    bool live() const;
    // Takes in what the server's state lets the session do now.
    void takeSessionState();
    void collectNotifications();
    void reloadKeys();
    void checkViewed();
    void remember(qint64 key, const Row& row);
    Row rowOf(const PGresult* result, int at) const;
    std::optional<QByteArray> param(int field, const QVariant& value) const;
    QVariant value(int field, const char* text, int length) const;
    const Column& column(int field) const;
    // One edit of a batch inside its transaction: the row as stored after it (Remove: before),
    // or nothing when the row is not as expected any more.
    std::optional<Row> applyOne(const Edit& edit, qint64& key);

    Links::Link m_link;
    QStringList m_fields;
    Bounds m_bounds;
    std::unique_ptr<Connection> m_connection;
    TableInfo m_table;
    QList<int> m_columnOf; // field -> column of m_table
    QString m_selectList;  // the key, then every field, quoted
    KeyRuns m_keys;
    std::vector<Delta> m_steps;
    bool m_hasTrigger = false;      // the table has the live-view trigger
    bool m_readOnlySession = false; // a standby, or a session the server keeps read-only
    bool m_reloadNeeded = false;    // notifications may have been missed: read the keys again
    bool m_complete = true;         // every key is held
    // Changes made here and needs to read the keys again, counted, and as they were when the
    // keys were last given to read apart.
    quint64 m_changes = 0;
    quint64 m_reloads = 0;
    quint64 m_changesAgain = 0;
    quint64 m_reloadsAgain = 0;
    std::map<qint64, bool> m_noticed; // keys others changed since the last refresh
    QElapsedTimer m_sincePoll;
    qint64 m_storedBytes = -1; // the table's size on the server, at open
    // Without the trigger: the key ranges fetched last (the rows in view, more or less) and a
    // fingerprint of each row as it was fetched, to tell which of them others changed.
    std::deque<std::pair<qint64, qint64>> m_viewed;
    std::unordered_map<qint64, std::size_t> m_fingerprints;
};

} // namespace Engine::Server
