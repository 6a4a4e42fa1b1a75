/*
 * Gives row sources working or refusing defaults for bulk work. Batch edits and bulk adds raise an
 * Internal error unless a source overrides them. Reading everything out goes through fetch in
 * batches, each value turned by BulkValue::of into a number or a view over a buffer that readAll
 * keeps.
 */
#include "engine/rows/RowSource.h"

#include "base/Error.h"

#include <QCoreApplication>

#include <algorithm>

namespace Engine {

RowSource::Applied RowSource::apply(const std::vector<Edit>& edits)
{
    Q_UNUSED(edits);
    throw VelError::Error(VelError::Number::Internal,
                          QCoreApplication::translate("RowSource",
                                                      "These rows cannot be changed several at "
                                                      "once."));
}

qint64 RowSource::insertAll(const std::vector<int>& fields, const NextValues& next)
{
    Q_UNUSED(fields);
    Q_UNUSED(next);
    throw VelError::Error(VelError::Number::Internal,
                          QCoreApplication::translate("RowSource",
                                                      "Rows cannot be added to this table from a "
                                                      "file."));
}

RowSource::BulkValue RowSource::BulkValue::of(const QVariant& value, QByteArray& store)
{
    BulkValue into;
    if (value.isNull()) {
        return into;
    }
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        into.kind = Kind::Integer;
        into.integer = value.toLongLong();
        break;
    case QMetaType::Double:
        into.kind = Kind::Real;
        into.real = value.toDouble();
        break;
    // Types not listed above, unsigned integers among them, go out as their toString text.
    default:
        store = value.toString().toUtf8();
        into.kind = Kind::Text;
        into.text = store;
        break;
    }
    return into;
}

void RowSource::readAll(const std::vector<int>& fields, const TakeValues& take,
                        const std::function<void(double)>& progress)
{
    // Must come before count(), which covers only the keys held so far. The reader runs on this
    // thread, so a throw from progress stops it between steps.
    if (const KeyReader reader = keyReader()) {
        reader([&](KeyRuns&& piece) { appendKeys(piece, false); }, [&] { progress(0); });
        appendKeys(KeyRuns(), true);
    }
    constexpr qsizetype batch = 4096;
    const qsizetype total = count();
    std::vector<BulkValue> values(fields.size());
    // One buffer per field, since the views in values point into them until take returns.
    std::vector<QByteArray> texts(fields.size());
    // With 10000 rows the batches start at 0, 4096 and 8192, the last fetching 1808. With none the
    // loop is skipped, so total never divides as zero.
    for (qsizetype first = 0; first < total; first += batch) {
        progress(static_cast<double>(first) / static_cast<double>(total));
        for (const Row& row : fetch(first, std::min(batch, total - first))) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                values[i] = BulkValue::of(row.at(static_cast<std::size_t>(fields[i])), texts[i]);
            }
            take(values);
        }
    }
}

} // namespace Engine
