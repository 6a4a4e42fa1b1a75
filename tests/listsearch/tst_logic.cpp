// The widget-free parts of the list-search window: the key runs of a result set, the search
// column and its criterion, the row cache and the layout arithmetic.
#include "engine/rows/KeyDelta.h"
#include "engine/rows/KeyRuns.h"
#include "engine/rows/ResultSet.h"
#include "listsearch/EditHistory.h"
#include "listsearch/Layout.h"
#include "listsearch/RowCache.h"
#include "listsearch/SearchColumn.h"

#include <QTest>

#include <map>
#include <random>

namespace {

// A row source held in memory, one text field, counting what it is asked for.
class MemorySource : public Engine::RowSource
{
public:
    // The key of a row is its position in the list, so the first key is 0 and there are no gaps at
    // the start. Tests rely on this to compare keys found by a search with list indexes.
    explicit MemorySource(QList<QVariant> values) : m_values(std::move(values)) {}
    const QStringList& fields() const override { return m_fields; }
    qsizetype count() const override { return m_values.size(); }
    // Clamps the end of the range to the row count: asked for 100 rows from 950 of 1000, it
    // returns 50, and a start at or past the end gives an empty vector.
    std::vector<Row> fetch(qsizetype first, qsizetype n) override
    {
        // Counts every call, whatever number of rows it returns, so a test can tell a cached row
        // from one read again.
        ++fetchCalls;
        std::vector<Row> rows;
        for (qsizetype i = first; i < std::min(first + n, count()); ++i) {
            rows.push_back({m_values.at(i)});
        }
        return rows;
    }
    // Both ends of the key range are inclusive, and parts outside the list are skipped. The field
    // argument is ignored, as there is only one field.
    void scanKeys(int, qint64 first, qint64 last, const Visit& visit) override
    {
        for (qint64 key = std::max<qint64>(first, 0); key <= last && key < count(); ++key) {
            const QVariant& value = m_values.at(key);
            // The bytes live for one turn of the loop, so a visitor may use the pointer only
            // during its call.
            const QByteArray bytes = value.toString().toUtf8();
            // Null and empty values both have size 0; only the pointer tells them apart.
            // constData() of an empty QByteArray still points at a terminator, so nullptr stands
            // for null alone.
            visit(key, value.isNull() ? nullptr : bytes.constData(),
                  static_cast<int>(bytes.size()));
        }
    }
    // The source is read-only: the changing methods below are stubs that satisfy the interface and
    // leave the list as it is.
    bool updatable() const override { return false; }
    Saved update(qsizetype, const Changes&, const Changes&) override { return {}; }
    qsizetype insert(const Changes&) override { return -1; }
    Applied remove(const std::vector<qsizetype>&, const std::vector<Changes>&) override
    {
        return {};
    }
    std::vector<Delta> takeDeltas() override { return {}; }

    int fetchCalls = 0;

private:
    QStringList m_fields{QStringLiteral("Value")};
    QList<QVariant> m_values;
};

// The plain answer that the search column is held to: a linear pass in list order that returns the
// first matching index, or -1 when nothing matches.
qsizetype bruteFirst(const QList<QVariant>& values, const QString& text)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (ListSearch::SearchColumn::matches(values.at(i), text)) {
            return i;
        }
    }
    return -1;
}

// The order matters: the expected numbers in criterion_data() are indexes into this list.
// Inserting an entry in the middle shifts them, while one added at the end leaves them valid
// unless a search that expects -1 would match it.
const QList<QVariant> awkward{
    QVariant(),
    QStringLiteral("plain"),
    QStringLiteral("O'Brien & Daughters"),
    QStringLiteral("Star*Light"),
    QStringLiteral("What? Gifts"),
    QStringLiteral("#1 Plumbing"),
    QStringLiteral("[Bracket] Joinery"),
    QStringLiteral("100% Pure"),
    QStringLiteral("Under_Score"),
    QStringLiteral("\u00C5ngstr\u00F6m Optik"),
    QStringLiteral("\u00E9picerie Fine"),
    QStringLiteral("\u03C3\u03BF\u03C6\u03AF\u03B1 Ceramics"),
    QStringLiteral("\u0436\u0443\u043A Electronics"),
    QStringLiteral("stra\u00DFe"),
    QString(QLatin1String("")),
    QStringLiteral("b lower"),
    QStringLiteral("Brook"),
    QString(300, QLatin1Char('x')) + QStringLiteral("\u00E9"), // longer than a short entry holds
    QStringLiteral("Cafe\u0301 Decomposed"),                   // e and a combining acute
    QStringLiteral("\u00D1and\u00FA Composed"),
};

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data fills the table of
// rows for the slot of the same name. The Q_OBJECT class sits in a .cpp file, which is why the
// .moc file is included at the end.
class TestLogic : public QObject
{
    Q_OBJECT

private slots:
    void keyRuns();
    void keyRunsAgainstPlainList_data();
    void keyRunsAgainstPlainList();
    void criterion_data();
    void criterion();
    void searchColumnFollowsChanges();
    void stepMapsPositions();
    void historyFollowsARowAddedBackUnderANewKey();
    void rowCacheFetchesBlocks();
    void layout_data();
    void layout();
    void layoutRefuses_data();
    void layoutRefuses();
    void constraintText_data();
    void constraintText();
};

