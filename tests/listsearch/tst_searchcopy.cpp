// The search copies against a plain reference: the sorted index after edits, deletes and new
// rows, on keys with gaps, beyond 32 bits, with non-ASCII and empty values; and the data set's
// copies under a memory budget that drops and remakes them; and keystrokes during a copy's build
// that start no thread of their own.
#include "base/WorkerPool.h"
#include "listsearch/DataSet.h"
#include "listsearch/PrefixIndex.h"
#include "listsearch/SearchColumn.h"

#include "platform/Job.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <utility>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

using ListSearch::DataSet;
using ListSearch::PrefixIndex;
using ListSearch::SearchColumn;

namespace {

std::atomic<int> threadsStarted{0};

} // namespace

// Every thread this program starts, Qt's and the standard library's alike, is counted on its way
// to the C library's own pthread_create.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = [] {
        Create found = nullptr;
        void* symbol = dlsym(RTLD_NEXT, "pthread_create");
        std::memcpy(&found, &symbol, sizeof found);
        return found;
    }();
    ++threadsStarted;
    return next(thread, attributes, start, argument);
}

namespace {

// Values as the copies hold them (already upper-cased), among them shared beginnings, empty
// values, letters beyond ASCII and a value longer than the others by far.
const std::vector<std::string> pool{
    "",
    "A",
    "AB",
    "ABC",
    "ABD",
    "B",
    "BR",
    "BROOK",
    "O'BRIEN",
    "STAR*LIGHT",
    "\xC3\x85NGSTR\xC3\x96M",
    "\xC3\x89" // NOLINT(bugprone-suspicious-missing-comma): one text, split to end the escape
    "COLE",
    "\xD0\x96\xD0\xA3\xD0\x9A",
    "STRASSE",
    "ZZYZX",
    std::string(300, 'X') + "\xC3\x89",
};

// Walks the rows in ascending key order, as std::map keeps them, so the first match is the one
// with the lowest key. An empty prefix matches every value and gives the first key held; an empty
// map gives nullopt.
std::optional<qint64> reference(const std::map<qint64, std::string>& rows, std::string_view prefix)
{
    for (const auto& [key, value] : rows) {
        if (std::string_view(value).starts_with(prefix)) {
            return key;
        }
    }
    return std::nullopt;
}

// Prefixes worth asking: every beginning of the pool's values, and some that match nothing.
std::vector<std::string> probes()
{
    // Near misses: "ABE" sorts just after "ABC" and "ABD", "ZZYZXX" is one letter longer than a
    // value, and the 302 X's are as long in bytes as the pool's last value but part from it at
    // byte 301.
    std::vector<std::string> all{"Q", "ABE", "\xC3\x85X", "ZZYZXX", std::string(302, 'X')};
    for (const std::string& value : pool) {
        // The cut is by bytes, not letters, so n = 1 on a value beginning with a two-byte letter
        // asks for half of that letter. Repeated prefixes stay in the list and only cost time.
        for (std::size_t n = 0; n <= std::min<std::size_t>(value.size(), 4); ++n) {
            all.push_back(value.substr(0, n));
        }
    }
    // The longest value whole, so that a comparison has to run far past the four bytes taken
    // above.
    all.push_back(pool.back());
    return all;
}

// A table held in memory: keys with gaps, one text field, read in as many parts as asked.
class MemoryTable : public Engine::RowSource
{
public:
    MemoryTable(std::vector<qint64> keys, QList<QVariant> values)
        : m_keys(std::move(keys)), m_values(std::move(values))
    {}
    const QStringList& fields() const override { return m_fields; }
    qsizetype count() const override { return static_cast<qsizetype>(m_keys.size()); }
    std::vector<Row> fetch(qsizetype first, qsizetype n) override
    {
        std::vector<Row> rows;
        for (qsizetype i = first; i < std::min(first + n, count()); ++i) {
            rows.push_back(rowAt(i));
        }
        return rows;
    }
    qint64 keyAt(qsizetype position) const override
    {
        return m_keys.at(static_cast<std::size_t>(position));
    }
    qsizetype positionOf(qint64 key) const override
    {
        const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
        return it != m_keys.end() && *it == key ? it - m_keys.begin() : -1;
    }
    std::vector<std::pair<qint64, qint64>> scanParts(int parts) const override
    {
        std::vector<std::pair<qint64, qint64>> ranges;
        for (qsizetype i = 0; i < parts; ++i) {
            const qsizetype first = count() * i / parts;
            const qsizetype last = count() * (i + 1) / parts - 1;
            if (last >= first) {
                ranges.emplace_back(keyAt(first), keyAt(last));
            }
        }
        return ranges;
    }
    void scanKeys(int, qint64 first, qint64 last, const Visit& visit) override
    {
        ++m_scans;
        ++m_reading;
        const struct Done
        {
            std::atomic<int>& reading;
            std::atomic<int>& leftEarly;
            ~Done()
            {
                --reading;
                leftEarly += std::uncaught_exceptions() > 0;
            }
        } done{m_reading, m_leftEarly};
        if (m_apart) {
            // Apart, as a file read on a connection of its own: the rows as they were when
            // the table was made (changes since are what the copy must take in itself).
            const auto from = std::lower_bound(m_readKeys.begin(), m_readKeys.end(), first);
            for (auto i = static_cast<std::size_t>(from - m_readKeys.begin());
                 i < m_readKeys.size() && m_readKeys[i] <= last; ++i) {
                if (m_readKeys[i] >= m_holdAt) {
                    m_hold.acquire();
                    m_hold.release();
                }
                if (m_slow && i % 64 == 0) {
                    QThread::msleep(1); // a large file, read slowly
                }
                const QByteArray bytes = m_readValues.at(static_cast<qsizetype>(i)).toUtf8();
                visit(m_readKeys[i], bytes.constData(), static_cast<int>(bytes.size()));
            }
            return;
        }
        for (qsizetype i = std::max<qsizetype>(positionOf(first), 0);
             i < count() && keyAt(i) <= last; ++i) {
            const QByteArray bytes = m_values.at(i).toString().toUtf8();
            visit(keyAt(i), m_values.at(i).isNull() ? nullptr : bytes.constData(),
                  static_cast<int>(bytes.size()));
        }
    }
    bool readsApart() const override { return m_apart; }
    // Read apart from now on, stopping at key until let go.
    void holdAt(qint64 key)
    {
        m_apart = true;
        m_holdAt = key;
        m_readKeys = m_keys;
        for (const QVariant& value : m_values) {
            m_readValues.append(value.toString());
        }
    }
    void letGo() { m_hold.release(); }
    // Read apart slowly; a change waits, as the engine's writer does, until no reading holds
    // the table (up to a while).
    void readSlowly()
    {
        holdAt(std::numeric_limits<qint64>::max());
        m_slow = true;
    }
    // Readings that ended early, stopped on the way.
    int leftEarly() const { return m_leftEarly; }
    // Readings begun, and readings going on now.
    int scans() const { return m_scans; }
    int reading() const { return m_reading; }
    bool updatable() const override { return true; }
    // Each change is one step, as the result set reports its own.
    Saved update(qsizetype position, const Changes& changes, const Changes&) override
    {
        QElapsedTimer waited;
        waited.start();
        while (m_slow && m_reading > 0 && waited.elapsed() < 5000) {
            QThread::msleep(1);
        }
        m_values[position] = changes.at(0);
        Delta step;
        step.changed.push_back(position);
        step.changedKeys.push_back(keyAt(position));
        step.changedRows.push_back(rowAt(position));
        m_steps.push_back(std::move(step));
        return {};
    }
    qsizetype insert(const Changes& values) override
    {
        m_keys.push_back(m_keys.empty() ? 1 : m_keys.back() + 3);
        m_values.append(values.count(0) != 0 ? values.at(0) : QVariant());
        Delta step;
        step.inserted.push_back(count() - 1);
        step.insertedKeys.push_back(m_keys.back());
        step.insertedRows.push_back(rowAt(count() - 1));
        m_steps.push_back(std::move(step));
        return count() - 1;
    }
    Applied remove(const std::vector<qsizetype>& positions, const std::vector<Changes>&) override
    {
        Delta step;
        for (const qsizetype position : positions) {
            step.removed.push_back(position);
            step.removedKeys.push_back(keyAt(position));
        }
        for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
            m_keys.erase(m_keys.begin() + *it);
            m_values.removeAt(*it);
        }
        m_steps.push_back(std::move(step));
        return {};
    }
    std::vector<Delta> takeDeltas() override { return std::exchange(m_steps, {}); }

private:
    Row rowAt(qsizetype i) const { return Row(2, m_values.at(i)); }

