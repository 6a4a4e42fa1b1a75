/*
 * Finds the smallest key whose value starts with given bytes, while rows keep changing. build cuts
 * parts into runs, Run::sort packs each into front-coded buckets with a minimum tree over its
 * keys, and add puts them in key order. findFirst turns the prefix into a range of sorted entries,
 * asks the tree for the smallest live key there, then checks the overlay. put and remove mark keys
 * dead and leave the tree stale until a search repairs it, so a const search writes too and must
 * not run beside another search or a change. keepInFile and useFile move the sorted bytes to a
 * file.
 */
#include "listsearch/PrefixIndex.h"

#include "base/KeptFile.h"
#include "base/Parallel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

namespace ListSearch {

namespace {

// Seven bits to a byte, lowest first, with the top bit set on all but the last: 300 becomes 0xAC
// 0x02, and lengths below 128 take one byte.
void putNumber(std::string& out, std::size_t n)
{
    while (n >= 0x80) {
        out.push_back(static_cast<char>((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
}

std::size_t getNumber(const char*& p)
{
    std::size_t n = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(*p++);
        n |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) {
            return n;
        }
        shift += 7;
    }
}

template <typename T> T load(const char* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T> void store(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The first eight bytes as one number that orders like the bytes do; shorter values are padded
// with zero bytes, and the full comparison settles what the padding cannot.
quint64 headOf(std::string_view value)
{
    unsigned char bytes[8] = {};
    // An empty value may have no storage at all: memcpy must not see its null pointer.
    if (!value.empty()) {
        std::memcpy(bytes, value.data(), std::min<std::size_t>(8, value.size()));
    }
    quint64 head = 0;
    for (unsigned char byte : bytes) {
        head = head << 8 | byte;
    }
    return head;
}

constexpr std::size_t bucketSize = 16; // values per front-coded bucket
constexpr std::size_t blockSize = 64;  // entries per block of the minimum tree

// A run ends where its keys would no longer fit in two bytes, once it holds enough values to be
// worth a run of its own; and always at this many values or bytes, which bound what a reader
// holds raw.
constexpr std::size_t narrowRunValues = 4096;
// Consecutive keys just fit: 65536 of them span 65535, the largest distance two bytes hold.
constexpr std::size_t runValues = 65536;
constexpr std::size_t runBytes = 8 << 20;

// Above every byte of UTF-8: the first value after all that start with a prefix.
constexpr char pastEveryValue = '\xFF';

// Where a run's keys lie no further apart than this on average, deleted keys are kept as bits.
constexpr quint64 denseSpread = 16;

} // namespace

void PrefixIndex::Part::add(qint64 key, std::string_view value)
{
    text.append(value);
    ends.push_back(text.size());
    keys.push_back(key);
}

// Asked before the value is added, so the last value may carry a run past runBytes. With keys 1 to
// 5000 held, key 70000 lies 69999 from the first: a new run begins, and the held one keeps
// two-byte keys. With 100 values held the same key joins them, and the run gets four-byte keys.
bool PrefixIndex::Part::full(qint64 key) const
{
    if (keys.empty()) {
        return false;
    }
    // Subtracted as unsigned, so that keys far apart on both sides of zero cannot overflow; -5 and
    // 10 still give 15.
    const auto spread = static_cast<quint64>(key) - static_cast<quint64>(keys.front());
    return keys.size() >= runValues || text.size() >= runBytes ||
           (spread > std::numeric_limits<quint16>::max() && keys.size() >= narrowRunValues &&
            static_cast<quint64>(keys.back()) - static_cast<quint64>(keys.front()) <=
                std::numeric_limits<quint16>::max());
}

void PrefixIndex::Part::clear()
{
    text.clear();
    ends.clear();
    keys.clear();
}

// Sorts references, then writes keys, bucket starts and buckets into one string and builds the
// tree over it. The part's keys must ascend, as its first and last become the run's bounds. An
// empty part gives a run without sorted bytes, which add drops.
PrefixIndex::Run PrefixIndex::Run::sort(const Part& part)
{
    Run run;
    const std::size_t count = part.size();
    if (count == 0) {
        return run;
    }
    // Eight bytes at a time: values that agree so far and go on are sorted again on their next
    // eight bytes, so comparisons read the refs and not the values.
    struct Ref
    {
        quint64 head;   // eight bytes of the value from the depth being sorted on
        quint32 item;   // in the part: item order is key order
        quint32 length; // bytes of the value from that depth, 0 to 8; 9: more follow
    };
    // Takes the eight bytes at 8 * depth. The length tells "ab" from "ab" followed by a zero byte,
    // whose padded heads are equal.
    auto load = [&part](Ref& ref, std::size_t depth) {
        const std::string_view value = part.value(ref.item);
        const std::string_view rest =
            value.size() > 8 * depth ? value.substr(8 * depth) : std::string_view();
        ref.head = headOf(rest);
        ref.length = static_cast<quint32>(std::min<std::size_t>(rest.size(), 9));
    };
    auto less = [](const Ref& a, const Ref& b) {
        if (a.head != b.head) {
            return a.head < b.head;
        }
        if (a.length != b.length) {
            return a.length < b.length; // a value that ends sorts before its longer relatives
        }
        return a.item < b.item;
    };
    std::vector<Ref> refs(count);
    for (std::size_t i = 0; i < count; ++i) {
        refs[i].item = static_cast<quint32>(i);
        load(refs[i], 0);
    }
    struct Range
    {
        std::size_t first;
        std::size_t last;
        std::size_t depth;
    };
    std::vector<Range> todo{{0, count, 0}};
    while (!todo.empty()) {
        const Range range = todo.back();
        todo.pop_back();
        std::sort(refs.begin() + static_cast<std::ptrdiff_t>(range.first),
                  refs.begin() + static_cast<std::ptrdiff_t>(range.last), less);
        for (std::size_t from = range.first; from != range.last;) {
            std::size_t end = from + 1;
            while (end != range.last && refs[end].head == refs[from].head &&
                   refs[end].length == refs[from].length) {
                ++end;
            }
            // "customer1" and "customer2" share the head "customer" and length 9, so depth 1 sorts
            // them by "1" and "2". A group of length 8 or less holds equal values, already in key
            // order, and needs no further pass.
            if (refs[from].length == 9 && end - from > 1) {
                for (std::size_t i = from; i != end; ++i) {
                    load(refs[i], range.depth + 1);
                }
                todo.push_back({from, end, range.depth + 1});
            }
            from = end;
        }
    }

    run.m_count = count;
    run.m_first = part.keys.front();
    run.m_last = part.keys.back();
    const auto spread = static_cast<quint64>(run.m_last) - static_cast<quint64>(run.m_first);
    // Narrow keys are kept as distances from m_first: keys 1000000 to 1050000 span 50000 and take
    // two bytes each. Eight-byte keys are stored whole.
    run.m_keyBytes = spread <= std::numeric_limits<quint16>::max()   ? 2
                     : spread <= std::numeric_limits<quint32>::max() ? 4
                                                                     : 8;
    run.m_buckets = (count + bucketSize - 1) / bucketSize;
    // Keys, then bucket starts (four bytes each, from a multiple of four), then the buckets.
    run.m_bucketsAt = (count * static_cast<std::size_t>(run.m_keyBytes) + 3) / 4 * 4;
    // Three two-byte keys end at byte 6, so the starts begin at 8 and, with one bucket, the text
    // at 12.
    run.m_textAt = run.m_bucketsAt + 4 * run.m_buckets;
    auto sorted = std::make_shared<Sorted>();
    std::string& out = sorted->owned;
    out.reserve(run.m_textAt + part.text.size() / 2 + 2 * count);
    for (const Ref& ref : refs) {
        const qint64 key = part.keys[ref.item];
        switch (run.m_keyBytes) {
        case 2:
            store(out, static_cast<quint16>(key - run.m_first));
            break;
        case 4:
            store(out, static_cast<quint32>(key - run.m_first));
            break;
        default:
            store(out, key);
        }
    }
    out.resize(run.m_textAt);
    std::string_view last;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view value = part.value(refs[i].item);
        if (i % bucketSize == 0) {
            // Counted from m_textAt and not from the start of memory, so the same number serves
            // once the bytes lie in a file.
            const auto at = static_cast<quint32>(out.size() - run.m_textAt);
            std::memcpy(out.data() + run.m_bucketsAt + 4 * (i / bucketSize), &at, sizeof at);
            putNumber(out, value.size());
            out.append(value);
        } else {
            // The bytes that differ, then (where some do) how many are shared. Sorted, a value
            // that adds nothing to the one before is the same value: one byte.
            const std::size_t limit = std::min(value.size(), last.size());
            std::size_t shared = 0;
            while (shared < limit && value[shared] == last[shared]) {
                ++shared;
            }
            // After "apple", "apply" is written as 1, 4, "y": one new byte, four shared.
            // lowerBound reads the numbers in this order.
            putNumber(out, value.size() - shared);
            if (shared < value.size()) {
                putNumber(out, shared);
                out.append(value.substr(shared));
            }
        }
        last = value;
    }
    out.shrink_to_fit();
    sorted->size = out.size();
    run.m_sorted = std::move(sorted);

    // 1000 values get bits if their keys span less than 81536, about 10 KB at most; a wider span
    // uses the set. dead and markDead both go by this choice, so it must not change once a key is
    // marked.
    run.m_denseDead = spread < denseSpread * count + 65536;
    const std::size_t blocks = (count + blockSize - 1) / blockSize;
    // Rounded up to a power of two, so that block b is node m_leaves + b and node n has the
    // children 2n and 2n + 1. 300 values make 5 blocks and 8 leaves; the three spare leaves stay
    // at none, which loses to any live key.
    run.m_leaves = std::bit_ceil(blocks);
    run.m_tree.assign(2 * run.m_leaves, none);
    for (std::size_t b = 0; b < blocks; ++b) {
        run.m_tree[run.m_leaves + b] = run.blockMinimum(b);
    }
    for (std::size_t node = run.m_leaves - 1; node > 0; --node) {
        run.m_tree[node] = std::min(run.m_tree[2 * node], run.m_tree[2 * node + 1]);
    }
    return run;
}

// In memory the result points straight into the run's own bytes. From a file it points into buffer
// and holds until that buffer is used again, which is why callers that read on keep separate ones.
const char* PrefixIndex::Run::bytesAt(std::size_t from, std::size_t size, std::string& buffer) const
{
    if (!inFile()) {
        return m_sorted->owned.data() + from;
    }
    buffer.resize(size);
    m_sorted->file->read(m_sorted->at + from, size, buffer.data());
    return buffer.data();
}

// Fetches the stretch with one call of bytesAt, so a run in a file is read once and not key by
// key. The buffer is shared by calls on the same thread, so visit must not lead back here.
template <typename Visit>
void PrefixIndex::Run::forKeys(std::size_t first, std::size_t last, Visit visit) const
{
    thread_local std::string buffer;
    const auto width = static_cast<std::size_t>(m_keyBytes);
    const char* keys = bytesAt(first * width, (last - first) * width, buffer);
    for (std::size_t i = 0; i < last - first; ++i) {
        switch (m_keyBytes) {
        case 2:
            visit(m_first + load<quint16>(keys + 2 * i));
            break;
        case 4:
            visit(m_first + load<quint32>(keys + 4 * i));
            break;
        default:
            visit(load<qint64>(keys + 8 * i));
        }
    }
}

std::size_t PrefixIndex::Run::bucketAt(std::size_t bucket) const
{
    if (inFile()) {
        return m_textAt + m_sorted->bucketStarts[bucket];
    }
    return m_textAt + load<quint32>(m_sorted->owned.data() + m_bucketsAt + 4 * bucket);
}

std::size_t PrefixIndex::Run::bucketEnd(std::size_t bucket) const
{
    return bucket + 1 < m_buckets ? bucketAt(bucket + 1) : m_sorted->size;
}

bool PrefixIndex::Run::headBelow(std::size_t bucket, std::string_view key, quint64 keyHead) const
{
    if (inFile()) {
        // The first eight bytes settle most comparisons without reading the file.
        const quint64 head = m_sorted->heads[bucket];
        const quint8 length = m_sorted->headLengths[bucket];
        if (head != keyHead) {
            return head < keyHead;
        }
        // With equal heads and neither value longer than eight bytes, they differ in padding at
        // most, so the shorter is below. Otherwise the bucket's first value is read and compared
        // in full.
        if (length <= 8 && key.size() <= 8) {
            return length < key.size();
        }
    }
    thread_local std::string buffer;
    const std::size_t from = bucketAt(bucket);
    const char* p = bytesAt(from, bucketEnd(bucket) - from, buffer);
    const std::size_t length = getNumber(p);
    return std::string_view(p, length) < key;
}

// Binary search over the buckets' first values, then one bucket decoded from its start. Of 40
// values in three buckets, if the second bucket's first value is below key and the third's is not,
// entries 16 to 31 are read, and 32 is returned when all of them are below.
std::size_t PrefixIndex::Run::lowerBound(std::string_view key) const
{
    // The first bucket whose head is not below key; the answer lies in the bucket before it.
    const quint64 keyHead = headOf(key);
    std::size_t low = 0;
    std::size_t high = m_buckets;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (headBelow(middle, key, keyHead)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == 0) {
        return 0;
    }
    const std::size_t bucket = low - 1;
    const std::size_t first = bucket * bucketSize;
    const std::size_t last = std::min(m_count, first + bucketSize);
    thread_local std::string buffer;
    const std::size_t from = bucketAt(bucket);
    const char* p = bytesAt(from, bucketEnd(bucket) - from, buffer);
    std::string value;
    for (std::size_t i = first; i < last; ++i) {
        if (i == first) {
            const std::size_t length = getNumber(p);
            value.assign(p, length);
            p += length;
        } else if (const std::size_t rest = getNumber(p); rest > 0) {
            // Cuts the value before back to the shared bytes; the new ones follow. A rest of zero
            // skips this, as the value repeats.
            value.resize(getNumber(p));
            value.append(p, rest);
            p += rest;
        }
        if (!(value < key)) {
            return i;
        }
    }
    return last;
}

// key must lie between m_first and m_last, since with bits its distance from m_first is the index.
// The count test also covers the time before m_deadBits is made.
bool PrefixIndex::Run::dead(qint64 key) const
{
    if (m_deadCount == 0) {
        return false;
    }
    if (m_denseDead) {
        const auto offset = static_cast<quint64>(key) - static_cast<quint64>(m_first);
        return (m_deadBits[offset / 64] >> (offset % 64) & 1) != 0;
    }
    return m_deadSet.count(key) != 0;
}

// Leaves the tree alone: a block's minimum may now be a dead key, which rangeMinimum notices and
// repairs. Marking a key of the stretch that the run does not hold changes no answer, as searches
// look up stored keys.
void PrefixIndex::Run::markDead(qint64 key)
{
    if (m_denseDead) {
        const auto offset = static_cast<quint64>(key) - static_cast<quint64>(m_first);
        if (m_deadBits.empty()) { // the first death in this run
            const auto spread = static_cast<quint64>(m_last) - static_cast<quint64>(m_first);
            m_deadBits.assign(static_cast<std::size_t>(spread / 64 + 1), 0);
        }
        quint64& word = m_deadBits[offset / 64];
        const quint64 bit = quint64(1) << (offset % 64);
        m_deadCount += (word & bit) == 0;
        word |= bit;
    } else if (m_deadSet.insert(key).second) {
        ++m_deadCount;
    }
}

qint64 PrefixIndex::Run::blockMinimum(std::size_t block) const
{
    qint64 best = none;
    forKeys(block * blockSize, std::min(m_count, (block + 1) * blockSize), [&](qint64 key) {
        if (key < best && !dead(key)) {
            best = key;
        }
    });
    return best;
}

// Recomputes the leaf, then the nodes above it up to the root at 1, so that a node stays the
// smaller of its two children; treeMinimum's way down relies on that.
void PrefixIndex::Run::fixBlock(std::size_t block) const
{
    std::size_t node = m_leaves + block;
    m_tree[node] = blockMinimum(block);
    for (node /= 2; node > 0; node /= 2) {
        m_tree[node] = std::min(m_tree[2 * node], m_tree[2 * node + 1]);
    }
}

// Covers blocks [first, last) with few nodes: of 8 leaves, blocks 1 to 3 are node 9 and node 5,
// which spans leaves 10 and 11. The way down then finds the block holding the minimum, for
// fixBlock. The key returned may be dead; the caller checks.
std::pair<qint64, std::size_t> PrefixIndex::Run::treeMinimum(std::size_t first,
                                                             std::size_t last) const
{
    qint64 best = none;
    std::size_t bestNode = 0;
    auto consider = [&](std::size_t node) {
        if (m_tree[node] < best) {
            best = m_tree[node];
            bestNode = node;
        }
    };
    for (std::size_t l = first + m_leaves, r = last + m_leaves; l < r; l /= 2, r /= 2) {
        if ((l & 1) != 0) {
            consider(l++);
        }
        if ((r & 1) != 0) {
            consider(--r);
        }
    }
    if (best == none) {
        return {none, 0};
    }
    while (bestNode < m_leaves) {
        bestNode = m_tree[2 * bestNode] == best ? 2 * bestNode : 2 * bestNode + 1;
    }
    return {best, bestNode - m_leaves};
}

// Scans the blocks at both ends key by key and leaves the whole ones between to the tree: for
// entries 10 to 199 it reads 10 to 63 and 192 to 199, and the tree answers for blocks 1 and 2.
qint64 PrefixIndex::Run::rangeMinimum(std::size_t first, std::size_t last) const
{
    qint64 best = none;
    auto scan = [&](std::size_t from, std::size_t to) {
        forKeys(from, to, [&](qint64 key) {
            if (key < best && !dead(key)) {
                best = key;
            }
        });
    };
    if (first >= last) {
        return none;
    }
    const std::size_t firstBlock = first / blockSize;
    const std::size_t lastBlock = (last - 1) / blockSize;
    if (firstBlock == lastBlock) {
        scan(first, last);
        return best;
    }
    scan(first, (firstBlock + 1) * blockSize);
    scan(lastBlock * blockSize, last);
    // A round either ends the search or replaces a dead minimum by a live one or none, so the loop
    // comes to an end. A key not below best stops it even if dead, as it could not improve the
    // answer.
    for (;;) {
        const auto [key, block] = treeMinimum(firstBlock + 1, lastBlock);
        if (key >= best) {
            break;
        }
        if (!dead(key)) {
            best = key;
            break;
        }
        fixBlock(block); // its minimum was deleted or changed since
    }
    return best;
}

std::size_t PrefixIndex::Run::bytes() const
{
    const Sorted& sorted = *m_sorted;
    return sorted.owned.capacity() + sorted.bucketStarts.capacity() * sizeof(quint32) +
           sorted.heads.capacity() * sizeof(quint64) + sorted.headLengths.capacity() +
           m_deadBits.capacity() * sizeof(quint64) + m_deadSet.size() * 32 +
           m_tree.capacity() * sizeof(qint64);
}

// The file holds the same bytes as owned, so m_bucketsAt, m_textAt and the starts fit both, and
// bytesAt adds the place in the file. Starts and heads are taken from owned, so the values must
// still be in memory.
std::shared_ptr<const PrefixIndex::Run::Sorted>
PrefixIndex::Run::keptAt(const std::shared_ptr<const KeptFile>& file, std::size_t at) const
{
    auto kept = std::make_shared<Sorted>();
    kept->file = file;
    kept->at = at;
    kept->size = m_sorted->size;
    kept->bucketStarts.resize(m_buckets);
    kept->heads.resize(m_buckets);
    kept->headLengths.resize(m_buckets);
    for (std::size_t b = 0; b < m_buckets; ++b) {
        kept->bucketStarts[b] = static_cast<quint32>(bucketAt(b) - m_textAt);
        const char* p = m_sorted->owned.data() + bucketAt(b);
        const std::size_t length = getNumber(p);
        kept->heads[b] = headOf({p, length});
        kept->headLengths[b] = static_cast<quint8>(std::min<std::size_t>(length, 9));
    }
    return kept;
}

// Sorts outside the lock and holds it just to add, so parts sort side by side and their runs may
// arrive in any order. checkpoint is called before a run is sorted, on the thread that sorts it,
// so it must bear calls from several threads at once.
PrefixIndex PrefixIndex::build(const std::vector<Part>& parts, int threads,
                               const std::function<void()>& checkpoint)
{
    PrefixIndex index;
    std::mutex lock;
    Parallel::forEach(parts.size(), threads, [&](std::size_t p) {
        const Part& whole = parts[p];
        Part part;
        auto flush = [&] {
            if (checkpoint) {
                checkpoint();
            }
            Run run = Run::sort(part);
            part.clear();
            const std::lock_guard<std::mutex> guard(lock);
            index.add(std::move(run));
        };
        for (std::size_t i = 0; i < whole.size(); ++i) {
            if (part.full(whole.keys[i])) {
                flush();
            }
            part.add(whole.keys[i], whole.value(i));
        }
        // Takes the values left over; an empty part gives an empty run, which add drops.
        flush();
    });
    return index;
}

void PrefixIndex::add(Run run, const std::set<qint64>& passedOver)
{
    if (run.size() == 0) {
        return;
    }
    for (auto it = passedOver.lower_bound(run.firstKey());
         it != passedOver.end() && *it <= run.lastKey(); ++it) {
        run.markDead(*it);
    }
    // Keeps m_runs ordered by first key: findFirst stops at the first run that answers, and remove
    // finds a key's run by binary search.
    const auto at =
        std::lower_bound(m_runs.begin(), m_runs.end(), run.firstKey(),
                         [](const Run& held, qint64 key) { return held.firstKey() < key; });
    m_runs.insert(at, std::move(run));
}

std::optional<qint64> PrefixIndex::findFirst(std::string_view prefix) const
{
    qint64 best = none;
    if (!m_runs.empty()) {
        std::string past(prefix);
        // Values starting with "ap" lie from "ap" up to, not including, "ap" and this byte. An
        // empty prefix spans the whole run.
        past.push_back(pastEveryValue);
        for (const Run& run : m_runs) {
            best = run.rangeMinimum(run.lowerBound(prefix), run.lowerBound(past));
            if (best != none) {
                break; // the runs after it hold larger keys only
            }
        }
    }
    // Needed even when a run has answered, as a changed or new row may have a smaller key. The
    // lowest qint64 starts the walk before all entries of the same value. It visits each match, so
    // its cost grows with the overlay.
    for (auto it = m_overlay.lower_bound({std::string(prefix), std::numeric_limits<qint64>::min()});
         it != m_overlay.end() && std::string_view(it->first).starts_with(prefix); ++it) {
        best = std::min(best, it->second);
    }
    return best == none ? std::nullopt : std::optional<qint64>(best);
}

// The new value goes to the overlay even if a run held the same one: a key marked dead in a run is
// not revived. With nullopt the removal is all.
void PrefixIndex::put(qint64 key, std::optional<std::string_view> value)
{
    remove(key);
    if (value) {
        m_overlay.emplace(std::string(*value), key);
        m_overlayByKey.emplace(key, std::string(*value));
    }
}

void PrefixIndex::remove(qint64 key)
{
    // The run whose stretch holds key, if any.
    const auto after =
        std::upper_bound(m_runs.begin(), m_runs.end(), key,
                         [](qint64 wanted, const Run& held) { return wanted < held.firstKey(); });
    // after is the first run that begins past key, so the one before it is the candidate. With
    // runs 1 to 100 and 200 to 300, key 150 falls between them and no run is touched.
    if (after != m_runs.begin() && key <= std::prev(after)->lastKey()) {
        std::prev(after)->markDead(key);
    }
    const auto held = m_overlayByKey.find(key);
    if (held != m_overlayByKey.end()) {
        // The set is ordered by value, so the map supplies the value that finds the pair. The set
        // goes first, as held is gone after the map's erase.
        m_overlay.erase({held->second, key});
        m_overlayByKey.erase(held);
    }
}

std::size_t PrefixIndex::bytes() const
{
    // The overlay's nodes: two copies of the value and the tree links around each.
    std::size_t total = 0;
    for (const auto& [key, value] : m_overlayByKey) {
        total += 2 * (value.capacity() + 96);
    }
    for (const Run& run : m_runs) {
        total += run.bytes();
    }
    return total + m_runs.capacity() * sizeof(Run);
}

std::size_t PrefixIndex::builtSize() const
{
    std::size_t total = 0;
    for (const Run& run : m_runs) {
        total += run.size();
    }
    return total;
}

// The work shares ownership of the sorted values and copies the shapes, so it touches neither this
// index nor its runs. It fills to in the order of from, which useFile relies on, and is to be
// called once: a second call would append to the same lists.
PrefixIndex::KeepWork PrefixIndex::keepInFile(const QString& folder) const
{
    // The runs' sorted values as they are now, which they stay while the work reads them.
    Kept kept;
    for (const Run& run : m_runs) {
        kept.from.push_back(run.m_sorted);
    }
    // What keptAt needs of a run besides its sorted values: copied, as the run itself may change.
    struct Shape
    {
        std::size_t buckets;
        std::size_t bucketsAt;
        std::size_t textAt;
    };
    std::vector<Shape> shapes;
    for (const Run& run : m_runs) {
        shapes.push_back({run.m_buckets, run.m_bucketsAt, run.m_textAt});
    }
    return [folder, kept = std::move(kept), shapes = std::move(shapes)]() mutable {
        std::vector<std::string_view> pieces;
        for (const auto& sorted : kept.from) {
            pieces.emplace_back(sorted->owned.data(), sorted->size);
        }
        std::vector<std::size_t> at;
        const std::shared_ptr<const KeptFile> file = KeptFile::write(folder, pieces, at);
        for (std::size_t i = 0; i < kept.from.size(); ++i) {
            Run shape;
            shape.m_sorted = kept.from[i];
            shape.m_buckets = shapes[i].buckets;
            shape.m_bucketsAt = shapes[i].bucketsAt;
            shape.m_textAt = shapes[i].textAt;
            kept.to.push_back(shape.keptAt(file, at[i]));
        }
        return kept;
    };
}

// Matches by pointer and not by position, since add may have put in runs while the file was
// written. Dead marks and the tree belong to the run and stay as they are. The old values' memory
// is freed once the last holder, kept included, lets go.
void PrefixIndex::useFile(const Kept& kept)
{
    for (Run& run : m_runs) {
        const auto at = std::find(kept.from.begin(), kept.from.end(), run.m_sorted);
        if (at != kept.from.end()) {
            run.m_sorted = kept.to[static_cast<std::size_t>(at - kept.from.begin())];
        }
    }
}

bool PrefixIndex::inFile() const
{
    // Without the first test an index with no runs would count as being in a file.
    return !m_runs.empty() &&
           std::all_of(m_runs.begin(), m_runs.end(), [](const Run& run) { return run.inFile(); });
}

} // namespace ListSearch
