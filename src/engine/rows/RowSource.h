#pragma once

#include "engine/rows/KeptRows.h"
#include "engine/rows/KeyRuns.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// The rows a data window shows, in their order, addressed by position (0 = first row). A source
namespace Engine {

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
        std::vector<qint64> removedKeys; // the keys of removed, in its order
        std::vector<qint64> insertedKeys;
        std::vector<qint64> changedKeys;
        bool reloaded = false; // the keys were read again: every row's values may be new
        // Every row went and came again: another program may have given the rows other keys
        // (a VACUUM, a table rebuilt), so no key read before stands for its row any more.
        bool renumbered = false;
        // The changed rows were read again because their part of the file changed: any of them
        // may be another row that was put under its key.
        bool rowsUntold = false;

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
    // The same rows added to into, to be made into rows again later (what a delete keeps for
    // its undo).
    virtual void keep(qsizetype first, qsizetype n, KeptRows& into)
    {
        for (const Row& row : fetch(first, n)) {
            into.addRow(row);
        }
    }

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

    // Whether scanKeys and the key reader may run on other threads while this source is in use
    // (they open connections of their own). False: only on the source's own thread.
    virtual bool readsApart() const { return false; }

    // A large source may open holding only its first keys: count() and the positions cover
    // those, and the rest is read apart and handed over in order.
    virtual bool keysComplete() const { return true; }
    // Hands over keys read apart, above every key held; complete: no more will come.
    virtual void appendKeys(const KeyRuns& more, bool complete)
    {
        Q_UNUSED(more);
        Q_UNUSED(complete);
    }
    // Called between steps of long reads; throws to stop them.
    using Checkpoint = std::function<void()>;
    using TakeKeys = std::function<void(KeyRuns&& piece)>;
    // Reads the keys not yet held, in order, piece by piece, on the calling thread: it touches
    // nothing of this source, so it may run on another thread while the source is in use.
    using KeyReader = std::function<void(const TakeKeys& take, const Checkpoint& checkpoint)>;
    // Empty when every key is held.
    virtual KeyReader keyReader() const { return {}; }

    virtual bool updatable() const = 0;
    // Why the rows cannot be changed, in the words the user is shown; empty: the window says
    // it from the file.
    virtual QString readOnlyReason() const { return {}; }
    // How the window learns of others' changes, when the user should know (a slower way than
    // usual, for instance); empty: nothing to say.
    virtual QString followNote() const { return {}; }
    // The server the rows live on, in short ("host/database"); empty for a table of the file.
    virtual QString serverName() const { return {}; }
    // The bytes the rows take where they are kept, when that is not the database file's size
    // (a table on a server); -1: the file's size tells.
    virtual qint64 storedBytes() const { return -1; }
    // Saves the changed fields of a row, provided the row still holds in the file the values
    // given in expected: the row as read before the edit, every field of it the caller has (a
    // field not named there is not checked), so that a row another program put in its place is
    // never written to. Others' changes to fields not being saved that the source is told of as
    // it saves (a server's notices) are taken in. Fields not named in changes keep whatever the
    // file holds.
    virtual Saved update(qsizetype position, const Changes& changes,
                         const Changes& expected = {}) = 0;
    // Adds a row with the key the engine gives it and answers its position.
    virtual qsizetype insert(const Changes& values) = 0;
    struct Applied;
    // Deletes the rows at the given positions (ascending, no repeats) as one unit of work; rows
    // that are gone already are no failure. read gives, by position's index, the row as the
    // caller read it (empty: not checked); when a row's stored fields differ from it, nothing is
    // deleted and the answer's refused names that position's index, as apply does.
    virtual Applied remove(const std::vector<qsizetype>& positions,
                           const std::vector<Changes>& read) = 0;

