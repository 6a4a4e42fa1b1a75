#pragma once

#include <QtGlobal>

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ListSearch {

// One column's values in a form that answers "the first row, in table order, whose value starts
// with these bytes" in logarithmic time. Rows are named by their keys, and table order is key
// order. The values are compared as given (the caller folds them); nulls are never held.
//
// Built once from the column's values; after that an edit, an insert or a delete costs time that
// does not grow with the table: the built part only learns that a key is gone, and changed or new
// rows wait in a small sorted overlay beside it.
class PrefixIndex
{
public:
    // The values of a stretch of rows, as a reader hands them over.
    struct Part
    {
        std::string text;              // the values one after another
        std::vector<std::size_t> ends; // where each value ends in text
        std::vector<qint64> keys;      // the key of each value

        void add(qint64 key, std::string_view value);
        std::string_view value(std::size_t i) const
        {
            const std::size_t start = i == 0 ? 0 : ends[i - 1];
            return {text.data() + start, ends[i] - start};
        }
    };

    PrefixIndex() = default;

    // Sorts the parts' values; the parts are sorted at the same time, one thread each, up to
    // threads at once.
    // checkpoint, if given, is called now and then and may throw to stop the build.
    static PrefixIndex build(const std::vector<Part>& parts, int threads,
                             const std::function<void()>& checkpoint = {});

    // The smallest key whose value starts with prefix.
    std::optional<qint64> findFirst(std::string_view prefix) const;

    // The row with key now holds value (nullopt: null), whether it was held before or not.
    void put(qint64 key, std::optional<std::string_view> value);
    void remove(qint64 key);

    // Memory held, in bytes.
    std::size_t bytes() const;
    // Values held in the built part (deleted ones included) and in the overlay.
    std::size_t builtSize() const { return m_count; }
    std::size_t overlaySize() const { return m_overlay.size(); }

private:
    static constexpr std::size_t bucketSize = 16; // values per front-coded bucket
    static constexpr std::size_t blockSize = 64;  // entries per block of the minimum tree
    static constexpr qint64 none = std::numeric_limits<qint64>::max();

    // Sorted values, front-coded: each bucket starts with a whole value; the others store how
    // many bytes they share with the one before, and the rest.
    class Values
    {
    public:
        void append(std::string_view value);
        void reserve(std::size_t bytes) { m_text.reserve(bytes); }
        void finish() { m_text.shrink_to_fit(), m_buckets.shrink_to_fit(); }
        std::size_t size() const { return m_count; }
        // The first index whose value is not below key.
        std::size_t lowerBound(std::string_view key) const;
        std::size_t bytes() const
        {
            return m_text.capacity() + m_buckets.capacity() * sizeof(std::size_t);
        }

    private:
        std::string_view head(std::size_t bucket) const;

        std::string m_text;
        std::vector<std::size_t> m_buckets; // offset of each bucket in m_text
        std::string m_last;
        std::size_t m_count = 0;
    };

    qint64 keyOf(std::size_t entry) const
    {
        return m_narrow.empty() ? m_wide[entry] : m_base + m_narrow[entry];
    }
    bool dead(qint64 key) const;
    void markDead(qint64 key);
    void fixBlock(std::size_t block) const;
    qint64 blockMinimum(std::size_t block) const;
    // The smallest live key among entries [first, last).
    qint64 rangeMinimum(std::size_t first, std::size_t last) const;
    // The smallest block minimum among blocks [first, last), with the block that holds it.
    std::pair<qint64, std::size_t> treeMinimum(std::size_t first, std::size_t last) const;

    Values m_values;
    std::size_t m_count = 0;
    // The key of each sorted value: as an offset from m_base when the keys' range allows.
    qint64 m_base = 0;
    std::vector<quint32> m_narrow;
    std::vector<qint64> m_wide;

    // Keys of the built part that no longer hold their built value: one bit per key of the
    // range where the keys are dense, else a set.
    bool m_dense = true;
    qint64 m_lastKey = 0;
    std::vector<quint64> m_deadBits;
    std::unordered_set<qint64> m_deadSet;

    // Minimum tree over the blocks' smallest live keys; a block whose minimum died is fixed
    // when a search meets it.
    mutable std::vector<qint64> m_tree;
    std::size_t m_leaves = 0;

    // Rows changed or added since the build.
    std::map<qint64, std::string> m_overlayByKey;
    std::set<std::pair<std::string, qint64>> m_overlay;
};

} // namespace ListSearch