    // The second field repeats the first: two copies of the same values.
    QStringList m_fields{QStringLiteral("Value"), QStringLiteral("Same value")};
    std::atomic<int> m_scans{0};
    std::atomic<int> m_reading{0};
    bool m_apart = false;
    qint64 m_holdAt = std::numeric_limits<qint64>::max();
    QSemaphore m_hold;
    bool m_slow = false;
    std::atomic<int> m_leftEarly{0};
    std::vector<qint64> m_readKeys;
    QStringList m_readValues;
    std::vector<qint64> m_keys;
    QList<QVariant> m_values;
    std::vector<Delta> m_steps;
};

} // namespace

class TestSearchCopy : public QObject
{
    Q_OBJECT

private slots:
    void indexAgainstReference_data();
    void indexAgainstReference();
    void emptyIndex();
    void runsAnswerWhileTheCopyIsMade();
    void dataSetAgainstReference_data();
    void dataSetAgainstReference();
    void keystrokesDuringABuildStartNoThread();
    void readingGivesWayToAChange();
    void copyBeingMadeGivesWayToASave_data();
    void copyBeingMadeGivesWayToASave();
    void copiesPastTheBudget_data();
    void copiesPastTheBudget();
};

void TestSearchCopy::indexAgainstReference_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("distinct"); // values drawn from the first this many of the pool
    QTest::addColumn<qint64>("firstKey");
    QTest::addColumn<qint64>("keyStep");
    QTest::addColumn<int>("parts");
    QTest::addColumn<bool>("inFile"); // the sorted values kept in a file after the build
    QTest::newRow("every value, dense keys, one part")
        << 2000 << 16 << qint64(1) << qint64(1) << 1 << false;
    QTest::newRow("few values, many equal, seven parts")
        << 3000 << 3 << qint64(1) << qint64(1) << 7 << false;
    QTest::newRow("keys with gaps, some below zero")
        << 2000 << 16 << qint64(-500) << qint64(4) << 4 << false;
    QTest::newRow("sparse keys") << 1500 << 16 << qint64(1) << (qint64(1) << 22) << 3 << false;
    QTest::newRow("keys beyond 32 bits")
        << 1500 << 16 << qint64(1) << (qint64(1) << 34) << 5 << false;
    QTest::newRow("one row") << 1 << 16 << qint64(42) << qint64(1) << 1 << false;
    // Keys too far apart for two bytes each in one run: cut into several per part.
    QTest::newRow("several runs per part") << 30000 << 16 << qint64(7) << qint64(5) << 2 << false;
    QTest::newRow("several runs, kept in a file")
        << 30000 << 16 << qint64(7) << qint64(5) << 2 << true;
    QTest::newRow("keys beyond 32 bits, kept in a file")
        << 1500 << 16 << qint64(1) << (qint64(1) << 34) << 5 << true;
}

