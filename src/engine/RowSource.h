#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <utility>
#include <vector>

// The rows a data window shows, in their order, addressed by position (0 = first row). A source
// that cannot change its rows answers updatable() false and refuses every change.
class RowSource
{
public:
    using Row = std::vector<QVariant>;       // one value per field; a null QVariant is null
    using Changes = std::map<int, QVariant>; // field index -> new value

    // What a field's declared type makes of a value stored in it: untyped fields keep any
    // value as it comes, text fields keep text, the number kinds turn numeric text into numbers.
    enum class FieldKind
    {
        Untyped,
        Text,
        Integer,
        Real,
        Numeric
    };

    virtual ~RowSource() = default;

    virtual const QStringList& fields() const = 0;
    virtual qsizetype count() const = 0;
    virtual FieldKind kind(int field) const
    {
        Q_UNUSED(field);
        return FieldKind::Untyped;
    }

    // Rows first .. first + n - 1, in order.
    virtual std::vector<Row> fetch(qsizetype first, qsizetype n) = 0;

    // The key of the row at position, and back (-1 when no row has the key). Keys ascend with
    // positions; they stay with their rows when rows before them come and go.
    virtual qint64 keyAt(qsizetype position) const { return position; }
    virtual qsizetype positionOf(qint64 key) const
    {
        return key >= 0 && key < count() ? static_cast<qsizetype>(key) : -1;
    }

    // Key ranges, in order, that together hold every row: at most parts of them, about equal,
    // for reading a column on several threads at once; one range where the source cannot be read
    // that way. Empty when there are no rows.
    virtual std::vector<std::pair<qint64, qint64>> scanParts(int parts) const
    {
        Q_UNUSED(parts);
        if (count() == 0) {
            return {};
        }
        return {{keyAt(0), keyAt(count() - 1)}};
    }
    // Calls visit for every row with a key in [first, last], in order, with its key and the text
    // of one field as the fetched row's value gives it (QVariant::toString); null values come as
    // a null pointer. Used to build search copies without making row objects. The ranges of
    // scanParts may be read at the same time on different threads.
    using Visit = std::function<void(qint64 key, const char* utf8, int bytes)>;
    virtual void scanKeys(int field, qint64 first, qint64 last, const Visit& visit) = 0;

    virtual bool updatable() const = 0;
    virtual void update(qsizetype position, const Changes& changes) = 0;
    // Adds a row and answers its position in the order.
    virtual qsizetype insert(const Changes& values) = 0;
    // Deletes the rows at the given positions (ascending, no repeats) as one unit of work.
    virtual void remove(const std::vector<qsizetype>& positions) = 0;
};
