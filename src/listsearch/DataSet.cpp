#include "listsearch/DataSet.h"

#include "base/Parallel.h"
#include "platform/Job.h"

#include <QCoreApplication>
#include <QMutex>
#include <QObject>

#include <algorithm>

#include <type_traits>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
namespace ListSearch {

#endif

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
    static const bool once = [] { return mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1; }();
    Q_UNUSED(once);
#endif
}

// Up to this many rows a search copy is made at once: quicker than handing it to a job.
constexpr qsizetype rowsMadeAtOnce = 20000;
// Search copies made at the same time, at most.
constexpr std::size_t maxBuilds = 2;

} // namespace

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
      m_arrivals(std::make_shared<Arrivals>())
{
    keepLargeBlocksApart();
}

DataSet::~DataSet()
{
    // A change still running is stopped where it may be, then waited for by its job.
    if (m_change && m_change->job && m_change->interrupt) {
        m_change->interrupt();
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
    static const Engine::RowSource::Row blank;
    m_missed = true;
    return blank;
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
                    if (first) { // one call takes every piece that came meanwhile
                        QMetaObject::invokeMethod(
                            reports, [this] { takeKeys(); }, Qt::QueuedConnection);
                    }
                },
                [&control] { control.checkCancelled(); });
        });
    QObject::connect(m_keyJob.get(), &Platform::Job::finished, m_reports.get(),
                     [this] { keysEnded(); });
    m_keyJob->start();
}

void DataSet::takeKeys()
{
    if (m_lentCount >= 0) {
        return; // taken up once the change has ended
    }
    // One piece at a time, each in an event of its own, so that the window stays alive while
    // many come in.
    takePiece();
    bool left = false;
    {
        const QMutexLocker lock(&m_arrivals->lock);
        left = !m_arrivals->pieces.empty();
    }
    if (left) {
        QMetaObject::invokeMethod(
            m_reports.get(), [this] { takeKeys(); }, Qt::QueuedConnection);
    } else if (m_keysRead) {
        keysDone(m_keysRead->failure);
    }
}

