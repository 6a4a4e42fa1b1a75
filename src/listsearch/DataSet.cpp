#include "listsearch/DataSet.h"

#include "base/Parallel.h"
#include "platform/Job.h"

#include <QCoreApplication>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ListSearch {

namespace {

// Hands memory freed by a dropped or finished search copy back to the system at once; the
// allocator would otherwise keep much of it for later.
void giveBackMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Large blocks (a copy's arrays, the values read for it) get pages of their own, which go back
// to the system when freed. Left to itself the allocator raises that limit as blocks are freed,
// and a finished build leaves its memory scattered among the live copies, kept.
void keepLargeBlocksApart()
{
#if defined(__GLIBC__)
    static const bool once = [] { return mallopt(M_MMAP_THRESHOLD, 128 << 10) == 1; }();
    Q_UNUSED(once);
#endif
}

// Up to this many rows a search copy is made at once: quicker than handing it to a job.
constexpr qsizetype rowsMadeAtOnce = 20000;
// Search copies made at the same time, at most.
constexpr std::size_t maxBuilds = 2;
// Ranges a copy is read in, per thread reading it.
constexpr int rangesPerThread = 16;
// A copy made again because others changed rows it cannot name uses this share of the threads.
constexpr int remakeShare = 4;
// Keys read apart are taken in on a timer, so that the window paints and answers between two
// takes, and no more often than this, what came meanwhile at once: each take costs the window a
// layout and a repaint of the grid and its scroll bar, however few rows it adds. Up to so many
// keys a take, as each costs a moment too: no take freezes the window for long, whatever the
// size of the table.
constexpr int keysPaceMs = 8;
constexpr qsizetype keysPerTake = 131072;

} // namespace

struct DataSet::Inbox
{
    struct Arrival
    {
        std::size_t range;
        PrefixIndex::Run run;
        qint64 readThrough;
    };
    QMutex lock;
    std::vector<Arrival> runs;
};

struct DataSet::Arrivals
{
    QMutex lock;
    std::vector<Engine::KeyRuns> pieces;
};

struct DataSet::Change
{
    bool needsEveryKey = false;
    std::function<void(Engine::RowSource&)> work;
    std::function<void(const std::optional<VelError::Error>&)> done;
    // Stops what the source runs for the change; called on a job of its own, as a server is
    // asked over the network.
    std::function<void()> interrupt;
    std::unique_ptr<Platform::Job> job;
    std::unique_ptr<Platform::Job> stopping;
    bool cancelled = false;
};

DataSet::DataSet(std::unique_ptr<Engine::RowSource> source)
    : m_source(std::move(source)), m_cache(*m_source), m_reports(std::make_unique<QObject>()),
      m_arrivals(std::make_shared<Arrivals>()), m_keysPace(std::make_unique<QTimer>()),
      m_writing(std::make_shared<std::atomic<bool>>(false))
{
    keepLargeBlocksApart();
    m_keysPace->setSingleShot(true);
    QObject::connect(m_keysPace.get(), &QTimer::timeout, m_reports.get(), [this] { takeKeys(); });
}

DataSet::~DataSet()
{
    // A change still running is stopped where it may be, then waited for by its job. It is
    // taken out first: its job asks to be cancelled as it goes, which must find no change here.
    if (const std::unique_ptr<Change> change = std::move(m_change)) {
        if (change->job && change->interrupt) {
            change->interrupt();
        }
    }
}

const Engine::RowSource::Row& DataSet::row(qsizetype position)
{
    if (m_lentCount < 0) {
        return m_cache.row(position);
    }
    if (const Engine::RowSource::Row* held = m_cache.held(position)) {
        return *held;
    }
    m_missed = true;
    return m_blank;
}

bool DataSet::rowAtHand(qsizetype position)
{
    return m_lentCount < 0 || m_cache.held(position) != nullptr;
}

void DataSet::keep(qsizetype first, qsizetype n, Engine::KeptRows& into)
{
    if (m_lentCount < 0) {
        m_source->keep(first, n, into);
        return;
    }
    for (qsizetype position = first; position < first + n; ++position) {
        into.addRow(row(position));
    }
}

void DataSet::loadKeys()
{
    Engine::RowSource::KeyReader reader = m_source->keyReader();
    if (!reader || m_keyJob) {
        return;
    }
    std::shared_ptr<Arrivals> arrivals = m_arrivals;
    QObject* reports = m_reports.get();
    m_keyJob = std::make_unique<Platform::Job>(
        [reader, arrivals, reports, this](Platform::JobControl& control) {
            reader(
                [&](Engine::KeyRuns&& piece) {
                    bool first = false;
                    {
                        const QMutexLocker lock(&arrivals->lock);
                        first = arrivals->pieces.empty();
                        arrivals->pieces.push_back(std::move(piece));
                    }
                    if (first) { // one take has every piece that came meanwhile
                        QMetaObject::invokeMethod(
                            reports, [this] { paceKeys(); }, Qt::QueuedConnection);
                    }
                },
                [&control] { control.checkCancelled(); });
        });
    QObject::connect(m_keyJob.get(), &Platform::Job::finished, m_reports.get(),
                     [this] { keysEnded(); });
    // Not in the event the window is first shown in: that one has painted it.
    m_keysTaken.start();
    m_keyJob->start();
}

void DataSet::paceKeys()
{
    if (m_keysPace->isActive()) {
        return;
    }
    const qint64 since = m_keysTaken.isValid() ? m_keysTaken.elapsed() : keysPaceMs;
    m_keysPace->start(static_cast<int>(std::clamp<qint64>(keysPaceMs - since, 0, keysPaceMs)));
}

void DataSet::takeKeys()
{
    if (m_lentCount >= 0) {
        return; // taken up once the change has ended
    }
    QElapsedTimer began; // the pace counts from the start of a take
    began.start();
    if (takePieces(keysPerTake)) {
        m_keysTaken = began;
    }
    bool left = false;
    {
        const QMutexLocker lock(&m_arrivals->lock);
        left = !m_arrivals->pieces.empty();
    }
    if (left) {
        paceKeys();
    } else if (m_keysRead) {
        keysDone(m_keysRead->failure);
    }
}

bool DataSet::takePieces(qsizetype most)
{
    std::vector<Engine::KeyRuns> pieces;
    qsizetype keys = 0;
    {
        const QMutexLocker lock(&m_arrivals->lock);
        std::vector<Engine::KeyRuns>& waiting = m_arrivals->pieces;
        auto end = waiting.begin();
        for (; end != waiting.end() && (keys < most || end == waiting.begin()); ++end) {
            keys += end->size();
        }
        pieces.assign(std::make_move_iterator(waiting.begin()), std::make_move_iterator(end));
        waiting.erase(waiting.begin(), end);
    }
    if (pieces.empty()) {
        return false;
    }
    if (keys == 0) {
        return true;
    }
    // Before the rows added here meanwhile, if any.
    const qsizetype first = m_source->keysArriveAt();
    const bool before = first < count();
    auto add = [&] {
        for (const Engine::KeyRuns& piece : pieces) {
            m_source->appendKeys(piece, false);
        }
        if (before) {
            m_cache.clear(); // the rows added here moved down
        } else {
            m_cache.forget(first); // the last block held may have ended short
        }
    };
    if (m_listener.rowsArriving) {
        m_listener.rowsArriving(first, keys, add);
    } else {
        add();
    }
    if (m_listener.searchReady && !m_columns.empty()) {
        m_listener.searchReady(); // a row found may have been among them
    }
    return true;
}

void DataSet::keysEnded()
{
    const std::unique_ptr<Platform::Job> job = std::move(m_keyJob);
    m_keysRead = KeysRead{job->wasCancelled() ? std::nullopt : job->failure()};
    paceKeys(); // what is left comes in as before; the end is told after it
}

void DataSet::keysDone(const std::optional<VelError::Error>& failure)
{
    m_keysRead.reset();
    // After a failure the rows read so far are all the window holds.
    m_source->appendKeys(Engine::KeyRuns(), true);
    if (m_change && !m_change->job) {
        runChange(); // it waited for every key
    }
    if (failure) {
        if (m_listener.failed) {
            m_listener.failed(*failure);
        }
        return;
    }
    if (m_listener.searchReady) {
        m_listener.searchReady();
    }
}

void DataSet::finishKeys()
{
    if (!m_keyJob && !m_keysRead) {
        return;
    }
    if (m_keyJob) {
        m_keyJob->wait();
        const std::unique_ptr<Platform::Job> job = std::move(m_keyJob);
        m_keysRead = KeysRead{job->wasCancelled() ? std::nullopt : job->failure()};
    }
    m_keysPace->stop();
    takePieces(std::numeric_limits<qsizetype>::max());
    keysDone(m_keysRead->failure);
}

void DataSet::follow()
{
    bool dropped = false;
    for (Engine::RowSource::Delta& step : m_source->takeDeltas()) {
        // Copies being made may have read these rows before the step, or after it.
        for (auto& entry : m_builds) {
            for (const auto* keys : {&step.removedKeys, &step.insertedKeys, &step.changedKeys}) {
                entry.second.touched.insert(keys->begin(), keys->end());
            }
        }
        if (step.reloaded && (!m_source->readsApart() || count() <= rowsMadeAtOnce)) {
            // Any value may be new: the copies are made again when next searched.
            m_cache.clear();
            m_columns.clear();
            dropped = dropped || !m_builds.empty();
            m_builds.clear();
            giveBackMemory();
        } else if (step.reloaded) {
            // Any value may be new, in a table too large to make its copies again at once: they
            // answer as before, without the rows gone, until they are made again apart. Copies
            // being made may have read any row before the step: begun again.
            m_cache.clear();
            for (auto& [field, copy] : m_columns) {
                for (const qint64 key : step.removedKeys) {
                    copy.column.remove(key);
                }
                copy.stale = true;
                m_stale.insert(field);
            }
            for (const auto& entry : m_builds) {
                m_stale.insert(entry.first);
            }
            dropped = dropped || !m_builds.empty();
            m_builds.clear();
        } else {
            if (!step.removed.empty() || !step.inserted.empty()) {
                m_cache.clear(); // positions moved
            } else if (step.changedRows.size() == step.changed.size()) {
                for (std::size_t i = 0; i < step.changed.size(); ++i) {
                    m_cache.replace(step.changed[i], step.changedRows[i]);
                }
            } else {
                for (const qsizetype position : step.changed) {
                    m_cache.forget(position);
                }
            }
            // Rows go first: a key deleted and given to a new row in the same step comes back.
            auto followStep = [&step](SearchColumn& column, int field) {
                const auto at = static_cast<std::size_t>(field);
                for (const qint64 key : step.removedKeys) {
                    column.remove(key);
                }
                for (std::size_t i = 0; i < step.insertedKeys.size(); ++i) {
                    column.put(step.insertedKeys[i], step.insertedRows[i].at(at));
                }
                for (std::size_t i = 0; i < step.changedKeys.size(); ++i) {
                    column.put(step.changedKeys[i], step.changedRows[i].at(at));
                }
            };
            for (auto& [field, copy] : m_columns) {
                followStep(copy.column, field);
            }
            for (auto& [field, build] : m_builds) {
                followStep(build.column, field);
            }
        }
        m_steps.push_back(std::move(step));
    }
    remakeStale();
    if (dropped) {
        // A search waiting for a dropped copy asks for a new one, once the change is through.
        QMetaObject::invokeMethod(
            m_reports.get(),
            [this] {
                if (m_listener.searchReady) {
                    m_listener.searchReady();
                }
            },
            Qt::QueuedConnection);
    }
}

template <typename Work> auto DataSet::writing(Work work) -> decltype(work())
{
    // The copies being read from the file give way while the change is written: their reading
    // would hold the file against it. A server's readers hold nothing against writers.
    struct GivingWay
    {
        std::atomic<bool>& flag;
        explicit GivingWay(std::atomic<bool>& f, bool on) : flag(f) { flag = on; }
        ~GivingWay() { flag = false; }
        GivingWay(const GivingWay&) = delete;
        GivingWay& operator=(const GivingWay&) = delete;
    };
    const GivingWay way(*m_writing, !m_builds.empty() && m_source->serverName().isEmpty());
    return following(work);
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

Engine::RowSource::Saved DataSet::update(qsizetype position,
                                         const Engine::RowSource::Changes& changes,
                                         const Engine::RowSource::Changes& expected)
{
    awaitChange(-1);
    // A row held is saved at once while the rest of the keys come in, unless others' changes
    // must be taken in first.
    if (m_source->changeWaitsForKeys()) {
        finishKeys();
    }
    return writing([&] { return m_source->update(position, changes, expected); });
}

qsizetype DataSet::insert(const Engine::RowSource::Changes& values)
{
    awaitChange(-1);
    finishKeys();
    return writing([&] { return m_source->insert(values); });
}

Engine::RowSource::Applied DataSet::remove(const std::vector<qsizetype>& positions,
                                           const std::vector<Engine::RowSource::Changes>& read)
{
    awaitChange(-1);
    if (m_source->changeWaitsForKeys()) {
        finishKeys();
    }
    return writing([&] { return m_source->remove(positions, read); });
}

Engine::RowSource::Applied DataSet::apply(const std::vector<Engine::RowSource::Edit>& edits)
{
    awaitChange(-1);
    finishKeys();
    return writing([&] { return m_source->apply(edits); });
}

void DataSet::updateApart(qsizetype position, Engine::RowSource::Changes changes,
                          Engine::RowSource::Changes expected, Updated done)
{
    auto saved = std::make_shared<Engine::RowSource::Saved>();
    startChange(
        m_source->changeWaitsForKeys(),
        [position, changes = std::move(changes), expected = std::move(expected),
         saved](Engine::RowSource& source) { *saved = source.update(position, changes, expected); },
        [saved, done = std::move(done)](const std::optional<VelError::Error>& failure) {
            done(failure, *saved);
        });
}

void DataSet::insertApart(Engine::RowSource::Changes values, Inserted done)
{
    auto position = std::make_shared<qsizetype>(-1);
    const bool waits = m_source->insertWaitsForKeys(values);
    startChange(
        waits,
        [values = std::move(values), position](Engine::RowSource& source) {
            *position = source.insert(values);
        },
        [position, done = std::move(done)](const std::optional<VelError::Error>& failure) {
            done(failure, *position);
        });
}

void DataSet::startChange(bool needsEveryKey, std::function<void(Engine::RowSource&)> work,
                          std::function<void(const std::optional<VelError::Error>&)> done)
{
    awaitChange(-1); // one change at a time, in the order asked
    m_change = std::make_unique<Change>();
    m_change->needsEveryKey = needsEveryKey;
    m_change->work = std::move(work);
    m_change->done = std::move(done);
    if (!needsEveryKey || (keysComplete() && !m_keyJob && !m_keysRead)) {
        runChange();
    }
}

void DataSet::runChange()
{
    Change& change = *m_change;
    change.interrupt = m_source->interrupter();
    Engine::RowSource* source = m_source.get();
    change.job = std::make_unique<Platform::Job>(
        [source, work = change.work](Platform::JobControl&) { work(*source); });
    QObject::connect(change.job.get(), &Platform::Job::finished, m_reports.get(),
                     [this] { changeEnded(); });
    QObject::connect(change.job.get(), &Platform::Job::cancelAsked, m_reports.get(),
                     [this] { cancelChange(); });
    m_lentCount = m_source->count();
    m_blank.assign(static_cast<std::size_t>(m_source->fields().size()), QVariant());
    // Copies being read from the file give way while it is written (see writing()).
    *m_writing = m_source->serverName().isEmpty();
    change.job->start();
}

bool DataSet::awaitChange(int ms)
{
    if (!m_change) {
        return true;
    }
    if (!m_change->job) {
        if (ms >= 0) {
            return false;
        }
        finishKeys(); // the change begins once every key is in
        if (!m_change) {
            return true;
        }
    }
    if (ms < 0) {
        m_change->job->wait();
    } else if (!m_change->job->waitFor(ms)) {
        return false;
    }
    changeEnded();
    return true;
}

void DataSet::cancelChange()
{
    if (!m_change || m_change->cancelled) {
        return;
    }
    m_change->cancelled = true;
    if (!m_change->job) {
        // Still waiting for the keys: it never began.
        const std::unique_ptr<Change> change = std::move(m_change);
        change->done(
            VelError::Error(VelError::Number::Cancelled,
                            QCoreApplication::translate("DataSet", "The change was cancelled.")));
        return;
    }
    m_change->job->cancel();
    if (m_change->interrupt && !m_change->stopping) {
        m_change->stopping = std::make_unique<Platform::Job>(
            [interrupt = m_change->interrupt](Platform::JobControl&) { interrupt(); });
        m_change->stopping->start();
    }
}

Platform::Job* DataSet::changeJob() const
{
    return m_change ? m_change->job.get() : nullptr;
}

void DataSet::changeEnded()
{
    if (!m_change || !m_change->job) {
        return;
    }
    const std::unique_ptr<Change> change = std::move(m_change);
    change->job->wait();
    m_lentCount = -1;
    *m_writing = false;
    std::optional<VelError::Error> failure = change->job->failure();
    if (failure && change->cancelled) {
        // Stopped on the way: nothing was written.
        failure =
            VelError::Error(VelError::Number::Cancelled,
                            QCoreApplication::translate("DataSet", "The change was cancelled."));
    }
    follow();
    change->done(failure);
    takeUpAfterChange();
}

void DataSet::takeUpAfterChange()
{
    if (m_lentCount >= 0) {
        return; // the next change holds the source
    }
    bool keysWaiting = m_keysRead.has_value();
    {
        const QMutexLocker lock(&m_arrivals->lock);
        keysWaiting = keysWaiting || !m_arrivals->pieces.empty();
    }
    if (keysWaiting) {
        paceKeys();
    }
    for (const int field : std::exchange(m_builtMeanwhile, {})) {
        buildEnded(field);
    }
    if (std::exchange(m_searchMeanwhile, false) && m_listener.searchReady) {
        m_listener.searchReady();
    }
    if (m_reread && m_reread->has_value() && m_listener.othersRead) {
        m_listener.othersRead();
    }
}

void DataSet::refresh()
{
    if (m_lentCount >= 0) {
        return; // looked at again once the change has ended
    }
    finishKeys();
    if (m_reread && m_reread->has_value()) {
        Engine::KeyRuns keys = std::move(**m_reread);
        m_reread.reset();
        following([&] { m_source->takeKeysAgain(std::move(keys)); });
        return;
    }
    if (m_rereadJob) {
        return; // being read
    }
    Engine::RowSource::ReadKeys read = m_source->keysAgain();
    if (!read) {
        following([&] { m_source->refresh(); });
        return;
    }
    auto made = std::make_shared<std::optional<Engine::KeyRuns>>();
    m_rereadJob = std::make_unique<Platform::Job>([read, made](Platform::JobControl& control) {
        *made = read([&control] { control.checkCancelled(); });
    });
    m_reread = made;
    QObject::connect(m_rereadJob.get(), &Platform::Job::finished, m_reports.get(),
                     [this] { rereadEnded(); });
    m_rereadJob->start();
}

void DataSet::rereadEnded()
{
    const std::unique_ptr<Platform::Job> job = std::move(m_rereadJob);
    if (job->failure() || !m_reread->has_value()) {
        m_reread.reset();
        if (job->failure() && !job->wasCancelled() && m_listener.failed) {
            m_listener.failed(*job->failure());
        }
        return;
    }
    if (m_listener.othersRead) {
        m_listener.othersRead();
    }
}

void DataSet::remakeStale()
{
    // One at a time, on few threads, while no copy is being made for a search: the stale ones
    // answer meanwhile, and the window, its saves and others' writes go first.
    while (!m_stale.empty() && m_builds.empty()) {
        const int field = *m_stale.begin();
        m_stale.erase(m_stale.begin());
        if (m_columns.count(field) != 0) {
            startBuild(field, std::max(1, Parallel::threads() / remakeShare));
        }
    }
}

std::vector<Engine::RowSource::Delta> DataSet::takeDeltas()
{
    return std::exchange(m_steps, {});
}

std::size_t DataSet::searchBytes() const
{
    // A copy being written to a file counts as gone already: it soon is.
    std::size_t total = 0;
    for (const auto& entry : m_columns) {
        if (!entry.second.keeping) {
            total += entry.second.column.bytes();
        }
    }
    return total;
}

void DataSet::install(int field, SearchColumn column)
{
    if (auto held = m_columns.find(field); held != m_columns.end()) {
        letGo(std::move(held->second.column)); // the copy made before, replaced
    }
    m_columns[field] = Copy{std::move(column), ++m_clock};
    keepWithinBudget(field);
}

void DataSet::startBuild(int field, int threads)
{
    Build& build = m_builds[field];
    build.id = ++m_builtCount;
    build.inbox = std::make_shared<Inbox>();
    // The ranges are taken here, where the keys live; the rows are read apart. More ranges than
    // threads, taken in order, so that the first rows are read, and answer, first.
    build.ranges = m_source->scanParts(rangesPerThread * Parallel::threads());
    for (const auto& range : build.ranges) {
        build.readThrough.push_back(range.first - 1);
    }
    Engine::RowSource* source = m_source.get();
    QObject* reports = m_reports.get();
    build.job = std::make_unique<Platform::Job>([source, field, threads, ranges = build.ranges,
                                                 inbox = build.inbox, reports, id = build.id,
                                                 writing = m_writing,
                                                 this](Platform::JobControl& control) {
        SearchColumn::read(
            *source, field, ranges, threads, [&control] { control.checkCancelled(); },
            [&](std::size_t range, PrefixIndex::Run&& run, qint64 readThrough) {
                bool first = false;
                {
                    const QMutexLocker lock(&inbox->lock);
                    first = inbox->runs.empty();
                    inbox->runs.push_back({range, std::move(run), readThrough});
                }
                if (first) { // one call takes every run that came meanwhile
                    QMetaObject::invokeMethod(
                        reports, [this, field, id] { takeRuns(field, id); }, Qt::QueuedConnection);
                }
            },
            writing.get());
        giveBackMemory(); // what the reading needed on the way, here rather than on the GUI's
    });
    QObject::connect(build.job.get(), &Platform::Job::finished, m_reports.get(),
                     [this, field] { buildEnded(field); });
    build.job->start();
}

void DataSet::takeRuns(int field, quint64 id)
{
    auto it = m_builds.find(field);
    if (it == m_builds.end() || it->second.id != id) {
        return;
    }
    takeRuns(it->second);
    keepWithinBudget(field);
    if (m_listener.searchReady) {
        m_listener.searchReady(); // a search waiting may be answered now
    }
}

void DataSet::takeRuns(Build& build)
{
    std::vector<Inbox::Arrival> arrived;
    {
        const QMutexLocker lock(&build.inbox->lock);
        arrived.swap(build.inbox->runs);
    }
    for (Inbox::Arrival& arrival : arrived) {
        build.column.add(std::move(arrival.run), build.touched);
        qint64& through = build.readThrough[arrival.range];
        through = std::max(through, arrival.readThrough);
    }
}

std::optional<qsizetype> DataSet::searchBuilding(Build& build, const QString& text)
{
    takeRuns(build);
    // Whether every row below key has been read.
    auto readBelow = [&build](qint64 key) {
        for (std::size_t i = 0; i < build.ranges.size() && build.ranges[i].first < key; ++i) {
            if (build.readThrough[i] < std::min(key - 1, build.ranges[i].second)) {
                return false;
            }
        }
        return true;
    };
    for (;;) {
        const std::optional<qint64> key = build.column.findFirst(text);
        if (!key) {
            return readBelow(std::numeric_limits<qint64>::max()) ? std::optional<qsizetype>(-1)
                                                                 : std::nullopt;
        }
        if (!readBelow(*key)) {
            return std::nullopt; // a row before it may match
        }
        const qsizetype position = m_source->positionOf(*key);
        if (position >= 0) {
            return position;
        }
        if (!keysComplete() && (m_source->keysArriveAt() == 0 ||
                                *key > m_source->keyAt(m_source->keysArriveAt() - 1))) {
            return std::nullopt; // among the keys still being read
        }
        build.column.remove(*key); // a row this window does not hold
    }
}

void DataSet::buildEnded(int field)
{
    if (m_lentCount >= 0) {
        m_builtMeanwhile.push_back(field);
        return;
    }
    auto it = m_builds.find(field);
    if (it == m_builds.end()) {
        return;
    }
    Build build = std::move(it->second);
    m_builds.erase(it);
    if (build.job->failure() || build.job->wasCancelled()) {
        if (build.job->failure() && !build.job->wasCancelled() && m_listener.failed) {
            m_listener.failed(*build.job->failure());
        }
        // The runs sorted so far are freed apart: hundreds of MB on a large table.
        letGo(std::move(build.column));
        return;
    }
    // Rows changed while the copy was made are held as they are now already.
    takeRuns(build);
    install(field, std::move(build.column));
    remakeStale();
    if (m_listener.searchReady) {
        m_listener.searchReady();
    }
}

void DataSet::letGo(SearchColumn column)
{
    letGo(std::make_shared<const SearchColumn>(std::move(column)));
}

void DataSet::letGo(std::shared_ptr<const void> memory)
{
    if (!memory) {
        return;
    }
    auto job = std::make_unique<Platform::Job>(
        [memory = std::move(memory)](Platform::JobControl&) mutable {
            memory.reset();
            giveBackMemory();
        });
    Platform::Job* started = job.get();
    QObject::connect(started, &Platform::Job::finished, m_reports.get(), [this, started] {
        std::erase_if(m_letting, [started](const auto& held) { return held.get() == started; });
    });
    started->start();
    m_letting.push_back(std::move(job));
}

void DataSet::keepWithinBudget(int field)
{
    // Copies being made count too: room is made for them as their runs come in.
    auto held = [this] {
        std::size_t total = searchBytes();
        for (const auto& entry : m_builds) {
            total += entry.second.column.bytes();
        }
        return total;
    };
    while (held() > m_budget) {
        auto oldest = m_columns.end();
        for (auto it = m_columns.begin(); it != m_columns.end(); ++it) {
            if (it->first != field && !it->second.keeping && !it->second.column.inFile() &&
                (oldest == m_columns.end() || it->second.used < oldest->second.used)) {
                oldest = it;
            }
        }
        if (oldest == m_columns.end()) {
            return; // the one just made, or searched, always stays
        }
        if (!m_keepFolder.isEmpty()) {
            keepInFile(oldest->first);
        } else {
            letGo(std::move(oldest->second.column));
            m_columns.erase(oldest);
        }
    }
}

void DataSet::keepInFile(int field)
{
    Copy& copy = m_columns.at(field);
    copy.keeping = true;
    auto kept = std::make_shared<std::optional<PrefixIndex::Kept>>();
    auto job = std::make_unique<Platform::Job>([work = copy.column.keepInFile(m_keepFolder),
                                                kept](Platform::JobControl&) { *kept = work(); });
    QObject::connect(job.get(), &Platform::Job::finished, m_reports.get(), [this, field, kept] {
        const std::unique_ptr<Platform::Job> ended = std::move(m_keeping.at(field));
        m_keeping.erase(field);
        auto it = m_columns.find(field);
        if (it == m_columns.end() || !it->second.keeping) {
            letGo(std::shared_ptr<const void>(kept)); // dropped or made again meanwhile
            return;
        }
        it->second.keeping = false;
        if (!kept->has_value()) {
            // No room in the folder: dropped as before, and made again when next searched.
            letGo(std::move(it->second.column));
            m_columns.erase(it);
        } else {
            it->second.column.useFile(**kept);
        }
        // What the copy held in memory goes with the last of it, apart.
        letGo(std::shared_ptr<const void>(kept));
    });
    job->start();
    m_keeping[field] = std::move(job);
}

std::size_t DataSet::copiesInFiles() const
{
    return static_cast<std::size_t>(
        std::count_if(m_columns.begin(), m_columns.end(),
                      [](const auto& entry) { return entry.second.column.inFile(); }));
}

std::optional<qsizetype> DataSet::tryFindFirst(int field, const QString& text)
{
    if (m_lentCount >= 0) {
        m_searchMeanwhile = true; // answered once the change has ended
        return std::nullopt;
    }
    auto it = m_columns.find(field);
    if (it == m_columns.end()) {
        const bool small = keysComplete() && count() <= rowsMadeAtOnce;
        if (!small && m_source->readsApart()) {
            auto build = m_builds.find(field);
            if (build == m_builds.end()) {
                // Each copy being made needs several times its own memory: past two at once,
                // the one begun first stops, and is made again when next searched.
                while (m_builds.size() >= maxBuilds) {
                    const auto first = std::min_element(
                        m_builds.begin(), m_builds.end(),
                        [](const auto& a, const auto& b) { return a.second.id < b.second.id; });
                    if (m_columns.count(first->first) != 0) {
                        m_stale.insert(first->first); // its stale copy is made again later
                    }
                    m_builds.erase(first);
                }
                startBuild(field, Parallel::threads());
                return std::nullopt;
            }
            return searchBuilding(build->second, text);
        }
        install(field, SearchColumn::build(*m_source, field, Parallel::threads()));
        it = m_columns.find(field);
    }
    it->second.used = ++m_clock;
    SearchColumn& column = it->second.column;
    for (;;) {
        const std::optional<qint64> key = column.findFirst(text);
        if (!key) {
            return -1;
        }
        const qsizetype position = m_source->positionOf(*key);
        if (position >= 0 && it->second.stale) {
            const std::vector<Engine::RowSource::Row> rows = m_source->fetch(position, 1);
            if (rows.empty() ||
                !SearchColumn::matches(rows.front().at(static_cast<std::size_t>(field)), text)) {
                column.remove(*key); // changed since: it is put back as it is by the new copy
                continue;
            }
        }
        if (position >= 0) {
            return position;
        }
        if (!keysComplete() && (m_source->keysArriveAt() == 0 ||
                                *key > m_source->keyAt(m_source->keysArriveAt() - 1))) {
            return std::nullopt; // among the keys still being read
        }
        column.remove(*key); // a row this window does not hold
    }
}

qsizetype DataSet::findFirst(int field, const QString& text)
{
    awaitChange(-1);
    for (;;) {
        if (const std::optional<qsizetype> found = tryFindFirst(field, text)) {
            return *found;
        }
        // Waits for what is being read apart.
        if (auto it = m_builds.find(field); it != m_builds.end()) {
            it->second.job->wait();
            if (const std::optional<VelError::Error> failure = it->second.job->failure()) {
                m_builds.erase(it);
                throw *failure;
            }
            buildEnded(field);
        } else {
            finishKeys();
        }
    }
}

} // namespace ListSearch
