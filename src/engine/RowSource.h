#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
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

    // Calls visit for every row in order with the text of one field, as the fetched row's value
    // gives it (QVariant::toString); null values come as a null pointer. Used to build search
    // indexes without making row objects.
    virtual void scanColumn(int field,
                            const std::function<void(const char* utf8, int bytes)>& visit) = 0;

    virtual bool updatable() const = 0;
    virtual void update(qsizetype position, const Changes& changes) = 0;
    // Adds a row and answers its position in the order.
    virtual qsizetype insert(const Changes& values) = 0;
    // Deletes the rows at the given positions (ascending, no repeats) as one unit of work.
    virtual void remove(const std::vector<qsizetype>& positions) = 0;
};