void TestLogic::keyRuns()
{
    Engine::KeyRuns keys;
    // Seven keys in three runs: 1-4, 10-11 and 20. Position 4 is therefore key 10, the first of
    // the second run.
    for (qint64 key : {1, 2, 3, 4, 10, 11, 20}) {
        keys.append(key);
    }
    QCOMPARE(keys.size(), 7);
    QCOMPARE(keys.runCount(), 3);
    QCOMPARE(keys.keyAt(0), 1);
    QCOMPARE(keys.keyAt(4), 10);
    QCOMPARE(keys.keyAt(6), 20);
    QCOMPARE(keys.positionOf(11), 5);
    // An absent key has no position, but it has a lower bound: the position of the next greater
    // key. For 5 that is 4, where 10 stands; for 99, beyond all keys, it is the size.
    QCOMPARE(keys.positionOf(5), -1);
    QCOMPARE(keys.lowerBound(5), 4);
    QCOMPARE(keys.lowerBound(99), 7);

    // The arguments are positions, not keys, and all count from before the removal: 0, 2 and 5 are
    // keys 1, 3 and 11.
    keys.remove({0, 2, 5}); // 2 4 10 20
    QCOMPARE(keys.size(), 4);
    QCOMPARE(keys.keyAt(0), 2);
    QCOMPARE(keys.keyAt(1), 4);
    QCOMPARE(keys.keyAt(3), 20);
    QCOMPARE(keys.insert(3), 1); // 2 3 4 10 20: the runs merge again
    QCOMPARE(keys.runCount(), 3);
    // 21 continues the run of 20, so the size grows but the run count does not.
    QCOMPARE(keys.insert(21), 5);
    QCOMPARE(keys.runCount(), 3);
    // 0 does not touch 2, so it goes in front of the first run and becomes position 0.
    QCOMPARE(keys.insert(0), 0);
    QCOMPARE(keys.keyAt(0), 0);
    // A key may be held only once; inserting one already there throws.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, keys.insert(10));
}

void TestLogic::keyRunsAgainstPlainList_data()
{
    // Keys here stay within 0 to 2599, which allows 1300 separate runs at most, so 4096 keeps them
    // in one chunk. A value of 3 forces the work across chunk borders.
    QTest::addColumn<int>("runsPerChunk");
    QTest::newRow("one chunk") << 4096;
    QTest::newRow("many chunks") << 3;
}

