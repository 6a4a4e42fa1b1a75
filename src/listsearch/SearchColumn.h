#pragma once

#include "engine/rows/RowSource.h"
#include "listsearch/PrefixIndex.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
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

    // The same in two steps, for a worker thread where the source reads apart: the values of the
    // key ranges given (source.scanParts), folded, calling checkpoint now and then; then sorted.
    using Parts = std::vector<PrefixIndex::Part>;
    static Parts read(Engine::RowSource& source, int field,
                      const std::vector<std::pair<qint64, qint64>>& ranges, int threads,
                      const Engine::RowSource::Checkpoint& checkpoint);
    static SearchColumn sort(const Parts& parts, int threads,
                             const Engine::RowSource::Checkpoint& checkpoint = {});

    // Searches values read but not yet sorted, one after another in key order: each key whose
    // value starts with text is judged, until one is taken or the search stops.
    enum class Candidate
    {
        Take,
        Skip,
        Stop
    };
    static std::optional<qint64> scanFirst(const Parts& parts, const QString& text, int threads,
                                           const std::function<Candidate(qint64 key)>& judge);

    // The key of the first row, in key order, whose value starts with text.
    std::optional<qint64> findFirst(const QString& text) const;

    // The row with key now holds value (a new row, or a changed one).
    void put(qint64 key, const QVariant& value);
    void remove(qint64 key);

    std::size_t bytes() const { return m_index.bytes(); }

private:
    PrefixIndex m_index;
};

} // namespace ListSearch
