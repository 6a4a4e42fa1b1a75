#pragma once

#include "engine/files/Engine.h"
#include "engine/rows/KeyRuns.h"
#include "engine/rows/PageWatch.h"
#include "engine/rows/RowSource.h"

#include <memory>
#include <optional>
#include <set>
#include <utility>

struct sqlite3_stmt;

namespace Engine {

// The data control's updatable result set over one table: rows in key (rowid) order, the keys
// held as runs, the rows themselves fetched by key ranges as they are shown. A large table opens
// with its first keys; the rest are read apart (keyReader) and handed over. Whole columns and the
// keys are read in parts on connections of their own, several at once. Every value travels as a
// bound parameter; identifiers are quoted here.
// Others' changes are told by the file's pages: a refresh, and every change made here (inside its
// write transaction, before it writes), first takes in what others committed, so positions, keys
// and the rows checked before a save are those of the file as it is. Only where another
// connection committed since the last look is there anything to take in: the leaves of the
// table's tree are compared with the last look (PageWatch) and the rows of those that changed are
// read again, in the same transaction; a large table has that done apart. A file that cannot be
// watched so (WAL mode) has its keys read again instead, and a save then checks every field read.
// Nothing is put into the file for any of it.
class ResultSet final : public RowSource
{
public:
    // Opens the table of the database shared. Fails, naming what is wrong, when the file cannot
    // be opened, the table does not exist or lacks one of the fields. A file of the older format
    // is converted first, reporting progress (which may stop it).
    ResultSet(const QString& path, const QString& table, const QStringList& fields,
              const Progress& progress = {});
    ~ResultSet() override;
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;

    const QStringList& fields() const override { return m_fields; }
    qsizetype count() const override { return m_keys.size(); }
    FieldKind kind(int field) const override { return m_kinds.at(static_cast<std::size_t>(field)); }
    std::vector<Row> fetch(qsizetype first, qsizetype n) override;
    void keep(qsizetype first, qsizetype n, KeptRows& into) override;
    qint64 keyAt(qsizetype position) const override { return m_keys.keyAt(position); }
    qsizetype positionOf(qint64 key) const override { return m_keys.positionOf(key); }
    std::vector<std::pair<qint64, qint64>> scanParts(int parts) const override;
    void scanKeys(int field, qint64 first, qint64 last, const Visit& visit) override;
    bool readsApart() const override { return !m_file.isEmpty(); }
    bool keysComplete() const override { return m_complete; }
    void appendKeys(const KeyRuns& more, bool complete) override;
    KeyReader keyReader() const override;

    bool updatable() const override { return !m_db->readOnly(); }
    Saved update(qsizetype position, const Changes& changes, const Changes& expected = {}) override;
    qsizetype insert(const Changes& values) override;
    Applied remove(const std::vector<qsizetype>& positions,
                   const std::vector<Changes>& read) override;
    Applied apply(const std::vector<Edit>& edits) override;
    void readAll(const std::vector<int>& fields, const TakeValues& take,
                 const std::function<void(double)>& progress) override;
    qint64 insertAll(const std::vector<int>& fields, const NextValues& next) override;

