#include "listsearch/SearchColumn.h"

#include "base/Parallel.h"

#include <QThread>

#include <limits>
#include <mutex>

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

// Judges one value by the same folding as the index, so both agree on what matches. Empty text
// matches every value that is not null.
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
        // out may already hold earlier values, so just the newly added bytes are changed.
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
    // Folding can change the length: e followed by a combining acute accent takes three bytes, and
    // the resulting É takes two. Callers must take the end from out, not from bytes.
    const QByteArray upper = folded(QString::fromUtf8(utf8, bytes));
    out.append(upper.constData(), static_cast<std::size_t>(upper.size()));
}

SearchColumn SearchColumn::build(Engine::RowSource& source, int field, int threads)
{
    SearchColumn column;
    std::mutex lock;
    read(
        source, field, source.scanParts(threads), threads, [] {},
        [&](std::size_t, PrefixIndex::Run&& run, qint64) {
            const std::lock_guard<std::mutex> guard(lock);
            column.add(std::move(run));
        });
    return column;
}

void SearchColumn::read(Engine::RowSource& source, int field,
                        const std::vector<std::pair<qint64, qint64>>& ranges, int threads,
                        const Engine::RowSource::Checkpoint& checkpoint, const TakeRun& take,
                        const std::atomic<bool>* writing)
{
    constexpr unsigned rowsPerCheckpoint = 4096;
    constexpr unsigned rowsPerLook = 256;
    constexpr int waitMs = 2;
    struct GiveWay
    {
    };
    Parallel::forEach(ranges.size(), threads, [&](std::size_t i) {
        // One run's raw values at a time: sorted as soon as the run is full.
        PrefixIndex::Part part;
        unsigned rows = 0;
        qint64 from = ranges[i].first;
        for (;;) {
            try {
                source.scanKeys(
                    field, from, ranges[i].second, [&](qint64 key, const char* utf8, int bytes) {
                        if (++rows % rowsPerCheckpoint == 0) {
                            checkpoint();
                        }
                        if (writing != nullptr && rows % rowsPerLook == 0 && writing->load()) {
                            throw GiveWay();
                        }
                        from = key + 1;
                        if (utf8 == nullptr) { // nulls are never found
                            return;
                        }
                        if (part.full(key)) {
                            take(i, PrefixIndex::Run::sort(part), key - 1);
                            part.clear();
                        }
                        fold(part.text, utf8, bytes);
                        part.ends.push_back(part.text.size());
                        part.keys.push_back(key);
                    });
                break;
            } catch (const GiveWay&) {
                // A reading holds the file: a change waiting to be written goes first, and the
                // reading goes on after it from the row it reached.
                while (writing->load()) {
                    checkpoint();
                    QThread::msleep(waitMs);
                }
            }
        }
        checkpoint();
        take(i, PrefixIndex::Run::sort(part), ranges[i].second);
    });
}

void SearchColumn::add(PrefixIndex::Run run, const std::set<qint64>& passedOver)
{
    m_index.add(std::move(run), passedOver);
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
    // Must fold as read does, or an edited row would no longer be found by the text that found it
    // before.
    const QByteArray bytes = folded(value.toString());
    m_index.put(key, std::string_view(bytes.constData(), bytes.size()));
}

void SearchColumn::remove(qint64 key)
{
    m_index.remove(key);
}

} // namespace ListSearch
