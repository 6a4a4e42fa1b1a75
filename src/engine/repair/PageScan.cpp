/*
 * Sorts the pages of a damaged database by what they are used for. One state per page records what
 * has claimed it, and the steps run in a fixed order: the free list, the pointer maps, the schema,
 * the tree of each schema root, then whatever is left over. Later steps pass over or refuse
 * claimed pages, so changing the order changes the result, though a tree may still take back a
 * page on the free list. Where a tree cannot be followed, a hole records the key range lost. A
 * second entry point stops after the schema to report the text encoding.
 */
#include "engine/repair/PageScan.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace Engine::PageScan {

using namespace Engine::Pages;

namespace {

// Gathers one Layout and is good for a single call, since run() moves the result out. It holds the
// file by reference, so the file must outlive it.
class Analysis
{
public:
    explicit Analysis(const PageFile& file) : m_file(file)
    {
        m_layout.state.assign(size_t(file.pageCount()) + 1, PageState::Unknown);
    }

    std::pair<TextEncoding, bool> encodingOnly()
    {
        readSchema();
        return {m_layout.encoding, m_layout.encodingFault};
    }

    Layout run()
    {
        static const QRegularExpression withoutRowid(
            QStringLiteral("\\)\\s*WITHOUT\\s+ROWID\\s*(,|$)"),
            QRegularExpression::CaseInsensitiveOption);
        readFreelist();
        markPointerMaps();
        readSchema();
        // Views and triggers are passed over by the type test. Two entries with one root share a
        // single walk, as a second would find the root already claimed.
        for (const SchemaEntry& entry : std::as_const(m_layout.schema)) {
            if ((entry.type == QLatin1String("table") || entry.type == QLatin1String("index")) &&
                entry.root > 1 && !m_layout.trees.contains(quint32(entry.root))) {
                // A table without row ids keeps its rows in an index b-tree: its root page
                // says so, or where that cannot be read, its text.
                const auto root = btreePage(m_file, quint32(entry.root));
                const bool table =
                    entry.type == QLatin1String("table") &&
                    (root ? root->table() : !withoutRowid.match(entry.sql).hasMatch());
                // An unreadable root is stored as well: walk() returns a tree with one hole over
                // all keys, so the loss stays on record.
                m_layout.trees.insert(quint32(entry.root), walk(quint32(entry.root), table));
            }
        }
        // Must come after the walks, or live pages would count as unreached. Pages that do not
        // read as b-tree pages stay Unknown.
        for (quint32 n = 2; n <= m_file.pageCount(); ++n) {
            if (m_layout.state[n] != PageState::Unknown) {
                continue;
            }
            const auto page = btreePage(m_file, n);
            if (!page) {
                continue;
            }
            m_layout.state[n] = PageState::Found;
            if (page->type == TableLeaf) {
                m_layout.unreachedLeaves.push_back(n);
            }
        }
        return std::move(m_layout);
    }

private:
    void readFreelist()
    {
        const Header& header = m_file.header();
        if (!header.magicOk) {
            m_layout.freelistIntact = header.freeTrunk == 0;
            return;
        }
        quint32 trunk = header.freeTrunk;
        QSet<quint32> seen;
        // A trunk page holds four-byte numbers: the next trunk, its count of leaves, then the
        // leaves. With 4096 usable bytes that leaves room for 1022.
        const quint32 perTrunk = m_file.usable() / 4 - 2;
        while (trunk != 0) {
            const QByteArrayView bytes = m_file.page(trunk);
            if (trunk < 2 || seen.contains(trunk) || bytes.isEmpty()) {
                m_layout.freelistIntact = false;
                break;
            }
            seen.insert(trunk);
            const quint32 count = u32At(bytes, 4);
            if (count > perTrunk) {
                m_layout.freelistIntact = false;
                break;
            }
            std::vector<quint32> leaves;
            bool sound = true;
            for (quint32 i = 0; i < count && sound; ++i) {
                const quint32 leaf = u32At(bytes, 8 + 4 * qsizetype(i));
                // The range test must come before the look into state, which it keeps in bounds.
                sound = leaf >= 2 && leaf <= m_file.pageCount() &&
                        m_layout.state[leaf] == PageState::Unknown;
                leaves.push_back(leaf);
            }
            if (!sound) {
                // A trunk whose list is damaged frees nothing: a page wrongly taken for free
                // would lose its rows.
                m_layout.freelistIntact = false;
                break;
            }
            m_layout.state[trunk] = PageState::Free;
            m_layout.mark(leaves, PageState::Free);
            m_layout.freeKnown += count + 1;
            trunk = u32At(bytes, 0);
        }
        if (m_layout.freeKnown != header.freeCount) {
            m_layout.freelistIntact = false;
        }
        if (header.freeCount > m_layout.freeKnown) {
            m_layout.freeLost = header.freeCount - m_layout.freeKnown;
        }
    }

