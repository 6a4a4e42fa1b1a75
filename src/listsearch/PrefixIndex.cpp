#include "listsearch/PrefixIndex.h"

#include "base/Parallel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <stdexcept>

namespace ListSearch {

namespace {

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

// Buckets of the sort per thread: enough that an unlucky split leaves no thread idle for long.
constexpr std::size_t bucketsPerThread = 8;

// Above every byte of UTF-8: the first value after all that start with a prefix.
constexpr char pastEveryValue = '\xFF';

} // namespace

void PrefixIndex::Part::add(qint64 key, std::string_view value)
{
    text.append(value);
    ends.push_back(text.size());
    keys.push_back(key);
}

void PrefixIndex::Values::append(std::string_view value)
{
    if (m_count % bucketSize == 0) {
        m_buckets.push_back(m_text.size());
        putNumber(m_text, value.size());
        m_text.append(value);
    } else {
        const std::size_t limit = std::min(value.size(), m_last.size());
        std::size_t shared = 0;
        while (shared < limit && value[shared] == m_last[shared]) {
            ++shared;
        }
        putNumber(m_text, shared);
        putNumber(m_text, value.size() - shared);
        m_text.append(value.substr(shared));
    }
    m_last.assign(value);
    ++m_count;
}

std::string_view PrefixIndex::Values::head(std::size_t bucket) const
{
    const char* p = m_text.data() + m_buckets[bucket];
    const std::size_t length = getNumber(p);
    return {p, length};
}

std::size_t PrefixIndex::Values::lowerBound(std::string_view key) const
{
    // The first bucket whose head is not below key; the answer lies in the bucket before it.
    std::size_t low = 0;
    std::size_t high = m_buckets.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (head(middle) < key) {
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
    const char* p = m_text.data() + m_buckets[bucket];
    std::string value;
    for (std::size_t i = first; i < last; ++i) {
        if (i == first) {
            const std::size_t length = getNumber(p);
            value.assign(p, length);
            p += length;
        } else {
            const std::size_t shared = getNumber(p);
            const std::size_t rest = getNumber(p);
            value.resize(shared);
            value.append(p, rest);
            p += rest;
        }
        if (!(value < key)) {
            return i;
        }
    }
    return last;
}

PrefixIndex PrefixIndex::build(const std::vector<Part>& parts, int threads,
                               const std::function<void()>& checkpoint)
{
    PrefixIndex index;
    std::size_t total = 0;
    qint64 low = none;
    qint64 high = std::numeric_limits<qint64>::min();
    for (const Part& part : parts) {
        total += part.keys.size();
        for (qint64 key : part.keys) {
            low = std::min(low, key);
            high = std::max(high, key);
        }
    }
    if (total == 0) {
        return index;
    }
    if (parts.size() > std::numeric_limits<quint16>::max()) {
        throw std::length_error("PrefixIndex::build: too many parts");
    }
    index.m_count = total;
    index.m_base = low;
    index.m_lastKey = high;
    const auto range = static_cast<quint64>(high) - static_cast<quint64>(low);
    index.m_dense = range < 16 * static_cast<quint64>(total) + 65536;
    if (index.m_dense) {
        index.m_deadBits.assign(static_cast<std::size_t>(range / 64 + 1), 0);
    }

    // A sample sort: the values are dealt into buckets by their first eight bytes, between
    // splitters drawn from a sample, and the buckets sorted at once, so that laid end to end
    // they are sorted with no merging.
    struct Ref
    {
        quint64 head;   // eight bytes of the value from the depth being sorted on
        quint32 item;   // in its part
        quint16 part;   // parts are in key order: part and item order rows by key
        quint16 length; // bytes of the value from that depth, 0 to 8; 9: more follow
    };
    auto load = [&parts](Ref& ref, std::size_t depth) {
        const std::string_view value = parts[ref.part].value(ref.item);
        const std::string_view rest =
            value.size() > 8 * depth ? value.substr(8 * depth) : std::string_view();
        ref.head = headOf(rest);
        ref.length = static_cast<quint16>(std::min<std::size_t>(rest.size(), 9));
    };
    auto less = [](const Ref& a, const Ref& b) {
        if (a.head != b.head) {
            return a.head < b.head;
        }
        if (a.length != b.length) {
            return a.length < b.length; // a value that ends sorts before its longer relatives
        }
        return a.part != b.part ? a.part < b.part : a.item < b.item;
    };
    // Sorts eight bytes at a time: values that agree so far and go on are sorted again on
    // their next eight bytes, so comparisons read the refs and not the values.
    auto sortRefs = [&](Ref* first, Ref* last) {
        struct Range
        {
            Ref* first;
            Ref* last;
            std::size_t depth;
        };
        std::vector<Range> todo{{first, last, 0}};
        while (!todo.empty()) {
            const Range part = todo.back();
            todo.pop_back();
            std::sort(part.first, part.last, less);
            for (Ref* run = part.first; run != part.last;) {
                Ref* end = run + 1;
                while (end != part.last && end->head == run->head && end->length == run->length) {
                    ++end;
                }
                if (run->length == 9 && end - run > 1) {
                    for (Ref* ref = run; ref != end; ++ref) {
                        load(*ref, part.depth + 1);
                    }
                    todo.push_back({run, end, part.depth + 1});
                }
                run = end;
            }
        }
    };
    std::vector<quint64> splitters;
    {
        std::mt19937_64 random(total);
        for (std::size_t i = 0; i < 64 * bucketsPerThread * static_cast<std::size_t>(threads);
             ++i) {
            const Part& part = parts[random() % parts.size()];
            if (!part.keys.empty()) {
                splitters.push_back(headOf(part.value(random() % part.keys.size())));
            }
        }
        std::sort(splitters.begin(), splitters.end());
        std::vector<quint64> chosen;
        for (std::size_t i = 64; i < splitters.size(); i += 64) {
            if (chosen.empty() || chosen.back() != splitters[i]) {
                chosen.push_back(splitters[i]);
            }
        }
        splitters = std::move(chosen);
    }
    const std::size_t buckets = splitters.size() + 1;
    auto bucketOf = [&](quint64 head) {
        return static_cast<std::size_t>(std::upper_bound(splitters.begin(), splitters.end(), head) -
                                        splitters.begin());
    };
    // Each part counts what it gives each bucket, then writes its refs there.
    std::vector<std::vector<std::size_t>> counts(parts.size(), std::vector<std::size_t>(buckets));
    Parallel::forEach(parts.size(), threads, [&](std::size_t p) {
        for (std::size_t i = 0; i < parts[p].keys.size(); ++i) {
            ++counts[p][bucketOf(headOf(parts[p].value(i)))];
        }
    });
    std::vector<std::size_t> bucketStart(buckets + 1, 0);
    std::vector<std::vector<std::size_t>> at(parts.size(), std::vector<std::size_t>(buckets));
    for (std::size_t b = 0, next = 0; b < buckets; ++b) {
        bucketStart[b] = next;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            at[p][b] = next;
            next += counts[p][b];
        }
        bucketStart[b + 1] = next;
    }
    counts.clear();
    std::vector<Ref> refs(total);
    Parallel::forEach(parts.size(), threads, [&](std::size_t p) {
        for (std::size_t i = 0; i < parts[p].keys.size(); ++i) {
            Ref ref{0, static_cast<quint32>(i), static_cast<quint16>(p), 0};
            load(ref, 0);
            refs[at[p][bucketOf(ref.head)]++] = ref;
        }
    });
    Parallel::forEach(buckets, threads, [&](std::size_t b) {
        if (checkpoint) {
            checkpoint();
        }
        sortRefs(refs.data() + bucketStart[b], refs.data() + bucketStart[b + 1]);
    });

    const bool narrow = range < std::numeric_limits<quint32>::max();
    if (narrow) {
        index.m_narrow.reserve(total);
    } else {
        index.m_wide.reserve(total);
    }
    // The values lie all over the parts: ask for them well before they are needed.
    constexpr std::size_t ahead = 16;
    auto prefetch = [&](const Ref& ref) {
        const Part& part = parts[ref.part];
        __builtin_prefetch(part.text.data() + (ref.item == 0 ? 0 : part.ends[ref.item - 1]));
        __builtin_prefetch(&part.keys[ref.item]);
    };
    for (std::size_t i = 0; i < std::min(ahead, refs.size()); ++i) {
        prefetch(refs[i]);
    }
    std::size_t bytes = 0;
    for (const Part& part : parts) {
        bytes += part.text.size();
    }
    index.m_values.reserve(bytes + 2 * total); // front coding stores less; finish() trims it
    constexpr std::size_t entriesPerCheckpoint = 65536;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (checkpoint && i % entriesPerCheckpoint == 0) {
            checkpoint();
        }
        if (i + ahead < refs.size()) {
            prefetch(refs[i + ahead]);
        }
        const Ref& ref = refs[i];
        const Part& part = parts[ref.part];
        index.m_values.append(part.value(ref.item));
        const qint64 key = part.keys[ref.item];
        if (narrow) {
            index.m_narrow.push_back(static_cast<quint32>(key - low));
        } else {
            index.m_wide.push_back(key);
        }
    }
    index.m_values.finish();

