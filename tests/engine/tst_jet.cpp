// Genuine Jet / ACE files: opened read-only, converted into SQLite with every table and row.
#include "EngineSupport.h"

#include "base/Error.h"
#include "engine/files/Engine.h"
#include "engine/jet/JetConvert.h"
#include "engine/jet/JetDate.h"
#include "engine/jet/JetReader.h"
#include "engine/jet/JetStream.h"
#include "engine/sqlite/Statement.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>

using namespace TestSupport;

namespace {

QString fixture(const QString& name)
{
    return TestSupport::jetFixture(name);
}

// A sample copied into the sandbox: the fixtures themselves are never touched.
QString copySample(const TempFolder& box, const QString& name)
{
    // The sample keeps its own name in the sandbox. QFile::copy does not overwrite, so copying the
    // same sample twice into one box would fail.
    const QString target = box.path(name);
    if (!QFile::copy(fixture(name), target)) {
        // QFAIL would not compile here, since it returns without a value. qFail records the
        // failure and goes on, so the caller still gets the path, though no file may be there.
        QTest::qFail(qPrintable(QStringLiteral("cannot copy ") + name), __FILE__, __LINE__);
    }
    // Replaces the mode that came with the copy, so that a read-only database in a test is the
    // engine's doing and not the file's.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

QStringList columnNames(const QString& path, const QString& table)
{
    return querySql(path, QStringLiteral("SELECT name FROM pragma_table_info(%1)")
                              .arg(QLatin1Char('\'') +
                                   QString(table).replace(QLatin1Char('\''), QStringLiteral("''")) +
                                   QLatin1Char('\'')));
}

// For names used as identifiers, as after FROM; columnNames needs a string literal instead and
// does its own quoting.
QString sqlQuote(const QString& name)
{
    return Engine::quoteIdentifier(name);
}

// Builds a reader stream by hand, for the value kinds that no sample file holds.
class Stream
{
public:
    // Takes an int so that characters, enum values and plain numbers need no cast at the call;
    // just the low 8 bits are kept.
    Stream& u8(int v) { return put(static_cast<quint8>(v)); }
    Stream& u32(quint32 v) { return put(v); }
    Stream& i32(qint32 v) { return put(v); }
    Stream& u64(quint64 v) { return put(v); }
    Stream& i64(qint64 v) { return put(v); }
    Stream& f64(double v) { return put(v); }
    // Length first, then the bytes with no terminator: "Id" takes 4 + 2 = 6 bytes. An empty string
    // is a bare zero length, which is still different from a Null value.
    Stream& str(const QByteArray& v)
    {
        u32(static_cast<quint32>(v.size()));
        m_payload += v;
        return *this;
    }
    // Closes the fields gathered so far into one record: tag, 4-byte length, payload. The length
    // leaves out the tag and itself, so the header payload of 5 bytes makes a record of 10. Fields
    // must be added before this call; called with none, it writes an empty record.
    Stream& record(char tag)
    {
        m_out += tag;
        const auto size = static_cast<quint32>(m_payload.size());
        // The explicit size of 4 matters: a small length holds zero bytes, and a constructor that
        // looks for a terminator would stop at the first.
        m_out += QByteArray(reinterpret_cast<const char*>(&size), 4) + m_payload;
        m_payload.clear();
        return *this;
    }
    // One column of a Table record, with the fields in the order the parser reads them. Beyond the
    // name it takes 8 bytes: one for the type, four for the size and three single bytes, the last
    // of them 0 for the columns built here.
    Stream& column(const QByteArray& name, int type, int size = 0, int precision = 0, int scale = 0)
    {
        return str(name).u8(type).i32(size).u8(precision).u8(scale).u8(0);
    }
    // Holds finished records alone; fields added since the last record() are not in it. The
    // reference is good for as long as the Stream lives.
    const QByteArray& bytes() const { return m_out; }

private:
    // Copies the value as it lies in memory, so the byte order is the machine's and the width is
    // that of T. The public wrappers fix T, because a bare put(1) would write four bytes where one
    // may be meant.
    template <class T> Stream& put(T v)
    {
        m_payload += QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    // Fields of the record being built; record() empties it.
    QByteArray m_payload;
    QByteArray m_out;
};

} // namespace

// The slots work in a TempFolder of their own and share no files. What outlasts a slot is the
// reader path given to Engine::setJetReaderPath, so a slot that changes it sets the real reader
// again straight after its conversion.
class TestJet : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other slots, and a skip here skips them all. One sample is looked for on
    // behalf of the whole set.
    void initTestCase()
    {
        if (!QFile::exists(fixture(QStringLiteral("nwind.mdb")))) {
            QSKIP("the Jet sample files are not in the source tree");
        }
    }

    // Tries both directions: a Jet file under a .db name must be recognised, and an SQLite file
    // under an .mdb name must not be taken for Jet.
    void detectsByHeaderNotName()
    {
        TempFolder box;
        const QString jet = copySample(box, QStringLiteral("nwind.mdb"));
        const QString renamed = box.path(QStringLiteral("data.db"));
        QVERIFY(QFile::rename(jet, renamed));
        QVERIFY(Engine::isJetFile(renamed));
        const QString sqlite = box.path(QStringLiteral("own.mdb"));
        makeCustomersDb(sqlite);
        QVERIFY(!Engine::isJetFile(sqlite));
        QCOMPARE(Engine::OpenDatabase(sqlite)->format(), Engine::FileFormat::SQLite);
    }

    void opensReadOnly_data()
    {
        QTest::addColumn<QString>("file");
        // The number of tables that both the reader's schema and sqlite_schema in the opened
        // handle must show.
        QTest::addColumn<int>("tables");
        // What formatVersion must answer: 0 for the Jet 3 sample, 1 for the two Jet 4 samples and
        // 2 for the ACE one.
        QTest::addColumn<int>("version");
        QTest::newRow("Jet 3") << QStringLiteral("nwind.mdb") << 9 << 0;
        QTest::newRow("Jet 4") << QStringLiteral("Northwind_statdata.mdb") << 8 << 1;
        QTest::newRow("Jet 4 dates") << QStringLiteral("DateTestDatabase.mdb") << 1 << 1;
        QTest::newRow("ACE") << QStringLiteral("ASampleDatabase.accdb") << 1 << 2;
    }

    void opensReadOnly()
    {
        QFETCH(QString, file);
        QFETCH(int, tables);
        QFETCH(int, version);
        TempFolder box;
        const QString path = copySample(box, file);
        // Compared again after the database is closed, so that a write at opening, during the
        // queries or at closing would show.
        const QByteArray before = readFile(path);
        {
            // Lives in this inner block so that it is gone before the bytes are compared and
            // before the exclusive open, which needs the file free.
            const auto db = Engine::OpenDatabase(path);
            QVERIFY(db->isOpen());
            QVERIFY(db->readOnly());
            QCOMPARE(db->format(), Engine::FileFormat::Jet);

            const Engine::Jet::JetReader reader(path);
            QCOMPARE(reader.readSchema().size(), tables);
            QCOMPARE(reader.formatVersion(), version);

            // The handle answers queries and refuses every change.
            sqlite3* handle = db->handle();
            // Callers get a real SQLite handle for a Jet file. Its schema must hold as many tables
            // as the Jet file, so an extra helper table would fail the count below.
            QVERIFY(handle != nullptr);
            {
                Engine::Statement count(
                    handle,
                    QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type='table'"));
                QVERIFY(count.ok());
                QCOMPARE(count.step(), SQLITE_ROW);
                QCOMPARE(count.columnInt64(0), qint64(tables));
            }
            // The low byte is the primary result code. SQLite may answer with an extended one,
            // such as 1032 (8 + 4 * 256), and the mask brings that back to 8, SQLITE_READONLY.
            const int rc = sqlite3_exec(handle, "CREATE TABLE x(a)", nullptr, nullptr, nullptr);
            QCOMPARE(rc & 0xFF, SQLITE_READONLY);
        }
        QVERIFY(readFile(path) == before);
        // Closed, it is free for an exclusive open.
        QVERIFY(Engine::OpenDatabase(path, true)->exclusive());
    }

    // A shared open works beside the other holder, an exclusive one is refused with FileInUse, and
    // the exclusive one works once the holder has gone.
    void exclusiveOpenFailsWhileAnotherProgramHasIt()
    {
        TempFolder box;
        const QString path = copySample(box, QStringLiteral("DateTestDatabase.mdb"));
        Holder other(path, false);
        QVERIFY(other.started());
        // The database opened here is a temporary that closes at the end of the statement, so the
        // refusal below is owed to the holder and not to this test's own open.
        QVERIFY(Engine::OpenDatabase(path)->isOpen());
        try {
            Engine::OpenDatabase(path, true);
            QFAIL("an exclusive open succeeded while another program had the file open");
        } catch (const VelError::Error& e) {
            QCOMPARE(e.number(), VelError::Number::FileInUse);
            QVERIFY2(e.description().contains(QStringLiteral("in use")),
                     qPrintable(e.description()));
        }
        // The open that follows is tried once, with no wait or retry, so the file has to be free
        // by the time kill returns.
        other.kill();
        QVERIFY(Engine::OpenDatabase(path, true)->isOpen());
    }

    void convertKeepsEveryRow_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("Jet 3") << QStringLiteral("nwind.mdb");
        QTest::newRow("Jet 4") << QStringLiteral("Northwind_statdata.mdb");
        QTest::newRow("Jet 4 dates") << QStringLiteral("DateTestDatabase.mdb");
        QTest::newRow("ACE") << QStringLiteral("ASampleDatabase.accdb");
    }

    // Compares the result with two sources. The names and columns come from JetReader, on which
    // the conversion also rests, so a mistake of the reader could pass there. The row counts come
    // from the separate mdb-tools programs, which would show it.
    void convertKeepsEveryRow()
    {
        QFETCH(QString, file);
        TempFolder box;
        const QString jet = copySample(box, file);
        const QByteArray before = readFile(jet);
        const QString out = box.path(QStringLiteral("converted.sqlite"));
        QList<double> progress;
        Engine::convertJetDatabase(jet, out, [&](double f) { progress << f; });
        QVERIFY(readFile(jet) == before);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 1.0);
        // SQLite answers a single row "ok" for a sound file and otherwise a list of problems, so
        // comparing the whole list covers both.
        QCOMPARE(querySql(out, QStringLiteral("PRAGMA integrity_check")),
                 QStringList{QStringLiteral("ok")});

        // The names and columns as the reader saw them.
        const QList<Engine::Jet::Table> tables = Engine::Jet::JetReader(jet).readSchema();
        QStringList names;
        for (const Engine::Jet::Table& table : tables) {
            names << table.name;
            QStringList columns;
            for (const Engine::Jet::Column& column : table.columns) {
                columns << column.name;
            }
            // List equality goes by position, so columns that came across in another order fail as
            // well as missing ones.
            QCOMPARE(columnNames(out, table.name), columns);
        }
        QStringList stored = querySql(
            out, QStringLiteral("SELECT name FROM sqlite_schema WHERE type='table' ORDER BY 1"));
        // Both lists are put in the same QString order, so neither the reader's order nor SQLite's
        // sorting rule can decide the comparison.
        names.sort();
        stored.sort();
        QCOMPARE(stored, names);

        // With -1 the tool prints one name to a line. Names such as Order Details hold a space and
        // could not be told apart in a list separated by spaces.
        const QString listing = mdbTool(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), jet});
        // An empty listing is taken to mean that the tool is missing. The checks above have run by
        // then; the skip gives up just the row counts.
        if (listing.isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("mdb-count")).isEmpty()) {
            QSKIP("mdb-tables / mdb-count are not installed");
        }
        // The output ends with a line break, which would otherwise give an empty last name:
        // "A\nB\n" must yield two names, not three.
        const QStringList mdbTables = listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Comparing sizes is enough here, because the loop selects from each of these names and a
        // name the result lacks would fail there.
        QCOMPARE(mdbTables.size(), names.size());
        for (const QString& table : mdbTables) {
            // Both sides are compared as text, so the line break after the tool's number has to
            // go.
            const QString expected = mdbTool(QStringLiteral("mdb-count"), {jet, table}).trimmed();
            const QStringList got =
                querySql(out, QStringLiteral("SELECT count(*) FROM ") + sqlQuote(table));
            QCOMPARE(got, QStringList{expected});
        }
    }

    void convertMapsTypesFaithfully()
    {
        TempFolder box;
        const QString out = box.path(QStringLiteral("nwind.sqlite"));
        Engine::convertJetDatabase(copySample(box, QStringLiteral("nwind.mdb")), out);

        // Money as exact text, in a column SQLite will not round through a double.
        QCOMPARE(querySql(out, QStringLiteral("SELECT UnitPrice || '|' || typeof(UnitPrice) "
                                              "FROM Products WHERE ProductID = 1")),
                 QStringList{QStringLiteral("18.0000|text")});
        // Text prices still work in arithmetic: SQLite turns them into numbers for sum(), so 18
        // for the first product and 19 for the second give 37.0.
        QCOMPARE(querySql(out, QStringLiteral("SELECT sum(UnitPrice) FROM Products "
                                              "WHERE ProductID IN (1, 2)")),
                 QStringList{QStringLiteral("37.0")});
        // Booleans as 0 / 1, integers as integers.
        QCOMPARE(querySql(out, QStringLiteral("SELECT DISTINCT Discontinued FROM Products "
                                              "ORDER BY 1")),
                 (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
        QCOMPARE(querySql(out, QStringLiteral("SELECT typeof(UnitsInStock) FROM Products "
                                              "LIMIT 1")),
                 QStringList{QStringLiteral("integer")});
        // Dates as ISO text.
        const QStringList date = querySql(out, QStringLiteral("SELECT OrderDate FROM Orders "
                                                              "ORDER BY OrderID LIMIT 1"));
        // Has to come before date.first(), which may not be called on an empty list; a failed
        // QCOMPARE leaves the function.
        QCOMPARE(date.size(), 1);
        // Checks the shape alone, with the time written out even when it is midnight. The values
        // themselves are checked in convertKeepsDatesAndLineBreaks and dateText.
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)"))
                     .match(date.first())
                     .hasMatch(),
                 qPrintable(date.first()));
        // OLE pictures as blobs, memo text whole.
        QCOMPARE(querySql(out, QStringLiteral("SELECT count(*) FROM Employees WHERE "
                                              "typeof(Photo) = 'blob' AND length(Photo) > 1000")),
                 QStringList{QStringLiteral("9")});
        QVERIFY(querySql(out, QStringLiteral("SELECT max(length(Notes)) FROM Employees"))
                    .first()
                    .toInt() > 200);
        // Nulls stay null; the German table name and the primary keys come across.
        QVERIFY(querySql(out, QStringLiteral("SELECT count(*) FROM Customers WHERE Region IS NULL"))
                    .first()
                    .toInt() > 0);
        // The name must arrive with its umlaut intact, or SQLite finds no such table.
        QCOMPARE(querySql(out, QStringLiteral("SELECT count(*) FROM \"Umsätze\"")),
                 QStringList{QStringLiteral("830")});
        QCOMPARE(querySql(out, QStringLiteral("SELECT name FROM pragma_table_info('Customers') "
                                              "WHERE pk > 0")),
                 QStringList{QStringLiteral("CustomerID")});
        // pk is 0 for a column outside the key and otherwise its place in the key, counted from 1.
        // Sorting by it therefore checks the order of the key, not that of the columns.
        QCOMPARE(querySql(out, QStringLiteral("SELECT name FROM pragma_table_info('Order Details')"
                                              " WHERE pk > 0 ORDER BY pk")),
                 (QStringList{QStringLiteral("OrderID"), QStringLiteral("ProductID")}));
        QVERIFY(querySql(out, QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = "
                                             "'index' AND tbl_name = 'Orders'"))
                    .first()
                    .toInt() > 0);
    }

    void convertKeepsDatesAndLineBreaks()
    {
        TempFolder box;
        const QString out = box.path(QStringLiteral("dates.sqlite"));
        Engine::convertJetDatabase(copySample(box, QStringLiteral("DateTestDatabase.mdb")), out);
        // One NULL would make the whole joined text NULL, so a date lost in any of the three
        // columns spoils its row.
        const QStringList rows = querySql(
            out, QStringLiteral("SELECT DateTimeCol || '|' || DateCol || '|' || TimeCol FROM "
                                "DateTest ORDER BY IDCol"));
        // Guards the at() calls below. The first four rows are compared in full, and the row with
        // IDCol 6 is used for its line break.
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows.at(0), QStringLiteral("2021-12-02 00:00:00|2021-12-02 00:00:00|"
                                            "2021-12-02 00:00:00"));
        QCOMPARE(rows.at(1), QStringLiteral("9999-01-01 00:00:00|9999-01-01 00:00:00|"
                                            "9999-01-01 00:00:00"));
        // These lie on both sides of day 0, 1899-12-30: the first two dates have negative day
        // numbers and the third a positive one.
        QCOMPARE(rows.at(2), QStringLiteral("1898-01-01 00:00:00|1899-01-01 00:00:00|"
                                            "1900-01-01 00:00:00"));
        // Years below 1000 are filled up to four digits, which keeps the texts sorting in date
        // order.
        QCOMPARE(rows.at(3), QStringLiteral("0632-01-01 00:00:00|0633-01-01 00:00:00|"
                                            "0634-01-01 00:00:00"));
        // Carriage return and line feed must both survive; turning the pair into a single line
        // feed would fail here.
        QCOMPARE(querySql(out, QStringLiteral("SELECT LongTextCol FROM DateTest WHERE IDCol = 6")),
                 QStringList{QStringLiteral("New line\r\nin field")});
    }

    void dateText_data()
    {
        // Days from 1899-12-30, with the time of day as the fraction. 2.5 is two days on,
        // 1900-01-01, and half a day, 12:00:00. For -1.25 the whole part gives 1899-12-29 and the
        // 0.25 gives 06:00:00.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << 0.0 << QStringLiteral("1899-12-30 00:00:00");
        QTest::newRow("noon") << 2.5 << QStringLiteral("1900-01-01 12:00:00");
        // Before the epoch the fraction still counts forward from midnight.
        QTest::newRow("before epoch") << -1.25 << QStringLiteral("1899-12-29 06:00:00");
        // A tenth of a second before midnight, 23:59:59.9, rounds to a full 24 hours. That has to
        // carry into the date, since 24:00:00 is no time of day.
        QTest::newRow("rounds up to next day")
            << 1.0 - 0.1 / 86400 << QStringLiteral("1899-12-31 00:00:00");
        // 0.00001 of a day is 0.864 seconds, so the time is second 86399.136 and rounds down to
        // 86399, 23:59:59. Nothing carries, and the date stays within year 9999.
        QTest::newRow("last second") << 2958465.99999 << QStringLiteral("9999-12-31 23:59:59");
        // Day 2958466 is 1 January 10000. An empty text means that the value cannot be written as
        // a date; the conversion then keeps the number, as the second row of convertMapsEveryKind
        // shows.
        QTest::newRow("beyond 9999") << 2958466.0 << QString();
        // 1 January of year 100 is day -657434, so this value lies 66 days too early.
        QTest::newRow("before year 100") << -657500.0 << QString();
    }

    void dateText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(Engine::Jet::dateText(value), text);
    }

    // Every kind of value the reader can send, through the conversion.
    void convertMapsEveryKind()
    {
        using namespace JetStream;
        TempFolder box;
        Stream stream;
        // The header comes first in the stream: four magic bytes and the format version, here 1.
        stream.u8('H').u8('J').u8('R').u8('1').u8(1).record(Header);
        // A Table record holds the name, the column count, the columns, the index count and the
        // indexes. The count of 11 must match the column() calls below: 3 + 2 + 3 + 3.
        stream.str("Kinds").u32(11);
        stream.column("Id", LongInt, 4).column("Flag", Bool).column("Small", Byte);
        stream.column("Price", Money, 8).column("Amount", Numeric, 17, 28, 6);
        stream.column("Ratio", Double, 8).column("When", DateTime, 8).column("Note", Memo);
        stream.column("Pic", Ole).column("Key", RepId, 16).column("Name", TextType, 100);
        stream.u32(2);
        // An index is a name, a primary flag, a unique flag and a column count, then a column
        // number from 0 and a descending flag for each column. This one is the primary key on
        // column 0, Id; the next is unique, not primary, on column 10, Name, descending.
        stream.str("PrimaryKey").u8(1).u8(1).u32(1).u32(0).u8(0);
        stream.str("ByName").u8(0).u8(1).u32(1).u32(10).u8(1);
        stream.record(Table);
        // A row starts with its number of values. Each value is a kind byte followed by its data,
        // in column order, and Null has no data.
        stream.u32(11).u8(Integer).i64(1).u8(Boolean).u8(1).u8(Integer).i64(255);
        // The largest amount that 64 bits with four decimals can hold. It has 19 digits, more than
        // a double keeps, so a detour through one would change the text.
        stream.u8(Decimal).str("922337203685477.5807");
        // All 28 digits of the declared precision, 22 before the point and 6 after it.
        stream.u8(Decimal).str("1234567890123456789012.123456");
        stream.u8(Real).f64(0.1).u8(Date).f64(2958465.5).u8(Text).str("a\r\nb");
        // The size is given because the data starts with a zero byte, where a plain literal would
        // end.
        stream.u8(Blob).str(QByteArray("\0\1\2", 3));
        stream.u8(JetStream::Guid).str("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
        stream.u8(Text).str("").record(Row);
        // The second row mixes Null with values that come close to it: a zero flag, an empty blob
        // and a tiny negative amount must stay apart from NULL.
        stream.u32(11).u8(Integer).i64(2).u8(Boolean).u8(0).u8(Null);
        // 1e7 days lies beyond year 9999, so dateText has no text for it and the column must
        // receive the number 10000000.
        stream.u8(Decimal).str("-0.0001").u8(Null).u8(Real).f64(-1e300).u8(Date).f64(1e7);
        stream.u8(Null).u8(Blob).str("").u8(Null).u8(Null).record(Row);
        // TableEnd carries the number of rows as 64 bits, here 2. End has an empty payload and
        // closes the stream.
        stream.u64(2).record(TableEnd).record(End);
        const QString streamFile = box.path(QStringLiteral("stream.bin"));
        writeFile(streamFile, stream.bytes());
        const QString tool = box.path(QStringLiteral("reader"));
        // The script ignores its arguments and prints the prepared stream. exec puts cat in the
        // shell's place, so the process the engine started is the one that writes.
        writeFile(tool, "#!/bin/sh\nexec cat '" + QFile::encodeName(streamFile) + "'\n");
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Engine::setJetReaderPath(tool);

        const QString out = box.path(QStringLiteral("kinds.sqlite"));
        // The sample is there because the conversion refuses a source that is not Jet. Its
        // contents play no part, since the script sends the Kinds table instead.
        Engine::convertJetDatabase(copySample(box, QStringLiteral("DateTestDatabase.mdb")), out);
        // Set back before the first check, because a failing QCOMPARE leaves the function and
        // later slots would then run the script.
        Engine::setJetReaderPath(binDir() + QStringLiteral("/halvoren-jetread"));
        // quote() makes the stored type visible: text in quotes, numbers bare, blobs as X'..'. It
        // also turns NULL into the word NULL, which keeps the joined text from becoming NULL as a
        // whole.
        const auto row = [&](int id) {
            return querySql(out,
                            QStringLiteral("SELECT quote(Flag) || '|' || quote(Small) || '|' ||"
                                           " quote(Price) || '|' || quote(Amount) || '|' ||"
                                           " quote(Ratio) || '|' || quote(\"When\") || '|' ||"
                                           " quote(Note) || '|' || quote(Pic) || '|' ||"
                                           " quote(\"Key\") || '|' || quote(Name) FROM Kinds"
                                           " WHERE Id = %1")
                                .arg(id));
        };
        QCOMPARE(row(1), QStringList{QStringLiteral(
                             "1|255|'922337203685477.5807'|'1234567890123456789012.123456'|0.1|"
                             "'9999-12-31 12:00:00'|'a\r\nb'|X'000102'|"
                             "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'|''")});
        QCOMPARE(row(2), QStringList{QStringLiteral(
                             "0|NULL|'-0.0001'|NULL|-1.0e+300|10000000|NULL|X''|NULL|NULL")});
        // The stream declared a size of 100 for Name, and the column becomes half that number of
        // characters.
        QCOMPARE(querySql(out, QStringLiteral("SELECT type FROM pragma_table_info('Kinds') "
                                              "WHERE name = 'Name'")),
                 QStringList{QStringLiteral("VARCHAR(50)")});
        // The list has one entry because the primary key went into the table itself. The table
        // name is put before ByName, since index names must be unique across an SQLite database
        // and not just within a table.
        QCOMPARE(
            querySql(out, QStringLiteral("SELECT sql FROM sqlite_schema WHERE type = 'index'")),
            QStringList{QStringLiteral(
                "CREATE UNIQUE INDEX \"Kinds_ByName\" ON \"Kinds\" (\"Name\" DESC)")});
        QCOMPARE(querySql(out, QStringLiteral("SELECT name FROM pragma_table_info('Kinds') "
                                              "WHERE pk > 0")),
                 QStringList{QStringLiteral("Id")});
    }

    // The progress comes from the one run of the reader that converts: the count of tables it
    // sends first gives the fractions.
    void convertRunsTheReaderOnce()
    {
        TempFolder box;
        const QString runs = box.path(QStringLiteral("runs"));
        const QString tool = box.path(QStringLiteral("reader"));
        // The wrapper adds a line to the runs file at each start and then becomes the real reader
        // with the same arguments. Appending matters: with a plain overwrite, a second run would
        // leave the same one line.
        writeFile(tool, "#!/bin/sh\necho run >> '" + QFile::encodeName(runs) + "'\nexec '" +
                            QFile::encodeName(binDir()) + "/halvoren-jetread' \"$@\"\n");
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Engine::setJetReaderPath(tool);
        const QString out = box.path(QStringLiteral("converted.sqlite"));
        QList<double> progress;
        Engine::convertJetDatabase(copySample(box, QStringLiteral("nwind.mdb")), out,
                                   [&](double f) { progress << f; });
        Engine::setJetReaderPath(binDir() + QStringLiteral("/halvoren-jetread"));
        QCOMPARE(readFile(runs), QByteArray("run\n"));
        // Leaves out 0 and 1, which could be reported without any knowledge of the tables. At
        // least five reports for the 9 tables of nwind must fall strictly between.
        const auto between = std::count_if(progress.cbegin(), progress.cend(),
                                           [](double f) { return f > 0.0 && f < 1.0; });
        QVERIFY2(between >= 5, qPrintable(QString::number(between)));
        // Equal neighbours pass; a step backwards does not.
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
        QCOMPARE(progress.last(), 1.0);
    }

    // The count of tables is told once, before the first table, and holds.
    void tableCountInTheStream_data()
    {
        // T a table; a count: = the true one, - one fewer, + one more.
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<int>("told");      // what the sink hears; -1 nothing
        QTest::addColumn<bool>("accepted"); // false: refused as a damaged file
        // The count may be left out: the stream is accepted and the sink is told nothing.
        QTest::newRow("none") << QByteArray("T") << -1 << true;
        QTest::newRow("before the tables") << QByteArray("=TT") << 2 << true;
        QTest::newRow("no tables") << QByteArray("=") << 0 << true;
        // The count is passed on as soon as it is read, before the tables can disprove it. So the
        // sink has heard 3 although the stream is refused for holding two tables.
        QTest::newRow("more than follow") << QByteArray("+TT") << 3 << false;
        QTest::newRow("fewer than follow") << QByteArray("-TT") << 1 << false;
        QTest::newRow("after a table") << QByteArray("T=T") << -1 << false;
        // The first count reaches the sink and the second is refused, so told stays at 2.
        QTest::newRow("twice") << QByteArray("==TT") << 2 << false;
    }

    void tableCountInTheStream()
    {
        QFETCH(QByteArray, order);
        QFETCH(int, told);
        QFETCH(bool, accepted);
        using namespace JetStream;
        Stream stream;
        stream.u8('H').u8('J').u8('R').u8('1').u8(1).record(Header);
        // Counted over the whole order beforehand, since a count may be written before the tables
        // it speaks of.
        const auto tables = static_cast<quint32>(order.count('T'));
        for (const char step : order) {
            if (step == 'T') {
                // The smallest table used here: one column, no index and, in the TableEnd after
                // it, no rows. The tables share the name T, which the parser accepts.
                stream.str("T").u32(1).column("Id", LongInt, 4).u32(0).record(Table);
                stream.u64(0).record(TableEnd);
            } else {
                // The numbers are unsigned, so '-' needs at least one T in the order; with none,
                // the count would wrap to 4294967295.
                stream.u32(step == '=' ? tables : step == '-' ? tables - 1 : tables + 1);
                stream.record(TableCount);
            }
        }
        stream.record(End);

        class Counted : public Engine::Jet::Sink
        {
        public:
            // Keeps the last count heard. The start value of -1 tells "not told" apart from a true
            // count of 0.
            void tableCount(int count) override { told = count; }
            void beginTable(const Engine::Jet::Table&) override {}
            void row(const Engine::Jet::Row&) override {}
            void endTable() override {}
            int told = -1;
        } sink;
        int version = -1;
        bool ok = true;
        try {
            // Feeds the bytes straight to the parser, with no process started. The file name is
            // just a label here; no such file is made.
            Engine::Jet::JetReader::parseOutput(QStringLiteral("x.mdb"), {stream.bytes()}, sink,
                                                &version);
        } catch (const VelError::Error&) {
            ok = false;
        }
        QCOMPARE(ok, accepted);
        QCOMPARE(sink.told, told);
    }

    void convertRefusesWhatItMustNotTouch()
    {
        TempFolder box;
        const QString jet = copySample(box, QStringLiteral("DateTestDatabase.mdb"));
        const QString taken = box.path(QStringLiteral("taken.sqlite"));
        // Not even a database: whatever stands at the target path must make the conversion stop
        // and must keep its bytes.
        writeFile(taken, "keep me");
        QVERIFY_THROWS_EXCEPTION(VelError::Error, Engine::convertJetDatabase(jet, taken));
        QCOMPARE(readFile(taken), QByteArray("keep me"));

        const QString sqlite = box.path(QStringLiteral("own.mdb"));
        makeCustomersDb(sqlite);
        // The .mdb name does not help an SQLite source through, and the refusal must come without
        // leaving a target file.
        QVERIFY_THROWS_EXCEPTION(VelError::Error,
                                 Engine::convertJetDatabase(sqlite, box.path(QStringLiteral("x"))));
        QVERIFY(!QFile::exists(box.path(QStringLiteral("x"))));
        QVERIFY(!Engine::jetRepairNotSupportedText().isEmpty());
    }
};

// The main made here needs no display. The moc include after it is required because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestJet)
#include "tst_jet.moc"