void TestLogic::keyRunsAgainstPlainList()
{
    // Random deletes and inserts, checked against a plain sorted list; so is the step that
    // the keys read again before and after each round make.
    QFETCH(int, runsPerChunk);
    // A fixed seed makes each run of the test repeat the same sequence, so a failing round can be
    // reproduced.
    std::mt19937 random(7);
    Engine::KeyRuns keys(runsPerChunk);
    std::vector<qint64> plain;
    for (qint64 key = 1; key <= 2000; ++key) {
        keys.append(key);
        plain.push_back(key);
    }
    for (int round = 0; round < 40; ++round) {
        // Both forms are copied before the round changes them; the step at the end of the round is
        // worked out from these copies.
        const Engine::KeyRuns before = keys;
        const std::vector<qint64> plainBefore = plain;
        std::vector<qsizetype> gone;
        const auto count = static_cast<qsizetype>(plain.size());
        if (round % 3 == 2) {
            // A stretch of consecutive positions, as a block of selected rows: whole runs go,
            // in the middle or up to the end.
            const qsizetype first = static_cast<qsizetype>(random() % static_cast<quint64>(count));
            // Even rounds cut through to the last position, odd ones remove at most 121 rows, from
            // first to first + 120.
            const qsizetype last = round % 2 == 0 ? count - 1 : std::min(count - 1, first + 120);
            for (qsizetype p = first; p <= last; ++p) {
                gone.push_back(p);
            }
        } else {
            for (qsizetype p = 0; p < count; ++p) {
                if (random() % 9 == 0) {
                    gone.push_back(p);
                }
            }
        }
        keys.remove(gone);
        // Positions in gone are ascending and count from before the removal. Erasing from the back
        // keeps the smaller ones valid; from the front, each erase would shift the rest.
        for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
            plain.erase(plain.begin() + *it);
        }
        QCOMPARE(keys.size(), static_cast<qsizetype>(plain.size()));
        if (!plain.empty()) {
            QCOMPARE(keys.keyAt(keys.size() - 1), plain.back());
        }
        std::vector<qint64> batch;
        for (int i = 0; i < 30; ++i) {
            // The range 0 to 2599 is wider than the initial 1 to 2000, so keys also arrive before
            // the first and after the last one.
            const qint64 key = static_cast<qint64>(random() % 2600);
            // Keys already held are skipped, because inserting a duplicate throws.
            if (!std::binary_search(plain.begin(), plain.end(), key)) {
                const auto where = std::lower_bound(plain.begin(), plain.end(), key);
                if (round % 2 == 0) {
                    QCOMPARE(keys.insert(key), where - plain.begin());
                } else {
                    batch.push_back(key); // the others in one pass
                }
                // The plain list takes the key at once, even when it only waits in the batch. A
                // repeat of the same random key is then found above, and the batch holds no
                // duplicates.
                plain.insert(where, key);
            }
        }
        // The batch was gathered in random order and is sorted before it is passed on. In even
        // rounds it is empty, so inserting nothing is exercised too.
        std::sort(batch.begin(), batch.end());
        keys.insert(batch);
        QCOMPARE(keys.size(), static_cast<qsizetype>(plain.size()));
        qsizetype runs = 0;
        for (std::size_t p = 0; p < plain.size(); ++p) {
            // A run starts at the first key and wherever a key is not its predecessor plus one: 2
            // 3 4 10 20 gives three. The test for p == 0 comes first so that plain[p - 1] is not
            // read there.
            runs += p == 0 || plain[p] != plain[p - 1] + 1 ? 1 : 0;
        }
        QCOMPARE(keys.runCount(), runs);
        // Even rounds sample every seventh position, odd rounds check them all. Each key is looked
        // up both ways, from position to key and back.
        for (qsizetype p = 0; p < keys.size(); p += round % 2 == 0 ? 7 : 1) {
            QCOMPARE(keys.keyAt(p), plain[static_cast<std::size_t>(p)]);
            QCOMPARE(keys.positionOf(plain[static_cast<std::size_t>(p)]), p);
        }
        // The step is derived from the two states alone. A key removed and inserted again within
        // the round is in both, so it must appear in neither list.
        const Engine::RowSource::Delta step = Engine::keysDelta(before, keys);
        std::vector<qsizetype> removed;
        std::vector<qint64> removedKeys;
        for (std::size_t p = 0; p < plainBefore.size(); ++p) {
            if (!std::binary_search(plain.begin(), plain.end(), plainBefore[p])) {
                // Removed rows are numbered by their positions before the step, inserted ones
                // below by their positions after it.
                removed.push_back(static_cast<qsizetype>(p));
                removedKeys.push_back(plainBefore[p]);
            }
        }
        std::vector<qsizetype> inserted;
        std::vector<qint64> insertedKeys;
        for (std::size_t p = 0; p < plain.size(); ++p) {
            if (!std::binary_search(plainBefore.begin(), plainBefore.end(), plain[p])) {
                inserted.push_back(static_cast<qsizetype>(p));
                insertedKeys.push_back(plain[p]);
            }
        }
        QVERIFY(step.reloaded);
        QCOMPARE(step.removed, removed);
        QCOMPARE(step.removedKeys, removedKeys);
        QCOMPARE(step.inserted, inserted);
        QCOMPARE(step.insertedKeys, insertedKeys);
    }
}