    // One change of a batch: a row's fields changed or the row deleted, by its key, provided its
    // fields still hold what expected names (the row as read before, as for update; fields not
    // named are not checked), or a new row added.
    struct Edit
    {
        enum class Kind
        {
            Update,
            Insert,
            Remove
        };
        Kind kind = Kind::Update;
        qint64 key = -1;  // Update, Remove
        Changes values;   // Update: the fields' new values; Insert: the new row's
        Changes expected; // Update, Remove
    };
    // What a batch did: every edit, or none of them.
    struct Applied
    {
        // The edit that found its row changed (saved.differing, saved.current) or gone, so that
        // nothing was written; -1: every edit was made.
        qsizetype refused = -1;
        Saved saved;
        std::vector<qint64> keys; // per edit made: its row's key (an insert's new one)
        std::vector<Row> rows;    // per edit made: its row as stored after it (Remove: before)
    };
    // Makes the edits in order as one unit of work: all of them, or none when one is refused or
    // the engine fails (which raises). A source that cannot raises the system's error.
    virtual Applied apply(const std::vector<Edit>& edits);

    // One value of a row added in bulk, as a file holds it: text (UTF-8, valid until the next
    // row is asked for), a number, or no value.
    struct BulkValue
    {
        enum class Kind
        {
            Null,
            Text,
            Integer,
            Real
        };
        Kind kind = Kind::Null;
        QByteArrayView text;
        qint64 integer = 0;
        double real = 0;

        // A value as a row holds it; a text is written into store, which must outlive the view.
        static BulkValue of(const QVariant& value, QByteArray& store);
    };
    // Adds rows as one unit of work, as next hands them over (false: there are no more), one
    // value per field of fields, in that order: every one of them, or none when next or the
    // engine raises. Answers how many were added. For long work on a source of its own: the
    // rows added are not among those this source holds.
    using NextValues = std::function<bool(std::vector<BulkValue>& values)>;
    virtual qint64 insertAll(const std::vector<int>& fields, const NextValues& next);

    // Reads every row, in order, on the calling thread, one value per field of fields as the
    // rows hold it (text as UTF-8 bytes, valid while take runs), for writing them all out: a
    // source of its own, whose keys need not be held. progress gets the fraction read now and
    // then, and may throw to stop.
    using TakeValues = std::function<void(const std::vector<BulkValue>& values)>;
    virtual void readAll(const std::vector<int>& fields, const TakeValues& take,
                         const std::function<void(double)>& progress);

    // A way to stop a change that runs on another thread: taken on the source's thread before
    // the change begins, then callable from any thread while it runs. The change then fails and
    // writes nothing, unless it was through already. Empty: a change cannot be stopped.
    virtual std::function<void()> interrupter() { return {}; }

    // Whether adding a row with these values must first hold every key. False where its key
    // will lie above every key still to come: it is then taken in at once, and the keys handed
    // over later go before it (keysArriveAt).
    virtual bool insertWaitsForKeys(const Changes& values)
    {
        Q_UNUSED(values);
        return true;
    }
    // Where the keys handed over by appendKeys go: after every key read so far, before the rows
    // added here meanwhile.
    virtual qsizetype keysArriveAt() const { return count(); }

    // Whether a change made now must first hold every key: it has others' commits to take in,
    // which may concern any row. False: a change of rows held may be made while the rest of the
    // keys are still being read (an insert always waits).
    virtual bool changeWaitsForKeys() { return true; }

    // Whether another connection committed a change since the last look; cheap enough for a
    // timer. A source that cannot see others' changes answers false.
    virtual bool othersCommitted() { return false; }
    // Brings the rows up to date with what others committed.
    virtual void refresh() {}
    // Where only every key read again tells what others committed, a large source has them read
    // apart: keysAgain gives the reading (empty: refresh does it all), which touches nothing of
    // this source, and takeKeysAgain takes what it read in, on the source's thread, in place of
    // refresh. Keys read before a change made here meanwhile are no longer the file's: they are
    // passed over, and the next look reads them again.
    using ReadKeys = std::function<KeyRuns(const Checkpoint& checkpoint)>;
    virtual ReadKeys keysAgain() { return {}; }
    // NOLINTNEXTLINE(performance-unnecessary-value-param): a source that takes them moves them in
    virtual void takeKeysAgain(KeyRuns keys) { Q_UNUSED(keys); }
    // The steps the rows went through since the last call, in order.
    virtual std::vector<Delta> takeDeltas() = 0;
};

} // namespace Engine