    const std::size_t blocks = (total + blockSize - 1) / blockSize;
    index.m_leaves = std::bit_ceil(blocks);
    index.m_tree.assign(2 * index.m_leaves, none);
    for (std::size_t b = 0; b < blocks; ++b) {
        index.m_tree[index.m_leaves + b] = index.blockMinimum(b);
    }
    for (std::size_t node = index.m_leaves - 1; node > 0; --node) {
        index.m_tree[node] = std::min(index.m_tree[2 * node], index.m_tree[2 * node + 1]);
    }
    return index;
}

bool PrefixIndex::dead(qint64 key) const
{
    if (m_dense) {
        const auto offset = static_cast<quint64>(key) - static_cast<quint64>(m_base);
        return (m_deadBits[offset / 64] >> (offset % 64) & 1) != 0;
    }
    return m_deadSet.count(key) != 0;
}

void PrefixIndex::markDead(qint64 key)
{
    if (m_count == 0 || key < m_base || key > m_lastKey) {
        return; // not a key of the built part
    }
    if (m_dense) {
        const auto offset = static_cast<quint64>(key) - static_cast<quint64>(m_base);
        m_deadBits[offset / 64] |= quint64(1) << (offset % 64);
    } else {
        m_deadSet.insert(key);
    }
}

qint64 PrefixIndex::blockMinimum(std::size_t block) const
{
    qint64 best = none;
    const std::size_t last = std::min(m_count, (block + 1) * blockSize);
    for (std::size_t i = block * blockSize; i < last; ++i) {
        const qint64 key = keyOf(i);
        if (key < best && !dead(key)) {
            best = key;
        }
    }
    return best;
}

