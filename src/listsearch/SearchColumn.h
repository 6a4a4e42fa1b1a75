#pragma once

#include "engine/rows/RowSource.h"
#include "listsearch/PrefixIndex.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace ListSearch {

// The search criterion and a copy of one column made for it: every value upper-cased once and
// sorted, so a search compares bytes and never asks the engine. A value starts with the search
// text when its upper-cased form starts with the upper-cased text, both in Unicode's composed
// form (NFC); null values never match; the
// empty text matches every non-null value; a text holding half of a character (a lone
// surrogate) matches nothing. Rows are named by their keys.
class SearchColumn
{
public:
    // The form both sides are compared in.
    static QByteArray folded(const QString& text);
    static bool matches(const QVariant& value, const QString& text);
    // Appends the folded form of a UTF-8 value to out.
    static void fold(std::string& out, const char* utf8, int bytes);

    // Reads the field of every row of source, in parts at once where the source allows, and
    // sorts them with up to threads threads.
    static SearchColumn build(Engine::RowSource& source, int field, int threads);

    // The same apart, for a worker thread where the source reads apart: the values of the key
    // ranges given (source.scanParts), folded, calling checkpoint now and then, and sorted in
    // runs as they are read. Each run is handed to take with the range it came from and the key
    // through which that range is read by then.
    using TakeRun =
        std::function<void(std::size_t range, PrefixIndex::Run&& run, qint64 readThrough)>;
    // While writing holds true, the reading gives way: it lets go of the source, and goes on
    // where it was once writing is false again.
    static void read(Engine::RowSource& source, int field,
                     const std::vector<std::pair<qint64, qint64>>& ranges, int threads,
                     const Engine::RowSource::Checkpoint& checkpoint, const TakeRun& take,
                     const std::atomic<bool>* writing = nullptr);
    // Takes in a run read; the keys of passedOver it holds are passed over (they changed since
    // they may have been read, and this copy holds them as they are now).
    void add(PrefixIndex::Run run, const std::set<qint64>& passedOver = {});

    // The key of the first row, in key order, whose value starts with text.
    std::optional<qint64> findFirst(const QString& text) const;

    // The row with key now holds value (a new row, or a changed one).
    void put(qint64 key, const QVariant& value);
    void remove(qint64 key);

    std::size_t bytes() const { return m_index.bytes(); }

    // Keeping the sorted values in a file (PrefixIndex::keepInFile).
    PrefixIndex::KeepWork keepInFile(const QString& folder) const
    {
        return m_index.keepInFile(folder);
    }
    void useFile(const PrefixIndex::Kept& kept) { m_index.useFile(kept); }
    bool inFile() const { return m_index.inFile(); }

private:
    PrefixIndex m_index;
};

} // namespace ListSearch