// Each row gives a search text and the index in awkward of the first value it should find, or -1
// for none. A match is at the start of the value: "br" finds "Brook" and not the earlier "O'Brien
// & Daughters".
void TestLogic::criterion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // The null at index 0 is passed over, so the answer is 1.
    QTest::newRow("empty text: first non-null, an empty value counts") << QString() << 1;
    QTest::newRow("lower-case finds upper-case") << "o'b" << 2;
    QTest::newRow("apostrophe as itself") << "O'" << 2;
    QTest::newRow("asterisk is no wildcard") << "Star*" << 3;
    QTest::newRow("asterisk alone matches nothing") << "*" << -1;
    QTest::newRow("question mark") << "what?" << 4;
    QTest::newRow("question mark is no wildcard") << "?" << -1;
    QTest::newRow("number sign") << "#1" << 5;
    QTest::newRow("bracket") << "[b" << 6;
    QTest::newRow("percent is no wildcard") << "100%" << 7;
    QTest::newRow("percent alone") << "%" << -1;
    QTest::newRow("underscore is no wildcard") << "Under_" << 8;
    QTest::newRow("underscore alone") << "_" << -1;
    QTest::newRow("A ring either case") << QStringLiteral("\u00E5NGSTR") << 9;
    QTest::newRow("e acute lower finds lower") << QStringLiteral("\u00C9PI") << 10;
    QTest::newRow("sigma") << QStringLiteral("\u03A3\u039F\u03A6") << 11;
    QTest::newRow("zhe") << QStringLiteral("\u0416\u0423") << 12;
    // Folding can change the length: the sharp s becomes two letters, so the six letters typed
    // match the first five of the value.
    QTest::newRow("sharp s upper-cases to SS") << "STRASS" << 13;
    QTest::newRow("b then br") << "br" << 16;
    QTest::newRow("b alone finds the lower-case one first") << "B" << 15;
    QTest::newRow("a long value") << "XXX" << 17;
    // The text differs from a run of x only at character 301, so an answer based on a shortened
    // entry alone could not settle it.
    QTest::newRow("a long value to its end") << QString(300, QLatin1Char('X')) + "\u00C9" << 17;
    QTest::newRow("precomposed finds decomposed") << QStringLiteral("caf\u00E9 d") << 18;
    QTest::newRow("decomposed finds precomposed") << QStringLiteral("N\u0303and\u00FA") << 19;
    // In the decomposed value the e is followed by the combining accent, not by the space, so the
    // text does not match.
    QTest::newRow("a letter alone is not the letter with its accent")
        << QStringLiteral("cafe ") << -1;
    QTest::newRow("nothing") << "zzz" << -1;
    // The value "plain" is the beginning of this text, but the text has to be the beginning of the
    // value.
    QTest::newRow("longer than every value") << "plainly longer" << -1;
}

void TestLogic::criterion()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    // Checks the table against the bare criterion first, so a failure here points at matches() or
    // the expected number, and one below at the column built from the source.
    QCOMPARE(bruteFirst(awkward, text), expected);
    MemorySource source(awkward);
    const ListSearch::SearchColumn column = ListSearch::SearchColumn::build(source, 0, 2);
    QCOMPARE(column.findFirst(text).value_or(-1), expected);
}