void TestSearchCopy::indexAgainstReference()
{
    QFETCH(int, rows);
    QFETCH(int, distinct);
    QFETCH(qint64, firstKey);
    QFETCH(qint64, keyStep);
    QFETCH(int, parts);
    QFETCH(bool, inFile);
    std::mt19937 random(static_cast<unsigned>(rows + parts));
    auto anyValue = [&] { return pool[random() % static_cast<unsigned>(distinct)]; };

    // Rows with random gaps of up to keyStep, nulls left out.
    std::uniform_int_distribution<qint64> gap(1, keyStep);
    std::map<qint64, std::string> held;
    std::vector<PrefixIndex::Part> built(static_cast<std::size_t>(parts));
    qint64 key = firstKey;
    for (int i = 0; i < rows; ++i) {
        key += gap(random);
        if (random() % 7 == 0) {
            continue; // a null
        }
        const std::string value = anyValue();
        held[key] = value;
        built[static_cast<std::size_t>(i * parts / rows)].add(key, value);
    }
    PrefixIndex index = PrefixIndex::build(std::move(built), 3);
    const std::vector<std::string> asked = probes();
    auto check = [&] {
        for (const std::string& prefix : asked) {
            QCOMPARE(index.findFirst(prefix), reference(held, prefix));
        }
    };
    check();
    if (QTest::currentTestFailed()) {
        return;
    }
    if (inFile) {
        const QTemporaryDir folder;
        const std::size_t before = index.bytes();
        index.useFile(index.keepInFile(folder.path())());
        QVERIFY(index.inFile());
        QVERIFY(index.bytes() < before / 2);
        QVERIFY(QDir(folder.path()).isEmpty()); // nothing left behind, even after a crash
        check();
    }
    for (int round = 0; round < 60; ++round) {
        for (int n = 0; n < 25 && !held.empty(); ++n) {
            auto it = held.begin();
            std::advance(it, static_cast<long>(random() % held.size()));
            switch (random() % 4) {
            case 0: // deleted
                index.remove(it->first);
                held.erase(it);
                break;
            case 1: // emptied
                index.put(it->first, std::nullopt);
                held.erase(it);
                break;
            case 2: { // changed
                it->second = anyValue();
                index.put(it->first, it->second);
                break;
            }
            default: { // a new row, after the others or in a gap
                const qint64 fresh =
                    random() % 2 == 0 ? held.rbegin()->first + 1 + random() % 5 : it->first + 1;
                if (held.count(fresh) == 0) {
                    held[fresh] = anyValue();
                    index.put(fresh, held[fresh]);
                }
            }
            }
        }
        check();
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    // Every row gone: nothing is found, and new rows are found again.
    for (const auto& [gone, value] : held) {
        index.remove(gone);
    }
    held.clear();
    check();
    index.put(7, std::string("ABC"));
    held[7] = "ABC";
    check();
}

void TestSearchCopy::emptyIndex()
{
    PrefixIndex index = PrefixIndex::build({}, 4);
    QCOMPARE(index.findFirst(""), std::nullopt);
    // The higher key goes in first, so the order of the puts cannot stand in for key order: the
    // empty prefix matches both rows and must give 2.
    index.put(3, std::string("B"));
    index.put(2, std::string(""));
    QCOMPARE(index.findFirst(""), std::optional<qint64>(2));
    QCOMPARE(index.findFirst("B"), std::optional<qint64>(3));
    index.remove(3);
    QCOMPARE(index.findFirst("B"), std::nullopt);
}

void TestSearchCopy::runsAnswerWhileTheCopyIsMade()
{
    // The reader stops at a key until let go, so the copy is half made: a row found is answered
    // only when every row before it is read; nothing found is told only at the end. Rows changed
    // meanwhile are found as they are now, even where the reader saw them as they were.
    std::vector<qint64> keys;
    QList<QVariant> values;
    for (qint64 key = 1; key <= 60000; ++key) {
        keys.push_back(key * 2);
        values.append(QStringLiteral("value %1").arg(key * 2));
    }
    values[50] = QStringLiteral("apple");     // key 102
    values[59000] = QStringLiteral("zebra");  // key 118002
    values[40000] = QStringLiteral("walnut"); // key 80002, beyond the stop
    const qint64 stop = 70000;
    auto table = std::make_unique<MemoryTable>(keys, values);
    table->holdAt(stop);
    MemoryTable& held = *table;
    DataSet data(std::move(table));
    QList<QVariant> plain = values;
    auto expected = [&](const QString& text) -> qsizetype {
        for (qsizetype i = 0; i < plain.size(); ++i) {
            if (SearchColumn::matches(plain.at(i), text)) {
                return i;
            }
        }
        return -1;
    };
    // Asks until the answer comes (or stays away for a while).
    auto ask = [&](const QString& text, int waitMs) {
        QElapsedTimer clock;
        clock.start();
        std::optional<qsizetype> answer = data.tryFindFirst(0, text);
        while (!answer && clock.elapsed() < waitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            answer = data.tryFindFirst(0, text);
        }
        return answer;
    };
    QCOMPARE(data.tryFindFirst(0, QStringLiteral("app")), std::nullopt); // the copy is begun
    QCOMPARE(ask(QStringLiteral("app"), 10000), std::optional<qsizetype>(50));
    QVERIFY(data.building(0));
    QCOMPARE(ask(QStringLiteral("zeb"), 300), std::nullopt);
    QCOMPARE(ask(QStringLiteral("qqq"), 300), std::nullopt);
    // Changed while the copy is made: before the stop, and after it where the reader has the
    // old values already.
    data.update(60, {{0, QStringLiteral("Apricot")}});
    plain[60] = QStringLiteral("Apricot");
    data.update(40000, {{0, QStringLiteral("almond")}});
    plain[40000] = QStringLiteral("almond");
    data.remove({50});
    plain.removeAt(50);
    QCOMPARE(ask(QStringLiteral("ap"), 10000), std::optional<qsizetype>(59));
    QCOMPARE(ask(QStringLiteral("al"), 300), std::nullopt); // rows before it are not all read
    held.letGo();
    for (const QString& text :
         {QStringLiteral("al"), QStringLiteral("walnut"), QStringLiteral("zeb"),
          QStringLiteral("qqq"), QStringLiteral("value 8000"), QStringLiteral("app")}) {
        QCOMPARE(ask(text, 10000), std::optional<qsizetype>(expected(text)));
    }
    QTRY_VERIFY(!data.building(0));
    QVERIFY(data.hasSearchColumn(0));
    QCOMPARE(data.findFirst(0, QStringLiteral("al")), expected(QStringLiteral("al")));
    QCOMPARE(data.findFirst(0, QStringLiteral("walnut")), -1);
}

void TestSearchCopy::dataSetAgainstReference_data()
{
    QTest::addColumn<std::size_t>("budget");
    QTest::newRow("every copy kept") << std::numeric_limits<std::size_t>::max();
    QTest::newRow("a budget no copy fits: each search remakes") << std::size_t(1);
}

void TestSearchCopy::dataSetAgainstReference()
{
    // Positions move as rows come and go; a copy dropped from the budget and made again must
    // see the rows as they are now.
    QFETCH(std::size_t, budget);
    std::mt19937 random(5);
    const QList<QVariant> values{QVariant(),
                                 QStringLiteral("abc"),
                                 QStringLiteral("Ab"),
                                 QStringLiteral("\u00E5ngstr\u00F6m"),
                                 QString(""),
                                 QStringLiteral("brook"),
                                 QStringLiteral("O'Brien")};
    std::vector<qint64> keys;
    QList<QVariant> column;
    for (qint64 key = 10; key < 2010; key += 1 + random() % 3) {
        keys.push_back(key);
        column.append(values.at(random() % values.size()));
    }
    // The plain list mirrors the table by position, and every change below is made to both. The
    // table holds its own list, so editing one leaves the other alone.
    QList<QVariant> plain = column;
    DataSet data(std::make_unique<MemoryTable>(keys, column));
    data.setSearchBudget(budget);
    const QStringList asked{QString(), "a", "AB", "\u00C5", "B", "o'", "zzz"};
    // Gives a position, not a key, because that is what DataSet::findFirst() answers; -1 means no
    // match.
    auto expected = [&](const QString& text) -> qsizetype {
        for (qsizetype i = 0; i < plain.size(); ++i) {
            if (SearchColumn::matches(plain.at(i), text)) {
                return i;
            }
        }
        return -1;
    };
    for (int round = 0; round < 80; ++round) {
        const QVariant value = values.at(random() % values.size());
        switch (random() % 3) {
        case 0: {
            const auto at = static_cast<qsizetype>(random() % plain.size());
            data.update(at, {{0, value}});
            plain[at] = value;
            break;
        }
        case 1:
            data.insert({{0, value}});
            plain.append(value);
            break;
        default: {
            // A contiguous stretch and a scattered row.
            const auto at = static_cast<qsizetype>(random() % (plain.size() - 40));
            std::vector<qsizetype> gone;
            const auto length = static_cast<qsizetype>(1 + random() % 30);
            for (qsizetype i = at; i < at + length; ++i) {
                gone.push_back(i);
            }
            gone.push_back(at + 35);
            data.remove(gone);
            for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
                plain.removeAt(*it);
            }
        }
        }
        for (const QString& text : asked) {
            // Asked after every single change, so a copy that missed one step shows up before
            // later steps can hide it.
            QCOMPARE(data.findFirst(0, text), expected(text));
        }
    }
    // Holds for both budgets: even when one byte is allowed, something must still be held after
    // the last search.
    QVERIFY(data.searchBytes() > 0);
}