    std::function<void()> interrupter() override;
    bool insertWaitsForKeys(const Changes& values) override;
    qsizetype keysArriveAt() const override { return m_keys.size() - m_above; }
    bool changeWaitsForKeys() override { return othersUnseen(); }
    bool othersCommitted() override;
    void refresh() override;
    ReadKeys keysAgain() override;
    void takeKeysAgain(KeyRuns keys) override;
    std::vector<Delta> takeDeltas() override { return std::exchange(m_steps, {}); }

private:
    class Statement;
    class OwnChange;
    [[noreturn]] void raise(int rc) const;
    [[noreturn]] void raiseChange(int rc) const;
    void checkTable();
    void removeEarlierLog();
    void loadFirstKeys();
    // The row the key holds now, if any.
    std::optional<Row> read(qint64 key);
    // Reads rows first .. first + n - 1 in order: take(statement) for each row the file holds
    // (its fields from column 1 on), missing() for each that another program deleted.
    template <typename Take, typename Missing>
    void readRange(qsizetype first, qsizetype n, const Take& take, const Missing& missing);
    // Takes in what others committed since the last look, as one step; answers the keys whose
    // rows went (deleted, or deleted and their key given to a new row).
    std::set<qint64> catchUp();
    std::set<qint64> catchUpFromPages();
    // Whether another connection committed since the rows were last brought up to date.
    bool othersUnseen();
    std::set<qint64> catchUpByKeys();
    std::set<qint64> takeInKeys(KeyRuns now);
    std::set<qint64> catchUpRenumbered();
    // The rows now in ranges, read again (ascending, with their keys), taken in as one step.
    using KeyedRows = std::vector<std::pair<qint64, Row>>;
    std::set<qint64> takeInRows(const std::vector<std::pair<qint64, qint64>>& ranges,
                                KeyedRows rows);
    // The leaves of the table as the transaction open on the connection sees them.
    std::shared_ptr<const PageWatch::Leaves> leaves();
    // The leaves read while the keys were, once they are in.
    void takeOpeningLeaves();
    qint64 schemaVersion();
    // What the file's schema says, apart from the schema cookie: what earlier versions of this
    // program left in it, everything else, and where the table's rows begin.
    struct Design
    {
        QString earlier;
        QString rest;
        qint64 root = 0;
        bool operator==(const Design&) const = default;
    };
    struct Pass;
    Design design();
    void removeKeys(const std::vector<qint64>& keys);
    // The statements of a change, inside its transaction.
    void writeFields(qint64 key, const Changes& changes);
    qint64 insertValues(const Changes& values);
    // The fields of the row as read whose value in current is another.
    std::vector<int> differing(const Row& current, const Changes& read) const;

    std::unique_ptr<Database> m_db;
    QString m_table;
    QStringList m_fields;
    std::vector<FieldKind> m_kinds; // by declared type; in a text field an empty value stays
    KeyRuns m_keys;
    // The file read apart (empty: the engine's file is in memory and read on this connection).
    QString m_file;
    qint64 m_lastKey = 0;  // the highest key at open
    qint64 m_heldUpTo = 0; // the keys read so far end here
    bool m_complete = true;
    // Rows added here while the keys are read, above every key to come: the last keys held.
    qsizetype m_above = 0;
    // The field that is the table's row id, where one is (-1: none of the fields).
    int m_rowidField = -1;
    QString m_fetchSql; // the rows of the keys ?1 to ?2
    std::unique_ptr<Statement> m_fetch;
    // Whether others' commits are looked for at all: a file of the engine's own format.
    bool m_watched = false;
    std::unique_ptr<Statement> m_version;
    qint64 m_dataVersion = -1;
    // The table's leaves at the last look; none: only every key read again tells what changed.
    std::shared_ptr<const PageWatch::Leaves> m_leaves;
    // The leaves read apart with the keys, and the file's change counter at open they belong to.
    struct Opening;
    std::shared_ptr<Opening> m_opening;
    // What the look apart found, until takeKeysAgain takes it in.
    std::shared_ptr<Pass> m_pass;
    bool m_behind = false;        // a refresh met another program's lock
    bool m_unseen = false;        // another connection committed since the last catch-up
    quint64 m_catchUps = 0;       // catch-ups so far
    quint64 m_sightings = 0;      // the looks that found others' commits
    quint64 m_keysAgainFrom = 0;  // the catch-ups when the keys were last given to read apart
    quint64 m_sightingsAgain = 0; // and the sightings
    // The file's schema cookie at the last look. Another program's VACUUM changes it, and may
    // give every row of a table without an INTEGER PRIMARY KEY another key.
    qint64 m_schema = -1;
    qint64 m_earlierLookedAt = -1; // the schema cookie when nothing of earlier versions was found
    Design m_design;
    std::vector<Delta> m_steps;
};

// A constraint failure of the engine in words a user reads: which field and what it needs.
QString describeConstraint(const QString& detail, const QString& table);

} // namespace Engine