void TestLogic::searchColumnFollowsChanges()
{
    // Random edits, new rows and deletes on keys with gaps; every search must agree with the
    // criterion applied to the values as they now are, the first in key order winning.
    std::mt19937 random(11);
    QList<QVariant> values;
    // Twelve copies of the list give 240 rows in which each value occurs at least twelve times, so
    // returning just any match instead of the lowest key would show.
    for (int i = 0; i < 12; ++i) {
        values += awkward;
    }
    MemorySource source(values);
    ListSearch::SearchColumn column = ListSearch::SearchColumn::build(source, 0, 3);
    // The model is a std::map because it iterates in key order: the first match met is the one
    // with the lowest key.
    std::map<qint64, QVariant> rows;
    for (qsizetype i = 0; i < values.size(); ++i) {
        rows[i] = values.at(i);
    }
    // Starts at 240, one past the last key, and is raised by 1 to 3 before each use. New keys
    // therefore leave gaps and never reuse a deleted one.
    qint64 nextKey = values.size();
    const QStringList probes{
        QString(), "B", "BR", "O'",     "\u00C5",
        "STAR*",   "#", "X",  "\u0416", QString(300, QLatin1Char('x')) + "\u00C9"};
    // Needs at least one row, as it takes a remainder by the row count; both callers check for
    // that first.
    auto anyKey = [&] {
        auto it = rows.begin();
        std::advance(it, static_cast<long>(random() % rows.size()));
        return it->first;
    };
    for (int round = 0; round < 300; ++round) {
        const auto pick = static_cast<qsizetype>(random() % static_cast<unsigned>(awkward.size()));
        const QVariant value = random() % 5 == 0 ? QVariant() : awkward.at(pick);
        switch (random() % 3) {
        case 0:
            if (!rows.empty()) {
                const qint64 key = anyKey();
                rows[key] = value;
                // put() serves both cases: here it replaces the value of a key already held, below
                // it adds a new key.
                column.put(key, value);
            }
            break;
        case 1:
            nextKey += 1 + static_cast<qint64>(random() % 3);
            rows[nextKey] = value;
            column.put(nextKey, value);
            break;
        default:
            for (int n = static_cast<int>(random() % 4); n > 0 && !rows.empty(); --n) {
                const qint64 key = anyKey();
                rows.erase(key);
                column.remove(key);
            }
        }
        // All probes run after every change, so a mismatch shows in the round that caused it.
        for (const QString& probe : probes) {
            std::optional<qint64> expected;
            for (const auto& [key, held] : rows) {
                if (ListSearch::SearchColumn::matches(held, probe)) {
                    expected = key;
                    break;
                }
            }
            QCOMPARE(column.findFirst(probe), expected);
        }
    }
}

void TestLogic::stepMapsPositions()
{
    // Scattered rows removed and inserted in one step, as others' changes arrive: every row kept
    // is found at its new place, a removed one at the place of the row that followed it.
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        const auto size = static_cast<qsizetype>(random() % 40);
        Engine::RowSource::Delta step;
        // With three rows, a new one in front and row 1 removed, this is -1, 0, 2: row 0 maps to
        // 1, row 2 stays at 2, and the removed row 1 maps to 2, where its follower stands.
        QList<qsizetype> origin; // for each row after, its position before, or -1 when new
        for (qsizetype p = 0; p < size; ++p) {
            if (random() % 4 == 0) {
                origin.append(-1);
            }
            if (random() % 5 == 0) {
                step.removed.push_back(p);
            } else {
                origin.append(p);
            }
        }
        // New rows may also follow the last old one. A removed row with no kept row after it then
        // maps past these, to the new row count.
        while (random() % 3 == 0) {
            origin.append(-1);
        }
        for (qsizetype p = 0; p < origin.size(); ++p) {
            if (origin.at(p) < 0) {
                step.inserted.push_back(p);
            }
        }
        for (qsizetype p = 0; p < size; ++p) {
            bool gone = false;
            const qsizetype mapped = step.map(p, &gone);
            QCOMPARE(gone, origin.indexOf(p) < 0);
            // A removed row: the first kept row that followed it, or the end when none did.
            qsizetype expected = origin.size();
            // The search starts at p itself, so for a kept row it stops at once with that row's
            // own new place.
            for (qsizetype q = p; q < size && expected == origin.size(); ++q) {
                if (origin.indexOf(q) >= 0) {
                    expected = origin.indexOf(q);
                }
            }
            QCOMPARE(mapped, expected);
        }
    }
}