void TestSearchCopy::keystrokesDuringABuildStartNoThread()
{
    std::vector<qint64> keys;
    QList<QVariant> values;
    for (qint64 key = 1; key <= 40000; ++key) {
        keys.push_back(key);
        values.append(QStringLiteral("value %1").arg(key * 7919 % 40000));
    }
    MemoryTable table(keys, values);
    const SearchColumn column = SearchColumn::build(table, 0, 4);
    // Once the worker pool has all its threads, which it keeps, a keystroke starts none.
    QThreadPool& pool = WorkerPool::pool();
    QSemaphore arrived;
    QSemaphore leave;
    for (int i = 0; i < pool.maxThreadCount(); ++i) {
        pool.start([&] {
            arrived.release();
            leave.acquire();
        });
    }
    arrived.acquire(pool.maxThreadCount());
    leave.release(pool.maxThreadCount());
    const int before = threadsStarted;
    // A copy is made over and over in a job, as a build of a large column would take long.
    std::atomic<bool> stop = false;
    Platform::Job build([&](Platform::JobControl&) {
        while (!stop) {
            SearchColumn::build(table, 0, 4);
        }
    });
    build.start();
    auto type = [&](int keystrokes) {
        for (int i = 0; i < keystrokes; ++i) {
            QVERIFY(column.findFirst(QStringLiteral("VALUE 3999%1").arg(i % 10)).has_value());
            QThread::msleep(2); // typed, not pasted
        }
    };
    type(100);
    const int started = threadsStarted - before;
    stop = true;
    build.wait();
    QCOMPARE(started, 0);
}

