#include "engine/rows/PageWatch.h"

#include "base/Parallel.h"
#include "engine/sqlite/PageBytes.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace Engine::PageWatch {

namespace {

constexpr quint8 interiorTable = 5;
constexpr quint8 leafTable = 13;
// Deeper than any tree of a file the engine can address.
constexpr int deepest = 40;
// Leaves checksummed per task.
constexpr std::size_t leavesPerTask = 512;
// Leaves that follow each other in the file are read at once, up to this many.
constexpr std::size_t pagesPerRead = 64;
// Of the threads the machine gives: the window's own thread keeps answering the user meanwhile.
constexpr int threadShare = 2;

// A page or a field that makes no sense for the table: the look gives up.
struct Unreadable
{
};

using PageBytes::u16At;
using PageBytes::u32At;

// The engine's variable-length integer at at, within end; moves at past it.
quint64 varint(const uchar*& at, const uchar* end)
{
    quint64 value = 0;
    if (!PageBytes::varint(at, end, value)) {
        throw Unreadable{};
    }
    return value;
}

quint64 mixed(quint64 sum, quint64 word)
{
    sum = (sum ^ word) * 0x9E3779B97F4A7C15ULL;
    return sum ^ (sum >> 31);
}

// A checksum of n bytes, on from sum: four lanes at once, which the processor runs side by side.
quint64 fold(quint64 sum, const uchar* bytes, std::size_t n)
{
    std::array<quint64, 4> lanes{sum, sum ^ 0x243F6A8885A308D3ULL, sum + 0x13198A2E03707344ULL,
                                 ~sum};
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
            quint64 word = 0;
            std::memcpy(&word, bytes + i + 8 * lane, 8);
            lanes[lane] = mixed(lanes[lane], word);
        }
    }
    sum = mixed(mixed(mixed(mixed(n, lanes[0]), lanes[1]), lanes[2]), lanes[3]);
    for (; i < n; ++i) {
        sum = mixed(sum, bytes[i]);
    }
    return sum;
}

// The file as the engine's handle of it reads, page by page.
class Pages
{
public:
    explicit Pages(sqlite3* db)
    {
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &m_file) != SQLITE_OK ||
            m_file == nullptr || m_file->pMethods == nullptr) {
            throw Unreadable{};
        }
        uchar header[100];
        read(header, sizeof header, 0);
        if (std::memcmp(header, "SQLite format 3", 16) != 0) {
            throw Unreadable{};
        }
        // Version 2: WAL mode, whose newest pages are in the log beside the file.
        if (header[18] != 1 || header[19] != 1) {
            throw Unreadable{};
        }
        const quint32 size = u16At(header + 16);
        m_pageSize = size == 1 ? 65536 : size;
        if (m_pageSize < 512 || (m_pageSize & (m_pageSize - 1)) != 0 || header[20] > 200) {
            throw Unreadable{};
        }
        m_usable = m_pageSize - header[20];
        m_counter = u32At(header + 24);
        sqlite3_int64 bytes = 0;
        if (m_file->pMethods->xFileSize(m_file, &bytes) != SQLITE_OK) {
            throw Unreadable{};
        }
        m_count = static_cast<quint32>(
            std::min<sqlite3_int64>(bytes / m_pageSize, std::numeric_limits<quint32>::max()));
        if (u32At(header + 92) == m_counter && u32At(header + 28) != 0) {
            m_count = std::min(m_count, u32At(header + 28));
        }
    }

    quint32 pageSize() const { return m_pageSize; }
    quint32 usable() const { return m_usable; }
    quint32 count() const { return m_count; }
    quint32 counter() const { return m_counter; }

    // Page number into bytes (pageSize of them), and the count pages from it.
    void page(quint32 number, uchar* bytes, quint32 count = 1) const
    {
        if (number == 0 || count == 0 || number > m_count || count > m_count - number + 1) {
            throw Unreadable{};
        }
        read(bytes, static_cast<int>(m_pageSize * count),
             static_cast<qint64>(number - 1) * static_cast<qint64>(m_pageSize));
    }

