#include "listsearch/SearchColumn.h"

#include "base/Parallel.h"

#include <limits>

namespace ListSearch {

namespace {

bool isAscii(const char* utf8, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace {

// Upper case, then one Unicode form (NFC), so a letter stored decomposed meets the same letter
// typed precomposed.
QString foldedText(const QString& text)
{
    return text.toUpper().normalized(QString::NormalizationForm_C);
}

} // namespace

QByteArray SearchColumn::folded(const QString& text)
{
    return foldedText(text).toUtf8();
}

bool SearchColumn::matches(const QVariant& value, const QString& text)
{
    return text.isValidUtf16() && !value.isNull() &&
           foldedText(value.toString()).startsWith(foldedText(text));
}

void SearchColumn::fold(std::string& out, const char* utf8, int bytes)
{
    // ASCII letters upper-case to ASCII letters and nothing else changes: the common case
    // needs no conversion through UTF-16.
    if (isAscii(utf8, bytes)) {
        const std::size_t start = out.size();
        out.append(utf8, static_cast<std::size_t>(bytes));
        for (std::size_t i = start; i < out.size(); ++i) {
            char& c = out[i];
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return;
    }
    const QByteArray upper = folded(QString::fromUtf8(utf8, bytes));
    out.append(upper.constData(), static_cast<std::size_t>(upper.size()));
}

SearchColumn SearchColumn::build(Engine::RowSource& source, int field, int threads)
{
    return sort(read(source, field, source.scanParts(threads), threads, [] {}), threads);
}

SearchColumn::Parts SearchColumn::read(Engine::RowSource& source, int field,
                                       const std::vector<std::pair<qint64, qint64>>& ranges,
                                       int threads, const Engine::RowSource::Checkpoint& checkpoint)
{
    constexpr unsigned rowsPerCheckpoint = 4096;
    Parts parts(ranges.size());
    Parallel::forEach(ranges.size(), threads, [&](std::size_t i) {
        PrefixIndex::Part& part = parts[i];
        unsigned rows = 0;
        source.scanKeys(field, ranges[i].first, ranges[i].second,
                        [&](qint64 key, const char* utf8, int bytes) {
                            if (++rows % rowsPerCheckpoint == 0) {
                                checkpoint();
                            }
                            if (utf8 != nullptr) { // nulls are never found
                                fold(part.text, utf8, bytes);
                                part.ends.push_back(part.text.size());
                                part.keys.push_back(key);
                            }
                        });
    });
    checkpoint();
    return parts;
}

SearchColumn SearchColumn::sort(const Parts& parts, int threads,
                                const Engine::RowSource::Checkpoint& checkpoint)
{
    SearchColumn column;
    column.m_index = PrefixIndex::build(parts, threads, checkpoint);
    return column;
}

std::optional<qint64> SearchColumn::scanFirst(const Parts& parts, const QString& text, int threads,
                                              const std::function<Candidate(qint64 key)>& judge)
{
    if (!text.isValidUtf16()) {
        return std::nullopt;
    }
    const QByteArray folded = SearchColumn::folded(text);
    const std::string_view needle(folded.constData(), static_cast<std::size_t>(folded.size()));
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    auto firstFrom = [&](const PrefixIndex::Part& part, std::size_t from) {
        for (std::size_t i = from; i < part.keys.size(); ++i) {
            if (part.value(i).substr(0, needle.size()) == needle) {
                return i;
            }
        }
        return none;
    };
    // Each part's first match at once, then judged in key order.
    std::vector<std::size_t> first(parts.size(), none);
    Parallel::forEach(parts.size(), threads,
                      [&](std::size_t p) { first[p] = firstFrom(parts[p], 0); });
    for (std::size_t p = 0; p < parts.size(); ++p) {
        for (std::size_t i = first[p]; i != none; i = firstFrom(parts[p], i + 1)) {
            switch (judge(parts[p].keys[i])) {
            case Candidate::Take:
                return parts[p].keys[i];
            case Candidate::Stop:
                return std::nullopt;
            case Candidate::Skip:
                break;
            }
        }
    }
    return std::nullopt;
}

std::optional<qint64> SearchColumn::findFirst(const QString& text) const
{
    // Values hold whole characters; UTF-8 would turn half of one into a replacement character,
    // which a value could hold.
    if (!text.isValidUtf16()) {
        return std::nullopt;
    }
    const QByteArray needle = folded(text);
    return m_index.findFirst(std::string_view(needle.constData(), needle.size()));
}

void SearchColumn::put(qint64 key, const QVariant& value)
{
    if (value.isNull()) {
        m_index.put(key, std::nullopt);
        return;
    }
    const QByteArray bytes = folded(value.toString());
    m_index.put(key, std::string_view(bytes.constData(), bytes.size()));
}

void SearchColumn::remove(qint64 key)
{
    m_index.remove(key);
}

} // namespace ListSearch