void TestSearchCopy::readingGivesWayToAChange()
{
    // While a change is being written the readers let go of the source, and go on where they
    // were once it is written: the copy holds every row once.
    std::vector<qint64> keys;
    QList<QVariant> values;
    for (qint64 key = 1; key <= 40000; ++key) {
        keys.push_back(3 * key);
        values.append(QStringLiteral("value %1").arg(key * 7919 % 40000));
    }
    MemoryTable table(keys, values);
    const auto ranges = table.scanParts(4);
    std::atomic<bool> writing = true;
    SearchColumn column;
    std::mutex lock;
    Platform::Job read([&](Platform::JobControl&) {
        SearchColumn::read(
            table, 0, ranges, 4, [] {},
            [&](std::size_t, PrefixIndex::Run&& run, qint64) {
                const std::lock_guard<std::mutex> guard(lock);
                column.add(std::move(run));
            },
            &writing);
    });
    read.start();
    QTRY_VERIFY(table.scans() >= static_cast<int>(ranges.size()));
    QTest::qWait(30);
    QCOMPARE(table.reading(), 0); // nobody holds the source while the change is written
    writing = false;
    read.wait();
    QVERIFY(!read.failure());
    QVERIFY(table.scans() > static_cast<int>(ranges.size())); // each went on where it was
    for (const QString& text : {QStringLiteral("VALUE 1"), QStringLiteral("VALUE 39999"),
                                QStringLiteral("VALUE 2"), QStringLiteral("X")}) {
        std::optional<qint64> expected;
        for (qsizetype i = 0; i < values.size() && !expected; ++i) {
            if (SearchColumn::matches(values.at(i), text)) {
                expected = keys[static_cast<std::size_t>(i)];
            }
        }
        QCOMPARE(column.findFirst(text), expected);
    }
}

