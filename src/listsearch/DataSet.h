#pragma once

#include "base/Error.h"
#include "engine/rows/RowSource.h"
#include "listsearch/RowCache.h"
#include "listsearch/SearchColumn.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QObject;
class QTimer;
namespace Platform {
class Job;
}

namespace ListSearch {

// What the window's data control offers, free of widgets: the rows of a source through a
// cache, changes (its own and those others commit) that keep the cache and the search copies in
// step, and find-first.
//
// A large table's long work runs apart, on jobs with connections of their own: the rest of its
// keys after the first ones, and a column's search copy. The listener hears of its progress on
// the thread that made the data set.
class DataSet
{
public:
    struct Listener
    {
        // Rows [first, first + n) join the end; add() makes them count, between the model's
        // announcements.
        std::function<void(qsizetype first, qsizetype n, const std::function<void()>& add)>
            rowsArriving;
        // A search copy is ready, or more keys are in: a search that could not be answered may
        // be asked again.
        std::function<void()> searchReady;
        // Long work failed; what it had done is dropped.
        std::function<void(const VelError::Error& error)> failed;
        // What others committed has been read apart: a refresh now takes it in.
        std::function<void()> othersRead;
    };

    explicit DataSet(std::unique_ptr<Engine::RowSource> source);
    ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    void setListener(Listener listener) { m_listener = std::move(listener); }
    // Starts reading the keys not yet held, if any. An insert waits for them, and so does any
    // change that must first take in what others committed (which needs every key); others'
    // changes are looked at once they are in.
    void loadKeys();
    bool keysComplete() const { return m_source->keysComplete(); }

    const QStringList& fields() const { return m_source->fields(); }
    // While a change runs apart: the count as it began.
    qsizetype count() const { return m_lentCount >= 0 ? m_lentCount : m_source->count(); }
    Engine::RowSource::FieldKind kind(int field) const { return m_source->kind(field); }
    bool updatable() const { return m_source->updatable(); }
    QString readOnlyReason() const { return m_source->readOnlyReason(); }
    QString followNote() const { return m_source->followNote(); }
    QString serverName() const { return m_source->serverName(); }
    qint64 storedBytes() const { return m_source->storedBytes(); }
    // While a change runs apart, a row not held in the cache is answered blank, and told as
    // missed when the change has ended.
    const Engine::RowSource::Row& row(qsizetype position);
    // Whether row() answers the row's values now, not blank while a change runs apart.
    bool rowAtHand(qsizetype position);
    // Rows first .. first + n - 1 added to into as read from the source, not kept in the cache
    // (while a change runs apart, as row() answers them).
    void keep(qsizetype first, qsizetype n, Engine::KeptRows& into);
    qsizetype positionOf(qint64 key) const { return m_source->positionOf(key); }
    qint64 keyAt(qsizetype position) const { return m_source->keyAt(position); }

    Engine::RowSource::Saved update(qsizetype position, const Engine::RowSource::Changes& changes,
                                    const Engine::RowSource::Changes& expected = {});
    qsizetype insert(const Engine::RowSource::Changes& values);
    // Rows changed elsewhere since they were read refuse the delete: see RowSource::remove.
    Engine::RowSource::Applied remove(const std::vector<qsizetype>& positions,
                                      const std::vector<Engine::RowSource::Changes>& read = {});
    // The row at position as it was read, when it is held; null when it was never fetched.
    const Engine::RowSource::Row* heldRow(qsizetype position) { return m_cache.held(position); }
    // The edits as one unit of work (Engine::RowSource::apply).
    Engine::RowSource::Applied apply(const std::vector<Engine::RowSource::Edit>& edits);