void TestLogic::rowCacheFetchesBlocks()
{
    QList<QVariant> values;
    for (int i = 0; i < 1000; ++i) {
        values.append(QString::number(i));
    }
    MemorySource source(values);
    // Blocks of 100 rows, at most three held: rows 0 and 99 share block 0 and cost one fetch,
    // while 999 and 450 bring in blocks 9 and 4.
    ListSearch::RowCache cache(source, 100, 3);
    QCOMPARE(cache.row(0).at(0).toString(), QStringLiteral("0"));
    QCOMPARE(cache.row(99).at(0).toString(), QStringLiteral("99"));
    QCOMPARE(source.fetchCalls, 1);
    QCOMPARE(cache.row(999).at(0).toString(), QStringLiteral("999"));
    QCOMPARE(cache.row(450).at(0).toString(), QStringLiteral("450"));
    QCOMPARE(source.fetchCalls, 3);
    cache.row(5);   // block 0 is now the most recently used
    cache.row(250); // evicts block 9, the least recently used
    QCOMPARE(cache.blocks(), std::size_t(3));
    QCOMPARE(source.fetchCalls, 4);
    cache.row(1);
    QCOMPARE(source.fetchCalls, 4);
    // Block 9 was evicted above, so this reads it again, and block 4, now the least recently used,
    // makes way.
    cache.row(998);
    QCOMPARE(source.fetchCalls, 5);
    // Once forgotten, the row must come from the source again although its block was just read.
    cache.forget(998);
    cache.row(998);
    QCOMPARE(source.fetchCalls, 6);
    // A row changed in place: its block keeps the other rows; a block not held stays unread.
    cache.replace(997, {QStringLiteral("changed")});
    cache.replace(300, {QStringLiteral("not held")});
    // The source still holds "997", so this text can only come from the cache, and the fetch count
    // below shows that nothing was read for it.
    QCOMPARE(cache.row(997).at(0).toString(), QStringLiteral("changed"));
    QCOMPARE(cache.row(996).at(0).toString(), QStringLiteral("996"));
    QCOMPARE(source.fetchCalls, 6);
    // The replacement for a block not held was dropped: the block is now fetched and shows the
    // source's own value.
    QCOMPARE(cache.row(300).at(0).toString(), QStringLiteral("300"));
    QCOMPARE(source.fetchCalls, 7);
}

void TestLogic::layout_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    // The least size is the smallest grid plus what surrounds it: 7280 + 250 = 7530 wide and 887.5
    // + 1497.5 = 2385 high. Exactly that size is still accepted.
    QTest::newRow("minimum exactly") << 7530.0 << 2385.0;
    QTest::newRow("large") << 15000.0 << 9000.0;
}

void TestLogic::layout()
{
    QFETCH(double, width);
    QFETCH(double, height);
    const auto placed =
        ListSearch::Layout::arrange(ListSearch::Layout::design(), width, height, false);
    QVERIFY(placed);
    const ListSearch::Layout::Placement& p = *placed;
    // A failing QCOMPARE returns only from the lambda, so the later calls still run and report
    // their own differences.
    auto check = [](const ListSearch::Layout::Rect& r, double l, double t, double w, double h) {
        QCOMPARE(r.left, l);
        QCOMPARE(r.top, t);
        QCOMPARE(r.width, w);
        QCOMPARE(r.height, h);
    };
    check(p.lblInfo, 125, 187.5, 8415, 615);
    check(p.lblSearch, 125, 927.5, 840, 195);
    check(p.txtSearch, 1090, 927.5, 2715, 315);
    check(p.lblSortBy, 3930, 927.5, 1110, 255);
    check(p.cboSearch, 5165, 927.5, 2715, 315);
    // Only the grid follows the window. The width leaves 125 twips on either side; the height
    // gives up 1372.5 above the grid and 125 below it.
    check(p.DBGList, 125, 1372.5, width - 250, height - 1497.5);
    QVERIFY(p.DBGList.width >= 7280);
    QVERIFY(p.DBGList.height >= 887.5);

    // Half twips at 15 twips a pixel: edges round, so the grid's bottom stays 125 twips
    // (about 8 pixels) above the inner bottom whatever the top's rounding.
    const QRect grid = ListSearch::Layout::toPixels(p.DBGList, 15, 15);
    QCOMPARE(grid.left(), 8);
    QCOMPARE(grid.top(), 92); // 91.5 rounds up
    // Adds top and height because QRect::bottom() is one less than their sum. At height 2385 the
    // edge is 2260 / 15 = 150.67, rounded to 151, so the grid is 151 - 92 = 59 pixels high.
    QCOMPARE(grid.top() + grid.height(), qRound((height - 125) / 15));
    QCOMPARE(ListSearch::Layout::toPixels(p.lblInfo, 15, 15).top(), 13); // 12.5 rounds up
}

// The first two rows miss the minimum by one twip in one direction, with room to spare in the
// other. The third is large enough, so the minimised flag alone has to refuse it.
void TestLogic::layoutRefuses_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("minimised");
    QTest::newRow("too narrow") << 7529.0 << 5000.0 << false;
    QTest::newRow("too low") << 9000.0 << 2384.0 << false;
    QTest::newRow("minimised") << 9000.0 << 5000.0 << true;
}