    void markPointerMaps()
    {
        if (!m_file.header().magicOk || m_file.header().largestRoot == 0) {
            return;
        }
        // A map entry takes five bytes, and a map page stands before the pages it describes. With
        // 4096 usable bytes the step is 820, which gives pages 2, 822, 1642 and so on.
        const quint32 step = m_file.usable() / 5 + 1;
        for (quint32 n = 2; n <= m_file.pageCount(); n += step) {
            m_layout.state[n] = PageState::PointerMap;
        }
    }

    // The schema lives in the table b-tree rooted at page 1. Where that tree cannot be read,
    // its leaves are sought among the pages no tree reaches, by what their rows hold.
    void readSchema()
    {
        Tree schema = walk(1, true);
        m_layout.schemaComplete = schema.holes.isEmpty();
        std::vector<QByteArray> records;
        for (const Leaf& leaf : schema.leaves) {
            m_layout.state[leaf.page] = PageState::Schema;
            collectRecords(leaf.page, records);
        }
        // A hole is one reason to search, a bad cell in a leaf the other, as collectRecords()
        // clears the flag too. Finding leaves does not set it again, because nothing shows that
        // all of them were found.
        if (!m_layout.schemaComplete) {
            for (quint32 n = 2; n <= m_file.pageCount(); ++n) {
                if (m_layout.state[n] != PageState::Unknown) {
                    continue;
                }
                const auto page = btreePage(m_file, n);
                std::vector<QByteArray> found;
                if (page && page->type == TableLeaf && collectRecords(n, found, true)) {
                    m_layout.state[n] = PageState::Schema;
                    records.insert(records.end(), found.begin(), found.end());
                }
            }
        }
        chooseEncoding(records);
        QSet<QString> names;
        std::vector<Field> fields;
        for (const QByteArray& record : records) {
            // Each record passed decodeRecord() and schemaLike() in collectRecords(), so the five
            // fields can be indexed without checks.
            decodeRecord(record, fields);
            SchemaEntry entry;
            entry.type = textValue(record, fields[0], m_layout.encoding);
            entry.name = textValue(record, fields[1], m_layout.encoding);
            entry.table = textValue(record, fields[2], m_layout.encoding);
            entry.root = fields[3].type <= 9 ? integerValue(record, fields[3]) : 0;
            // Odd serial types from 13 up are text of (type - 13) / 2 bytes, so 23 means five
            // bytes. Automatic indexes have a null here and get an empty string.
            entry.sql = fields[4].type >= 13 && fields[4].type % 2 == 1
                            ? textValue(record, fields[4], m_layout.encoding)
                            : QString();
            // A root past the end of a file cut short still names its table.
            if (entry.root < 0 || entry.root > 0x7fffffff ||
                names.contains(entry.type + QLatin1Char(' ') + entry.name)) {
                // The first entry with a given type and name wins. A later one may be an old copy
                // from a page no longer in use, so it is dropped and the schema counts as
                // incomplete.
                m_layout.schemaComplete = false;
                continue;
            }
            names.insert(entry.type + QLatin1Char(' ') + entry.name);
            m_layout.schema.append(entry);
        }
    }

    // The records of a leaf that read as schema entries. With onlySchema, true when every
    // cell of the page does; otherwise a cell that does not marks the schema incomplete.
    bool collectRecords(quint32 number, std::vector<QByteArray>& records, bool onlySchema = false)
    {
        const auto page = btreePage(m_file, number);
        if (!page || page->type != TableLeaf) {
            return false;
        }
        Payload payload;
        std::vector<Field> fields;
        std::vector<quint32> overflow;
        for (quint32 i = 0; i < page->cells; ++i) {
            Cell cell;
            overflow.clear();
            // Each step needs the one before: the fields are decoded from the payload, and
            // schemaLike() looks at both.
            const bool read = readCell(*page, i, m_file.usable(), cell) &&
                              payload.read(m_file, *page, cell, &overflow) &&
                              decodeRecord(payload.bytes(), fields) && schemaLike(payload, fields);
            if (!read) {
                if (onlySchema) {
                    return false;
                }
                m_layout.schemaComplete = false;
                continue;
            }
            m_layout.mark(overflow, PageState::Overflow);
            records.emplace_back(payload.bytes().toByteArray());
        }
        // A leaf with no cells proves nothing, so the search does not take it for schema.
        return page->cells > 0;
    }