    // A change made apart: a row saved (update) or added (insert) on a job, which has the
    // source to itself while it runs. Meanwhile rows are answered from the cache, and what else
    // needs the source waits: keys and search copies read apart are taken in afterwards, others'
    // changes are looked at afterwards, a search is answered afterwards, and a change made here
    // waits for the one running. A change that needs every key first (an insert, or one after
    // others committed) waits for the keys without holding the thread. done comes on this
    // thread once the change's steps are taken in: the failure, if any (Cancelled when
    // cancelChange stopped it), else the outcome (update) or the new row's position (insert).
    using Updated = std::function<void(const std::optional<VelError::Error>& failure,
                                       const Engine::RowSource::Saved& saved)>;
    using Inserted =
        std::function<void(const std::optional<VelError::Error>& failure, qsizetype position)>;
    void updateApart(qsizetype position, Engine::RowSource::Changes changes,
                     Engine::RowSource::Changes expected, Updated done);
    void insertApart(Engine::RowSource::Changes values, Inserted done);
    // Whether a change apart is running or waiting for the keys.
    bool changing() const { return m_change != nullptr; }
    // Waits for the change apart, at most ms milliseconds (-1: until it has ended, the keys it
    // waits for read first); true when it has ended and its done has run.
    bool awaitChange(int ms);
    // Asks the change apart to stop where it still may: a change through already stays.
    void cancelChange();
    // The job of the change apart, once it runs; null while it waits for the keys.
    Platform::Job* changeJob() const;
    // Whether rows were answered blank while a change ran apart (since the last call).
    bool takeMissed() { return std::exchange(m_missed, false); }

    // Whether others committed since the last look, and bringing the rows up to date with it.
    // Where every key must be read again to tell, a large table has them read apart: the
    // refresh that begins it changes nothing yet, and the listener hears when a refresh will.
    bool othersCommitted()
    {
        return m_lentCount < 0 && keysComplete() && m_source->othersCommitted();
    }
    void refresh();

    // The steps the rows went through since the last call, in order; the cache and the search
    // copies follow each step as it happens.
    std::vector<Engine::RowSource::Delta> takeDeltas();

    // The first row, counted from the first, whose value in field starts with text; -1 when
    // none does. The field's search copy is made on first use.
    qsizetype findFirst(int field, const QString& text);
    // The same without waiting: nullopt while the field's search copy, or the keys up to the
    // row found, are still being read; the copy is then begun apart, and the listener told
    // when it is ready. Small tables and sources that cannot be read apart answer at once.
    std::optional<qsizetype> tryFindFirst(int field, const QString& text);
    bool hasSearchColumn(int field) const { return m_columns.count(field) != 0; }
    bool building(int field) const { return m_builds.count(field) != 0; }
    // Keys or search copies are still being read, or the memory of one still freed.
    bool busy() const
    {
        return !keysComplete() || !m_builds.empty() || !m_letting.empty() || !m_keeping.empty() ||
               m_rereadJob || m_change;
    }

    // Memory the search copies may hold together. Past it the copies searched least recently
    // (the one just made always stays) have their sorted values written to a file of folder and
    // answer from there; without a folder, or when the file cannot be written, they are dropped
    // and made again when next searched.
    void setSearchBudget(std::size_t bytes, const QString& folder = {})
    {
        m_budget = bytes;
        m_keepFolder = folder;
    }
    std::size_t searchBytes() const;
    // Copies that answer from a file.
    std::size_t copiesInFiles() const;

private:
    struct Copy
    {
        SearchColumn column;
        quint64 used = 0;
        // Made before others' changes that named no rows: a row found is checked against the
        // file until the copy is made again.
        bool stale = false;
        // Its sorted values are being written to a file, to be read from there.
        bool keeping = false;
    };

    // Runs of a search copy sorted apart, waiting to be taken on this thread.
    struct Inbox;
    // A search copy being made apart: the runs taken in so far, which answer where they can, with
    // the rows changed meanwhile as they are now, and how far each range is read.
    struct Build
    {
        quint64 id = 0;
        std::unique_ptr<Platform::Job> job;
        std::shared_ptr<Inbox> inbox;
        SearchColumn column;
        std::vector<std::pair<qint64, qint64>> ranges;
        std::vector<qint64> readThrough;
        // Rows changed since the build began: a run read later may hold them as they were.
        std::set<qint64> touched;
    };
    // Keys read apart, waiting to be taken on this thread.
    struct Arrivals;
    // The change made apart.
    struct Change;