bool DataSet::takePiece()
{
    Engine::KeyRuns more;
    {
        const QMutexLocker lock(&m_arrivals->lock);
        if (m_arrivals->pieces.empty()) {
            return false;
        }
        more = std::move(m_arrivals->pieces.front());
        m_arrivals->pieces.erase(m_arrivals->pieces.begin());
    }
    if (more.size() == 0) {
        return true;
    }
    const qsizetype first = count();
    auto add = [&] {
        m_source->appendKeys(more, false);
        m_cache.forget(first); // the last block held may have ended short
    };
    if (m_listener.rowsArriving) {
        m_listener.rowsArriving(first, more.size(), add);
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
    takeKeys(); // what is left comes in as before; the end is told after it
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
    while (takePiece()) {
    }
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
            } else {
                for (const qsizetype position : step.changed) {
                    m_cache.forget(position);
                }
            }
            // Rows go first: a key deleted and given to a new row in the same step comes back.
            for (auto& [field, copy] : m_columns) {
                const auto at = static_cast<std::size_t>(field);
                for (const qint64 key : step.removedKeys) {
                    copy.column.remove(key);
                }
                for (std::size_t i = 0; i < step.insertedKeys.size(); ++i) {
                    copy.column.put(step.insertedKeys[i], step.insertedRows[i].at(at));
                }
                for (std::size_t i = 0; i < step.changedKeys.size(); ++i) {
                    copy.column.put(step.changedKeys[i], step.changedRows[i].at(at));
                }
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
    return following([&] { return m_source->update(position, changes, expected); });
}

qsizetype DataSet::insert(const Engine::RowSource::Changes& values)
{
    awaitChange(-1);
    finishKeys();
    return following([&] { return m_source->insert(values); });
}

void DataSet::remove(const std::vector<qsizetype>& positions)
{
    awaitChange(-1);
    if (m_source->changeWaitsForKeys()) {
        finishKeys();
    }
    following([&] { m_source->remove(positions); });
}

Engine::RowSource::Applied DataSet::apply(const std::vector<Engine::RowSource::Edit>& edits)
{
    awaitChange(-1);
    finishKeys();
    return following([&] { return m_source->apply(edits); });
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
    startChange(
        true,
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
        QMetaObject::invokeMethod(
            m_reports.get(), [this] { takeKeys(); }, Qt::QueuedConnection);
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
    for (auto it = m_stale.begin(); it != m_stale.end() && m_builds.size() < maxBuilds;) {
        if (m_columns.count(*it) != 0 && m_builds.count(*it) == 0) {
            startBuild(*it);
        }
        it = m_stale.erase(it);
    }
}

std::vector<Engine::RowSource::Delta> DataSet::takeDeltas()
{
    return std::exchange(m_steps, {});
}

std::size_t DataSet::searchBytes() const
{
    std::size_t total = 0;
    for (const auto& entry : m_columns) {
        total += entry.second.column.bytes();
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

void DataSet::startBuild(int field)
{
    Build& build = m_builds[field];
    build.id = ++m_builtCount;
    build.made = std::make_shared<std::optional<SearchColumn>>();
    // The ranges are taken here, where the keys live; the rows are read apart.
    const auto ranges = m_source->scanParts(Parallel::threads());
    Engine::RowSource* source = m_source.get();
    QObject* reports = m_reports.get();
    build.job =
        std::make_unique<Platform::Job>([source, field, ranges, made = build.made, reports,
                                         id = build.id, this](Platform::JobControl& control) {
            const int threads = Parallel::threads();
            auto read = std::make_shared<const SearchColumn::Parts>(SearchColumn::read(
                *source, field, ranges, threads, [&control] { control.checkCancelled(); }));
            // A search waiting may be answered from these while they are sorted.
            QMetaObject::invokeMethod(
                reports,
                [this, field, id, read] {
                    auto it = m_builds.find(field);
                    if (it != m_builds.end() && it->second.id == id) {
                        it->second.read = read;
                        if (m_listener.searchReady) {
                            m_listener.searchReady();
                        }
                    }
                },
                Qt::QueuedConnection);
            *made = SearchColumn::sort(*read, threads, [&control] { control.checkCancelled(); });
            read.reset();
            giveBackMemory(); // what the sort needed on the way, here rather than on the GUI's time
        });
    QObject::connect(build.job.get(), &Platform::Job::finished, m_reports.get(),
                     [this, field] { buildEnded(field); });
    build.job->start();
}

std::optional<qsizetype> DataSet::searchRead(const Build& build, int field, const QString& text)
{
    // Rows changed since they were read are judged by what they hold now.
    auto heldNow = [&](qint64 key) {
        return keysComplete() || (count() > 0 && key <= m_source->keyAt(count() - 1));
    };
    std::optional<qint64> waitFrom;
    std::optional<qint64> found =
        SearchColumn::scanFirst(*build.read, text, Parallel::threads(), [&](qint64 key) {
            if (build.touched.count(key) != 0) {
                return SearchColumn::Candidate::Skip;
            }
            if (m_source->positionOf(key) >= 0) {
                return SearchColumn::Candidate::Take;
            }
            if (!heldNow(key)) {
                waitFrom = key;
                return SearchColumn::Candidate::Stop;
            }
            return SearchColumn::Candidate::Skip; // a row this window does not hold
        });
    for (const qint64 key : build.touched) {
        if ((found && key >= *found) || (waitFrom && key >= *waitFrom)) {
            break;
        }
        const qsizetype position = m_source->positionOf(key);
        const std::vector<Engine::RowSource::Row> rows =
            position < 0 ? std::vector<Engine::RowSource::Row>() : m_source->fetch(position, 1);
        if (!rows.empty() &&
            SearchColumn::matches(rows.front().at(static_cast<std::size_t>(field)), text)) {
            found = key;
            break;
        }
    }
    if (found) {
        return m_source->positionOf(*found);
    }
    if (waitFrom) {
        return std::nullopt;
    }
    return -1;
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
    if (build.job->failure() || !build.made->has_value()) {
        if (build.job->failure() && !build.job->wasCancelled() && m_listener.failed) {
            m_listener.failed(*build.job->failure());
        }
        return;
    }
    SearchColumn column = std::move(**build.made);
    build.made->reset();
    // Freeing the values read takes the GUI tens of ms on a large table: done apart.
    letGo(std::move(build.read));
    // Rows changed while the copy was made: it holds them as the file does now.
    for (const qint64 key : build.touched) {
        const qsizetype position = m_source->positionOf(key);
        const std::vector<Engine::RowSource::Row> rows =
            position < 0 ? std::vector<Engine::RowSource::Row>() : m_source->fetch(position, 1);
        if (rows.empty()) {
            column.remove(key);
        } else {
            column.put(key, rows.front().at(static_cast<std::size_t>(field)));
        }
    }
    install(field, std::move(column));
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
        [memory = std::move(memory)](Platform::JobControl&) mutable { memory.reset(); });
    Platform::Job* started = job.get();
    QObject::connect(started, &Platform::Job::finished, m_reports.get(), [this, started] {
        std::erase_if(m_letting, [started](const auto& held) { return held.get() == started; });
    });
    started->start();
    m_letting.push_back(std::move(job));
}

void DataSet::keepWithinBudget(int field)
{
    while (m_columns.size() > 1 && searchBytes() > m_budget) {
        auto oldest = m_columns.end();
        for (auto it = m_columns.begin(); it != m_columns.end(); ++it) {
            if (it->first != field &&
                (oldest == m_columns.end() || it->second.used < oldest->second.used)) {
                oldest = it;
            }
        }
        letGo(std::move(oldest->second.column));
        m_columns.erase(oldest);
    }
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
                startBuild(field);
                return std::nullopt;
            }
            return build->second.read ? searchRead(build->second, field, text) : std::nullopt;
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
        if (!keysComplete() && (count() == 0 || *key > m_source->keyAt(count() - 1))) {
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