void TestSearchCopy::copyBeingMadeGivesWayToASave_data()
{
    QTest::addColumn<bool>("apart");
    QTest::newRow("saved here") << false;
    QTest::newRow("saved on a job") << true;
}

void TestSearchCopy::copyBeingMadeGivesWayToASave()
{
    QFETCH(bool, apart);
    // A save while a copy is read from the table: the readings let go of it for the save, and
    // the copy made holds the row as saved.
    std::vector<qint64> keys;
    QList<QVariant> values;
    for (qint64 key = 1; key <= 60000; ++key) {
        keys.push_back(key);
        values.append(QStringLiteral("value %1").arg(key));
    }
    auto table = std::make_unique<MemoryTable>(keys, values);
    table->readSlowly();
    MemoryTable& slow = *table;
    DataSet data(std::move(table));
    QCOMPARE(data.tryFindFirst(0, QStringLiteral("saved")), std::nullopt);
    QTRY_VERIFY(slow.reading() > 0);
    if (apart) {
        bool saved = false;
        data.updateApart(59000, {{0, QStringLiteral("Saved here")}}, {},
                         [&](const std::optional<VelError::Error>& failure,
                             const Engine::RowSource::Saved&) { saved = !failure; });
        QVERIFY(data.awaitChange(-1));
        QVERIFY(saved);
    } else {
        data.update(59000, {{0, QStringLiteral("Saved here")}});
    }
    QVERIFY(slow.leftEarly() > 0);
    QVERIFY(data.building(0));
    QCOMPARE(data.findFirst(0, QStringLiteral("saved")), 59000);
    QCOMPARE(data.findFirst(0, QStringLiteral("value 59001")), -1);
    QCOMPARE(data.findFirst(0, QStringLiteral("value 5900")), 5899);
}