void PrefixIndex::fixBlock(std::size_t block) const
{
    std::size_t node = m_leaves + block;
    m_tree[node] = blockMinimum(block);
    for (node /= 2; node > 0; node /= 2) {
        m_tree[node] = std::min(m_tree[2 * node], m_tree[2 * node + 1]);
    }
}

std::pair<qint64, std::size_t> PrefixIndex::treeMinimum(std::size_t first, std::size_t last) const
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

qint64 PrefixIndex::rangeMinimum(std::size_t first, std::size_t last) const
{
    qint64 best = none;
    auto scan = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const qint64 key = keyOf(i);
            if (key < best && !dead(key)) {
                best = key;
            }
        }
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

std::optional<qint64> PrefixIndex::findFirst(std::string_view prefix) const
{
    qint64 best = none;
    if (m_count > 0) {
        std::string past(prefix);
        past.push_back(pastEveryValue);
        best = rangeMinimum(m_values.lowerBound(prefix), m_values.lowerBound(past));
    }
    for (auto it = m_overlay.lower_bound({std::string(prefix), std::numeric_limits<qint64>::min()});
         it != m_overlay.end() && std::string_view(it->first).starts_with(prefix); ++it) {
        best = std::min(best, it->second);
    }
    return best == none ? std::nullopt : std::optional<qint64>(best);
}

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
    markDead(key);
    const auto held = m_overlayByKey.find(key);
    if (held != m_overlayByKey.end()) {
        m_overlay.erase({held->second, key});
        m_overlayByKey.erase(held);
    }
}

std::size_t PrefixIndex::bytes() const
{
    // The overlay's nodes: two copies of the value and the tree links around each.
    std::size_t overlay = 0;
    for (const auto& [key, value] : m_overlayByKey) {
        overlay += 2 * (value.capacity() + 96);
    }
    return m_values.bytes() + m_narrow.capacity() * sizeof(quint32) +
           m_wide.capacity() * sizeof(qint64) + m_deadBits.capacity() * sizeof(quint64) +
           m_deadSet.size() * 32 + m_tree.capacity() * sizeof(qint64) + overlay;
}

} // namespace ListSearch
