#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

class KeptFile;

namespace ListSearch {

// One column's values in a form that answers "the first row, in table order, whose value starts
// with these bytes" in logarithmic time. Rows are named by their keys, and table order is key
// order. The values are compared as given (the caller folds them); nulls are never held.
//
// The values are held in runs, each the rows of one stretch of keys sorted by value, made on
// their own as the stretch is read: a build never holds a whole column's raw values, and a
// stretch's keys fit in two bytes each where they lie close. A search asks the runs in key order,
// and the first that answers holds the smallest key.
//
// After the build an edit, an insert or a delete costs time that does not grow with the table:
// the runs only learn that a key is gone, and changed or new rows wait in a small sorted overlay
// beside them.
class PrefixIndex
{
public:
    // The values of a stretch of rows, as a reader hands them over.
    struct Part
    {
        std::string text;              // the values one after another
        std::vector<std::size_t> ends; // where each value ends in text
        std::vector<qint64> keys;      // the key of each value, ascending

        void add(qint64 key, std::string_view value);
        std::string_view value(std::size_t i) const
        {
            const std::size_t start = i == 0 ? 0 : ends[i - 1];
            return {text.data() + start, ends[i] - start};
        }
        std::size_t size() const { return keys.size(); }
        // Whether the value of key, which follows the others, belongs in a run of its own.
        bool full(qint64 key) const;
        void clear();
    };

    // One stretch of rows sorted by value. Made on any thread; after that searched and changed
    // on one. Its sorted values never change, so they may be read on another thread meanwhile.
    class Run
    {
    public:
        static Run sort(const Part& part);

        Run() = default;
        Run(Run&&) noexcept = default;
        Run& operator=(Run&&) noexcept = default;
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        std::size_t size() const { return m_count; }
        qint64 firstKey() const { return m_first; }
        qint64 lastKey() const { return m_last; }

    private:
        friend class PrefixIndex;

        // The sorted values and their keys, laid out as the keys (two, four or eight bytes
        // each; the narrow ones above m_first), the start of each bucket, then the buckets:
        // sixteen values front-coded, the first whole and the others as the bytes they add to
        // the one before. In memory of their own, or in a file, with what a search needs to find
        // its way kept in memory: each bucket's start, and its first value's first eight bytes.
        struct Sorted
        {
            std::string owned;
            std::shared_ptr<const KeptFile> file;
            std::size_t at = 0; // in the file
            std::size_t size = 0;
            std::vector<quint32> bucketStarts;
            std::vector<quint64> heads;
            std::vector<quint8> headLengths; // 0 to 8; 9: longer
        };

        bool inFile() const { return m_sorted->file != nullptr; }
        // Reads bytes [from, from + size) of the sorted values: where they are in memory, or
        // through buffer.
        const char* bytesAt(std::size_t from, std::size_t size, std::string& buffer) const;
        std::size_t bucketAt(std::size_t bucket) const;
        std::size_t bucketEnd(std::size_t bucket) const;
        // Whether the first value of bucket is below key.
        bool headBelow(std::size_t bucket, std::string_view key, quint64 keyHead) const;
        // The first entry whose value is not below key.
        std::size_t lowerBound(std::string_view key) const;
        // Calls visit(key) for the entries [first, last) of one block.
        template <typename Visit>
        void forKeys(std::size_t first, std::size_t last, Visit visit) const;
        bool dead(qint64 key) const;
        void markDead(qint64 key);
        qint64 blockMinimum(std::size_t block) const;
        void fixBlock(std::size_t block) const;
        std::pair<qint64, std::size_t> treeMinimum(std::size_t first, std::size_t last) const;
        // The smallest live key among entries [first, last).
        qint64 rangeMinimum(std::size_t first, std::size_t last) const;
        std::size_t bytes() const;
        // The same sorted values kept in a file, at the given place.
        std::shared_ptr<const Sorted> keptAt(const std::shared_ptr<const KeptFile>& file,
                                             std::size_t at) const;

        std::shared_ptr<const Sorted> m_sorted;
        std::size_t m_count = 0;
        std::size_t m_buckets = 0;
        std::size_t m_bucketsAt = 0;
        std::size_t m_textAt = 0;
        int m_keyBytes = 8;
        qint64 m_first = 0;
        qint64 m_last = 0;

        // Keys that no longer hold their sorted value: a bit each where the keys lie close.
        bool m_denseDead = true;
        std::vector<quint64> m_deadBits; // made at the first death
        std::unordered_set<qint64> m_deadSet;
        std::size_t m_deadCount = 0;
        // Minimum tree over the blocks' smallest live keys; a block whose minimum died is fixed
        // when a search meets it.
        mutable std::vector<qint64> m_tree;
        std::size_t m_leaves = 0;
    };

    PrefixIndex() = default;

    // Sorts the parts' values, up to threads parts at once; a part is cut into runs where it
    // is full. checkpoint, if given, is called now and then and may throw to stop the build.
    static PrefixIndex build(const std::vector<Part>& parts, int threads,
                             const std::function<void()>& checkpoint = {});

    // Takes a run in. Runs hold stretches of keys that do not overlap, and may come in any
    // order. The keys of passedOver the run holds count as deleted from it: their values may be
    // old, and the overlay holds them as they are now, if at all.
    void add(Run run, const std::set<qint64>& passedOver = {});

    // The smallest key whose value starts with prefix, among the runs taken in and the overlay.
    std::optional<qint64> findFirst(std::string_view prefix) const;

    // The row with key now holds value (nullopt: null), whether it was held before or not.
    void put(qint64 key, std::optional<std::string_view> value);
    void remove(qint64 key);

    // Memory held, in bytes; sorted values kept in a file count only for what searching them
    // needs in memory.
    std::size_t bytes() const;
    // Values held in the runs (deleted ones included) and in the overlay.
    std::size_t builtSize() const;
    std::size_t overlaySize() const { return m_overlay.size(); }

    // Keeping the sorted values in a file of folder instead of memory: written by a job while
    // the index is in use (the sorted values never change), then taken in here. The work raises
    // the system's error when the file cannot be written.
    struct Kept
    {
        std::vector<std::shared_ptr<const Run::Sorted>> from;
        std::vector<std::shared_ptr<const Run::Sorted>> to;
    };
    using KeepWork = std::function<Kept()>;
    KeepWork keepInFile(const QString& folder) const;
    // Answers from the file from now on (runs made since the work began stay in memory).
    void useFile(const Kept& kept);
    bool inFile() const;

private:
    static constexpr qint64 none = std::numeric_limits<qint64>::max();

    std::vector<Run> m_runs; // in key order

    // Rows changed or added since the build.
    std::map<qint64, std::string> m_overlayByKey;
    std::set<std::pair<std::string, qint64>> m_overlay;
};

} // namespace ListSearch