    static bool schemaLike(const Payload& payload, const std::vector<Field>& fields)
    {
        if (fields.size() != 5 || fields[3].type > 9) {
            return false;
        }
        for (const int text : {0, 1, 2}) {
            if (fields[text].type < 13 || fields[text].type % 2 == 0) {
                return false;
            }
        }
        const QByteArrayView type = payload.bytes().sliced(fields[0].at, fields[0].length);
        // Three encodings are tried, because chooseEncoding() runs later and works from the
        // records that passed here.
        for (const char* known : {"table", "index", "view", "trigger"}) {
            for (const TextEncoding encoding :
                 {TextEncoding::Utf8, TextEncoding::Utf16le, TextEncoding::Utf16be}) {
                if (type == encoded(known, encoding)) {
                    return true;
                }
            }
        }
        return false;
    }

    // Enough for the ASCII type names compared here: each letter is one byte, with a zero byte
    // before it in big-endian UTF-16 and after it in little-endian.
    static QByteArray encoded(const char* text, TextEncoding encoding)
    {
        QByteArray bytes;
        for (const char* c = text; *c != 0; ++c) {
            if (encoding == TextEncoding::Utf16be) {
                bytes.append('\0');
            }
            bytes.append(*c);
            if (encoding == TextEncoding::Utf16le) {
                bytes.append('\0');
            }
        }
        return bytes;
    }

    // The schema's type names say which encoding the file's text is in, whatever the header says.
    void chooseEncoding(const std::vector<QByteArray>& records)
    {
        int votes[4] = {0, 0, 0, 0};
        std::vector<Field> fields;
        for (const QByteArray& record : records) {
            decodeRecord(record, fields);
            const QByteArrayView type =
                QByteArrayView(record).sliced(fields[0].at, fields[0].length);
            for (const TextEncoding encoding :
                 {TextEncoding::Utf8, TextEncoding::Utf16le, TextEncoding::Utf16be}) {
                for (const char* known : {"table", "index", "view", "trigger"}) {
                    if (type == encoded(known, encoding)) {
                        ++votes[int(encoding)];
                    }
                }
            }
        }
        const quint32 written = m_file.header().encoding;
        // The header's encoding, or UTF-8 when its number is out of range, is the starting choice
        // and wins a tie. With 2 written and 30 records voting for 1, the choice becomes 1 and the
        // fault is set.
        int chosen = written >= 1 && written <= 3 ? int(written) : 1;
        for (int e = 1; e <= 3; ++e) {
            if (votes[e] > votes[chosen]) {
                chosen = e;
            }
        }
        m_layout.encoding = TextEncoding(chosen);
        m_layout.encodingFault = quint32(chosen) != written;
    }

    // Walks depth first with its own stack. A page is checked for its kind and claimed before it
    // is pushed, so a page taken off the stack needs no further test. In a table tree the keys of
    // interior cells narrow the range passed down, and a child that cannot be taken becomes a
    // hole.
    Tree walk(quint32 root, bool table)
    {
        Tree tree;
        tree.table = table;
        struct Step
        {
            quint32 page;
            qint64 low, high;
            int depth;
        };
        const auto fits = [&](const std::optional<BtreePage>& page) {
            return page && page->table() == table;
        };
        std::vector<Step> stack;
        {
            const auto page = btreePage(m_file, root);
            if (!fits(page) || (root != 1 && !unclaimed(root))) {
                tree.holes.append({lowestKey, highestKey, root, false, root > m_file.pageCount()});
                return tree;
            }
            m_layout.state[root] = PageState::Reached;
            stack.push_back({root, lowestKey, highestKey, 0});
        }
        std::vector<quint32> overflow;
        while (!stack.empty()) {
            const Step step = stack.back();
            stack.pop_back();
            const auto page = btreePage(m_file, step.page);
            if (!page->interior()) {
                if (table) {
                    // Table leaves are listed without reading their cells, so the overflow pages
                    // they use are not marked here.
                    tree.leaves.push_back({step.page, step.low, step.high});
                } else {
                    tree.cellPages.push_back(step.page);
                    markIndexOverflow(*page, overflow);
                }
                continue;
            }
            if (!table) {
                // Interior pages of an index hold entries of their own, while those of a table
                // hold keys and child numbers alone.
                tree.cellPages.push_back(step.page);
                markIndexOverflow(*page, overflow);
            }
            // The children with their key ranges; keys out of order leave the whole range to each.
            std::vector<Step> children;
            qint64 previous = step.low;
            bool ordered = true;
            // One round more than there are cells, for the right child, which ends at the parent's
            // bound. In a table tree, keys 10 and 20 under the range (0, 100] give (0, 10], (10,
            // 20] and (20, 100].
            for (quint32 i = 0; i <= page->cells; ++i) {
                Cell cell;
                quint32 child = page->rightChild;
                qint64 high = step.high;
                if (i < page->cells) {
                    if (!readCell(*page, i, m_file.usable(), cell)) {
                        ordered = false;
                        continue;
                    }
                    child = cell.child;
                    high = table ? cell.rowid : step.high;
                    if (table && (high <= previous || high > step.high)) {
                        ordered = false;
                    }
                }
                children.push_back({child, previous, high, step.depth + 1});
                previous = high;
            }
            if (!ordered) {
                for (Step& child : children) {
                    child.low = step.low;
                    child.high = step.high;
                }
            }
            // The leaves of a b-tree lie at one depth, so one readable leaf tells the level of its
            // unreadable siblings.
            bool childrenAreLeaves = false;
            for (const Step& child : children) {
                const auto childPage = btreePage(m_file, child.page);
                if (fits(childPage) && !childPage->interior()) {
                    childrenAreLeaves = true;
                }
            }
            // Pushed last to first, so that the lowest keys come off the stack first and the
            // leaves are listed in key order.
            for (auto child = children.rbegin(); child != children.rend(); ++child) {
                const auto childPage = btreePage(m_file, child->page);
                // unclaimed() must stay the last test: for a free page it changes the counters,
                // which is right only if the page is then taken.
                if (child->page < 2 || !fits(childPage) || step.depth > 40 ||
                    !unclaimed(child->page)) {
                    tree.holes.append({child->low, child->high, child->page, childrenAreLeaves,
                                       child->page > m_file.pageCount()});
                    continue;
                }
                // Marked before its turn comes, so a second pointer to the page, from a loop or a
                // sibling, fails unclaimed() and becomes a hole.
                m_layout.state[child->page] = PageState::Reached;
                stack.push_back(*child);
            }
        }
        std::sort(tree.holes.begin(), tree.holes.end(),
                  [](const Hole& a, const Hole& b) { return a.low < b.low; });
        return tree;
    }