    void startChange(bool needsEveryKey, std::function<void(Engine::RowSource&)> work,
                     std::function<void(const std::optional<VelError::Error>&)> done);
    void runChange();
    void changeEnded();
    // What waited for the source while it was lent to a change.
    void takeUpAfterChange();

    void follow();
    template <typename Work> auto following(Work work) -> decltype(work());
    // A change made here, followed.
    template <typename Work> auto writing(Work work) -> decltype(work());
    void install(int field, SearchColumn column);
    void startBuild(int field, int threads);
    void buildEnded(int field);
    // Takes in the runs sorted so far.
    void takeRuns(int field, quint64 id);
    void takeRuns(Build& build);
    // Where a search waits for the field's copy: the runs taken in so far answer it, where they
    // hold every row up to the one found.
    std::optional<qsizetype> searchBuilding(Build& build, const QString& text);
    // Takes in the pieces of keys come so far, as one, not sooner than the pace allows after
    // the last time; takePieces: up to about most keys, false when none was there.
    void paceKeys();
    void takeKeys();
    bool takePieces(qsizetype most);
    void keysEnded();
    void keysDone(const std::optional<VelError::Error>& failure);
    // Waits for the rest of the keys.
    void finishKeys();
    void keepWithinBudget(int field);
    // Writes the copy's sorted values to a file of the search folder, to be read from there.
    void keepInFile(int field);
    void keptEnded(int field);
    // Frees what a copy held (its values read, or a copy dropped or replaced) on a thread of
    // its own: hundreds of MB on a large table.
    void letGo(std::shared_ptr<const void> memory);
    void letGo(SearchColumn column);
    // Makes the copies whose values may be stale again apart, a few at a time; each answers as
    // before until its new one is there.
    void remakeStale();
    void rereadEnded();

    std::unique_ptr<Engine::RowSource> m_source;
    RowCache m_cache;
    Listener m_listener;
    std::map<int, Copy> m_columns;
    // The jobs report to this; queued reports die with it.
    std::unique_ptr<QObject> m_reports;
    std::shared_ptr<Arrivals> m_arrivals;
    std::unique_ptr<Platform::Job> m_keyJob;
    std::unique_ptr<QTimer> m_keysPace;
    QElapsedTimer m_keysTaken; // since keys were last taken in
    // The key job has ended (how: a failure, or none); pieces may still wait to be taken in.
    struct KeysRead
    {
        std::optional<VelError::Error> failure;
    };
    std::optional<KeysRead> m_keysRead;
    std::map<int, Build> m_builds;
    // A change is being written: the copies' readings give way.
    std::shared_ptr<std::atomic<bool>> m_writing;
    std::vector<std::unique_ptr<Platform::Job>> m_letting;
    std::set<int> m_stale;
    // Every key read again apart, and what it read, until a refresh takes it in.
    std::unique_ptr<Platform::Job> m_rereadJob;
    std::shared_ptr<std::optional<Engine::KeyRuns>> m_reread;
    quint64 m_clock = 0;
    quint64 m_builtCount = 0;
    std::size_t m_budget = std::numeric_limits<std::size_t>::max();
    QString m_keepFolder;
    std::map<int, std::unique_ptr<Platform::Job>> m_keeping;
    std::vector<Engine::RowSource::Delta> m_steps;
    std::unique_ptr<Change> m_change;
    bool m_missed = false;
    Engine::RowSource::Row m_blank; // a row not cached while a change runs apart
    qsizetype m_lentCount = -1;     // the count while the source is lent to a change
    // Told while a change ran apart, taken up after it.
    std::vector<int> m_builtMeanwhile;
    bool m_searchMeanwhile = false;
};

} // namespace ListSearch