void TestLogic::layoutRefuses()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(bool, minimised);
    QVERIFY(!ListSearch::Layout::arrange(ListSearch::Layout::design(), width, height, minimised));
}

// The details have the form of SQLite's messages. Where one names a table and column, only the
// column is to appear in the text, whole even with a space in it.
void TestLogic::constraintText_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not null") << "NOT NULL constraint failed: Customers.Customer Name"
                              << "The field \"Customer Name\" must have a value.";
    QTest::newRow("unique")
        << "UNIQUE constraint failed: Customers.Telephone"
        << "The field \"Telephone\" must be unique: another row already holds this value.";
    QTest::newRow("strict type") << "cannot store TEXT value in INTEGER column Customers.Fax"
                                 << "The field \"Fax\" takes INTEGER values only.";
    // A failed check names the rule and no field, so its expression is quoted unchanged.
    QTest::newRow("check") << "CHECK constraint failed: length(Fax) > 3"
                           << "The row breaks the table's rule \"length(Fax) > 3\".";
}

void TestLogic::constraintText()
{
    QFETCH(QString, detail);
    QFETCH(QString, expected);
    QCOMPARE(Engine::describeConstraint(detail, QStringLiteral("Customers")), expected);
}

void TestLogic::historyFollowsARowAddedBackUnderANewKey()
{
    // A row edited, then deleted; undoing the delete adds it back under another key (a table
    // whose key is not one of its fields), and undoing the edit must find it there.
    using Edit = Engine::RowSource::Edit;
    ListSearch::EditHistory history;
    Edit edit;
    edit.key = 7;
    // The new value goes in values and the one read before in expected; undoing the edit swaps the
    // two.
    edit.values = {{0, QStringLiteral("Edited")}};
    edit.expected = {{0, QStringLiteral("Read")}};
    Engine::RowSource::Applied edited;
    edited.keys = {7};
    edited.rows = {{QStringLiteral("Edited")}};
    history.record({edit}, edited);

    Edit removal;
    removal.kind = Edit::Kind::Remove;
    removal.key = 7;
    Engine::RowSource::Applied removed;
    removed.keys = {7};
    // The removal itself carries no values. The applied result supplies the row as it was when
    // deleted, and adding it back is built from that.
    removed.rows = {{QStringLiteral("Edited")}};
    history.record({removal}, removed);

    const ListSearch::EditHistory::Edits addBack = history.undoEdits();
    QCOMPARE(addBack.size(), 1U);
    QCOMPARE(addBack.at(0).kind, Edit::Kind::Insert);
    QCOMPARE(addBack.at(0).values, (Engine::RowSource::Changes{{0, QStringLiteral("Edited")}}));
    Engine::RowSource::Applied added;
    added.keys = {70};
    added.rows = {{QStringLiteral("Edited")}};
    // Reports the undo as carried out, with the key the row received. This has to come before the
    // next undoEdits(), which otherwise could not know that key 7 has become 70.
    history.undone(added);

    const ListSearch::EditHistory::Edits takeBack = history.undoEdits();
    QCOMPARE(takeBack.size(), 1U);
    QCOMPARE(takeBack.at(0).kind, Edit::Kind::Update);
    QCOMPARE(takeBack.at(0).key, 70);
    QCOMPARE(takeBack.at(0).values, (Engine::RowSource::Changes{{0, QStringLiteral("Read")}}));
    QCOMPARE(takeBack.at(0).expected, (Engine::RowSource::Changes{{0, QStringLiteral("Edited")}}));

    // Made again, the delete removes the row under its new key.
    QVERIFY(history.canRedo());
    // The edit's undo was only asked for, never reported with undone(), so the delete is still the
    // next thing to redo. Asking twice gives the same answer: redoEdits() does not move the
    // history on.
    QCOMPARE(history.redoEdits().at(0).kind, Edit::Kind::Remove);
    QCOMPARE(history.redoEdits().at(0).key, 70);
}

// Runs the tests with a QCoreApplication only, so no display is needed; a test that uses widgets
// would not work here.
QTEST_GUILESS_MAIN(TestLogic)
#include "tst_logic.moc"