private:
    void read(uchar* bytes, int n, qint64 offset) const
    {
        if (m_file->pMethods->xRead(m_file, bytes, n, offset) != SQLITE_OK) {
            throw Unreadable{};
        }
    }

    sqlite3_file* m_file = nullptr;
    quint32 m_pageSize = 0;
    quint32 m_usable = 0;
    quint32 m_count = 0;
    quint32 m_counter = 0;
};

// The b-tree header of a page and its cells' offsets, all checked to lie inside it.
struct Node
{
    quint8 type = 0;
    quint32 cells = 0;
    const uchar* pointers = nullptr;
    quint32 right = 0; // the right-most child of an interior page

    Node(const uchar* page, quint32 number, quint32 usable)
    {
        const quint32 at = number == 1 ? 100 : 0;
        type = page[at];
        if (type != interiorTable && type != leafTable) {
            throw Unreadable{};
        }
        const quint32 headerSize = type == leafTable ? 8 : 12;
        cells = u16At(page + at + 3);
        if (at + headerSize + 2 * cells > usable) {
            throw Unreadable{};
        }
        if (type == interiorTable) {
            right = u32At(page + at + 8);
        }
        pointers = page + at + headerSize;
    }

    const uchar* cell(const uchar* page, quint32 i, quint32 usable) const
    {
        const quint32 offset = u16At(pointers + 2 * i);
        if (offset >= usable) {
            throw Unreadable{};
        }
        return page + offset;
    }
};

// The leaf pages under root, in key order.
std::vector<quint32> leafPages(const Pages& pages, quint32 root)
{
    std::vector<quint32> leaves;
    std::vector<bool> seen(static_cast<std::size_t>(pages.count()) + 1, false);
    std::vector<uchar> bytes(pages.pageSize());
    // Children still to visit, the next one last, with their depth.
    std::vector<std::pair<quint32, int>> stack{{root, 0}};
    while (!stack.empty()) {
        const auto [number, depth] = stack.back();
        stack.pop_back();
        if (number == 0 || number > pages.count() || seen[number] || depth > deepest) {
            throw Unreadable{};
        }
        seen[number] = true;
        pages.page(number, bytes.data());
        const Node node(bytes.data(), number, pages.usable());
        if (node.type == leafTable) {
            leaves.push_back(number);
            continue;
        }
        stack.emplace_back(node.right, depth + 1);
        for (quint32 i = node.cells; i-- > 0;) {
            const uchar* cell = node.cell(bytes.data(), i, pages.usable());
            if (cell + 4 > bytes.data() + pages.usable()) {
                throw Unreadable{};
            }
            stack.emplace_back(u32At(cell), depth + 1);
        }
    }
    return leaves;
}

// One leaf's keys and checksum from its bytes, its rows' overflow pages folded in.
Leaf leafOf(const Pages& pages, quint32 number, const uchar* page, std::vector<uchar>& overflow)
{
    const quint32 usable = pages.usable();
    const Node node(page, number, usable);
    if (node.type != leafTable) {
        throw Unreadable{};
    }
    Leaf leaf;
    leaf.sum = fold(0x243F6A8885A308D3ULL, page, usable);
    // Where a row's payload stops being kept in the leaf (the file format's own rule).
    const quint64 maxLocal = usable - 35;
    const quint64 minLocal = (usable - 12) * 32 / 255 - 23;
    const uchar* end = page + usable;
    for (quint32 i = 0; i < node.cells; ++i) {
        const uchar* at = node.cell(page, i, usable);
        const quint64 payload = varint(at, end);
        const auto key = static_cast<qint64>(varint(at, end));
        if (i == 0) {
            leaf.first = key;
        }
        leaf.last = key;
        if (payload <= maxLocal) {
            continue;
        }
        const quint64 rest = minLocal + (payload - minLocal) % (usable - 4);
        const quint64 local = rest <= maxLocal ? rest : minLocal;
        if (at + local + 4 > end) {
            throw Unreadable{};
        }
        quint32 next = u32At(at + local);
        // As many pages as the payload fills; a chain that runs on or ends early is damaged.
        for (quint64 left = payload - local; left > 0;) {
            if (next == 0) {
                throw Unreadable{};
            }
            pages.page(next, overflow.data());
            const quint64 here = std::min<quint64>(left, usable - 4);
            leaf.sum = fold(leaf.sum, overflow.data(), static_cast<std::size_t>(here) + 4);
            left -= here;
            next = u32At(overflow.data());
        }
    }
    return leaf;
}

} // namespace