    // Whether a page a tree reaches is no other tree's. A page reached from a tree is live
    // whatever the list of free pages says: that list is then damaged, and one free page it
    // should name is not named.
    bool unclaimed(quint32 page)
    {
        if (page >= m_layout.state.size()) {
            return false;
        }
        if (m_layout.state[page] == PageState::Free) {
            m_layout.freelistIntact = false;
            m_layout.freeReached = true;
            // readFreelist() counted the pages it marked Free, so this cannot fall below zero. The
            // caller marks the page Reached next, so it is moved from known to lost just once.
            --m_layout.freeKnown;
            ++m_layout.freeLost;
            return true;
        }
        return m_layout.state[page] == PageState::Unknown;
    }

    // The overflow pages of an index page's cells are part of the index.
    void markIndexOverflow(const BtreePage& page, std::vector<quint32>& overflow)
    {
        Payload payload;
        for (quint32 i = 0; i < page.cells; ++i) {
            Cell cell;
            overflow.clear();
            if (readCell(page, i, m_file.usable(), cell) &&
                payload.read(m_file, page, cell, &overflow)) {
                m_layout.mark(overflow, PageState::Overflow);
            }
        }
    }

    const PageFile& m_file;
    Layout m_layout;
};

} // namespace

void Layout::mark(const std::vector<quint32>& pages, PageState as)
{
    for (const quint32 page : pages) {
        // An earlier claim stands, and numbers past the end, which damaged cells may give, are
        // ignored.
        if (page < state.size() && state[page] == PageState::Unknown) {
            state[page] = as;
        }
    }
}

quint32 unexplainedPages(const std::vector<PageState>& state, const QHash<quint32, Tree>& trees,
                         quint32 freeLost)
{
    QSet<quint32> targets;
    for (const Tree& tree : trees) {
        for (const Hole& hole : tree.holes) {
            // A page that a hole points at is left out of the count, as the hole already reports
            // its loss.
            targets.insert(hole.target);
        }
    }
    quint32 unknown = 0;
    for (quint32 n = 2; n < state.size(); ++n) {
        if (state[n] == PageState::Unknown && !targets.contains(n)) {
            ++unknown;
        }
    }
    // With 5 unknown and 3 lost the answer is 2; with 3 unknown and 5 lost it is 0 instead of a
    // wrapped number.
    return unknown > freeLost ? unknown - freeLost : 0;
}

Layout analyse(const Pages::PageFile& file)
{
    return Analysis(file).run();
}

std::pair<Pages::TextEncoding, bool> schemaEncoding(const Pages::PageFile& file)
{
    return Analysis(file).encodingOnly();
}

} // namespace Engine::PageScan
