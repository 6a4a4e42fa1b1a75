#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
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

    // How the rows moved in one step, from the rows before it to the rows after it: what others
    // committed, or a change made through this source.
    struct Delta
    {
        std::vector<qsizetype> removed;  // positions before, ascending
        std::vector<qsizetype> inserted; // positions after, ascending
        std::vector<qsizetype> changed;  // positions after, ascending: rows kept, values new
        std::vector<Row> insertedRows;   // the values of inserted, in its order
        std::vector<Row> changedRows;    // the values of changed, in its order
        bool reloaded = false;           // the keys were read again: every row's values may be new

        bool empty() const
        {
            return !reloaded && removed.empty() && inserted.empty() && changed.empty();
        }
        // Where the row at position before the step is after it; a removed row gives the
        // position of the row that followed it, and gone true.
        qsizetype map(qsizetype before, bool* gone = nullptr) const
        {
            const auto below = std::lower_bound(removed.begin(), removed.end(), before);
            if (gone != nullptr) {
                *gone = below != removed.end() && *below == before;
            }
            qsizetype after = before - (below - removed.begin());
            for (const qsizetype at : inserted) {
                if (at > after) {
                    break;
                }
                ++after;
            }
            return after;
        }
    };

    // What saving a row found in the file.
    struct Saved
    {
        enum class Outcome
        {
            Saved,
            Changed, // another connection changed a field being saved: nothing was written
            Deleted  // the row is no longer in the table: nothing was written
        };
        Outcome outcome = Outcome::Saved;
        Row current;                // the row as the file holds it now (Changed)
        std::vector<int> differing; // fields whose value in the file is not what was read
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
    // Saves the changed fields of a row, provided each still holds in the file the value given
    // in expected (the value read before the edit; a field not named there is not checked).
    // Fields not named in changes keep whatever the file holds.
    virtual Saved update(qsizetype position, const Changes& changes,
                         const Changes& expected = {}) = 0;
    // Adds a row with the key the engine gives it and answers its position.
    virtual qsizetype insert(const Changes& values) = 0;
    // Deletes the rows at the given positions (ascending, no repeats) as one unit of work; rows
    // that are gone already are no failure.
    virtual void remove(const std::vector<qsizetype>& positions) = 0;

    // Whether another connection committed a change since the last look; cheap enough for a
    // timer. A source that cannot see others' changes answers false.
    virtual bool othersCommitted() { return false; }
    // Brings the rows up to date with what others committed.
    virtual void refresh() {}
    // The steps the rows went through since the last call, in order.
    virtual std::vector<Delta> takeDeltas() = 0;
};