std::optional<Leaves> read(sqlite3* db, qint64 root)
{
    try {
        const Pages pages(db);
        if (root <= 0 || root > pages.count()) {
            return std::nullopt;
        }
        const std::vector<quint32> numbers = leafPages(pages, static_cast<quint32>(root));
        Leaves leaves(numbers.size());
        const std::size_t tasks = (numbers.size() + leavesPerTask - 1) / leavesPerTask;
        const int threads = std::max(1, Parallel::threads() / threadShare);
        Parallel::forEach(tasks, threads, [&](std::size_t task) {
            std::vector<uchar> bytes(static_cast<std::size_t>(pages.pageSize()) * pagesPerRead);
            std::vector<uchar> overflow(pages.pageSize());
            const std::size_t last = std::min(numbers.size(), (task + 1) * leavesPerTask);
            for (std::size_t i = task * leavesPerTask; i < last;) {
                std::size_t run = 1;
                while (i + run < last && run < pagesPerRead &&
                       numbers[i + run] == numbers[i] + run) {
                    ++run;
                }
                pages.page(numbers[i], bytes.data(), static_cast<quint32>(run));
                for (std::size_t k = 0; k < run; ++k) {
                    leaves[i + k] = leafOf(pages, numbers[i + k],
                                           bytes.data() + k * pages.pageSize(), overflow);
                }
                i += run;
            }
        });
        return leaves;
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

std::vector<std::pair<qint64, qint64>> changed(const Leaves& before, const Leaves& now)
{
    // Both in key order, the leaves of each apart: a leaf equal in keys and checksum to its
    // counterpart holds the same rows, and every other one covers keys that changed.
    auto filled = [](const Leaves& leaves) {
        Leaves kept;
        std::copy_if(leaves.begin(), leaves.end(), std::back_inserter(kept),
                     [](const Leaf& leaf) { return leaf.first <= leaf.last; });
        return kept;
    };
    const Leaves a = filled(before);
    const Leaves b = filled(now);
    std::vector<std::pair<qint64, qint64>> ranges;
    auto cover = [&ranges](const Leaf& leaf) { ranges.emplace_back(leaf.first, leaf.last); };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            ++i;
            ++j;
        } else if (j == b.size() || (i < a.size() && a[i].last < b[j].first)) {
            cover(a[i++]);
        } else if (i == a.size() || b[j].last < a[i].first) {
            cover(b[j++]);
        } else {
            // Overlapping and not the same: both cover changed keys.
            const bool aEnds = a[i].last <= b[j].last;
            const bool bEnds = b[j].last <= a[i].last;
            cover(a[i]);
            cover(b[j]);
            i += aEnds ? 1 : 0;
            j += bEnds ? 1 : 0;
        }
    }
    // Sorted, and overlapping ranges joined.
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<qint64, qint64>> joined;
    for (const auto& range : ranges) {
        if (!joined.empty() && range.first <= joined.back().second) {
            joined.back().second = std::max(joined.back().second, range.second);
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

std::optional<quint32> changeCounter(sqlite3* db)
{
    try {
        return Pages(db).counter();
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

} // namespace Engine::PageWatch