void TestSearchCopy::copiesPastTheBudget_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("kept in a file of the folder") << true;
    QTest::newRow("a folder that cannot be made: dropped, made again") << false;
}

void TestSearchCopy::copiesPastTheBudget()
{
    // Past the budget the copy searched least recently answers from a file, through edits,
    // deletes and new rows; where no file can be written it is dropped and made again.
    QFETCH(bool, writable);
    const QTemporaryDir temporary;
    QFile blocker(temporary.filePath(QStringLiteral("taken")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    const QString folder = writable ? temporary.filePath(QStringLiteral("search"))
                                    : blocker.fileName() + QStringLiteral("/search");
    std::vector<qint64> keys;
    QList<QVariant> plain;
    const QStringList pool{"abc", "Ab", "\u00E5ngstr\u00F6m", "", "brook", "O'Brien"};
    for (qint64 key = 10; key < 3010; ++key) {
        keys.push_back(key * 2);
        plain.append(key % 9 == 0 ? QVariant() : QVariant(pool.at(key % pool.size())));
    }
    DataSet data(std::make_unique<MemoryTable>(keys, plain));
    data.setSearchBudget(1, folder);
    auto expected = [&](const QString& text) -> qsizetype {
        for (qsizetype i = 0; i < plain.size(); ++i) {
            if (SearchColumn::matches(plain.at(i), text)) {
                return i;
            }
        }
        return -1;
    };
    auto check = [&] {
        for (int field : {0, 1}) {
            for (const QString& text :
                 {QString(), QStringLiteral("a"), QStringLiteral("AB"), QStringLiteral("\u00C5"),
                  QStringLiteral("o'"), QStringLiteral("zzz")}) {
                QCOMPARE(data.findFirst(field, text), expected(text));
            }
        }
    };
    QCOMPARE(data.findFirst(0, QStringLiteral("a")), expected(QStringLiteral("a")));
    QCOMPARE(data.findFirst(1, QStringLiteral("a")), expected(QStringLiteral("a")));
    QTRY_VERIFY(!data.busy());
    QCOMPARE(data.copiesInFiles(), std::size_t(writable ? 1 : 0));
    QCOMPARE(data.hasSearchColumn(0), writable);
    if (writable) {
        QVERIFY(QDir(folder).isEmpty()); // the file has no name left to leave behind
    }
    data.update(5, {{0, QStringLiteral("Zebra")}, {1, QStringLiteral("Zebra")}});
    plain[5] = QStringLiteral("Zebra");
    data.remove({0, 1, 2});
    plain.erase(plain.begin(), plain.begin() + 3);
    data.insert({{0, QStringLiteral("abacus")}, {1, QStringLiteral("abacus")}});
    plain.append(QStringLiteral("abacus"));
    check();
    QCOMPARE(data.findFirst(0, QStringLiteral("zeb")), 2);
}

QTEST_GUILESS_MAIN(TestSearchCopy)
#include "tst_searchcopy.moc"
