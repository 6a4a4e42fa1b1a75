// The Repair command: a healthy file stays as it is, a damaged one is rebuilt from every row its
// pages still hold, nothing the file carries runs outside the rebuilt database, and the report
// counts exactly what came back and what was lost. The damaged original is kept beside it.
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "dbfiles/VelDbase.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <sqlite3.h>

#include <functional>

using Platform::ScriptedServices;

namespace {

// Small pages make deep b-trees out of few rows: a root, interior pages and some 300 leaves.
constexpr int pageSize = 512;
// The ids run from 1 to 2000 and the fixture deletes those above 1800, so 200 dead customers leave
// their text on free pages. Several tests rest on that: a repair that scans pages without heeding
// the free list would bring some of them back and push the row count past 1800.
constexpr int customerRows = 2000;
constexpr int liveCustomers = 1800; // the rest are deleted, their pages free but not wiped
// The fourth of the five inserted notes gets id 4, as the key starts at 1 in an empty table. At
// 2900 characters, and one more from the trigger, it cannot fit on a 512-byte page. Its record
// takes 2905 bytes: 365 stay on the leaf and 2540 fill five overflow pages of 508 bytes each.
constexpr int longNote = 4;         // the one note long enough for overflow pages

// Builds the file in one batch, where the order counts: the page size has to be set before the
// first table is written and before log mode is turned on, and secure_delete must be off before
// the rows are deleted. The trigger exists before the notes go in, so each is stored with exactly
// one '!', for example 'first!', and later checks look for that text.
void makeFixture(const QString& path, bool logMode = false)
{
    // A file left from an earlier call would keep its own page size and make CREATE TABLE fail.
    QFile::remove(path);
    TestSupport::execSql(
        path,
        QStringLiteral(
            "PRAGMA page_size=%1; PRAGMA secure_delete=OFF;%4"
            // The list of tables first, so that its pages lie at the start of the file.
            "CREATE TABLE Customers (\"Customer Id\" INTEGER PRIMARY KEY, \"Customer Name\" TEXT,"
            " \"Contact details\" TEXT, Addr1 TEXT, Addr2 TEXT, Addr3 TEXT, Addr4 TEXT,"
            " Telephone TEXT, Fax TEXT);"
            "CREATE INDEX ixName ON Customers (\"Customer Name\");"
            "CREATE TABLE Notes (id INTEGER PRIMARY KEY AUTOINCREMENT, note TEXT NOT NULL);"
            "CREATE VIEW Names AS SELECT \"Customer Name\" FROM Customers;"
            // Were it to fire while rows are copied, every note would gain a second '!'.
            "CREATE TRIGGER NotesStamp AFTER INSERT ON Notes BEGIN UPDATE Notes SET note = note "
            "|| '!' WHERE id = new.id; END;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
            "INSERT INTO Customers (\"Customer Id\", \"Customer Name\", \"Contact details\", "
            "Addr1, Telephone) SELECT i, printf('Customer %05d', i), printf('Contact %d', i), "
            "'High Street', printf('01632 %06d', i) FROM n;"
            "INSERT INTO Notes (note) VALUES ('first'), ('second'), ('third'), "
            "(substr(replace(hex(zeroblob(1500)), '00', 'ab'), 1, 2900)), ('fifth');"
            "DELETE FROM Customers WHERE \"Customer Id\" > %3;")
            .arg(pageSize)
            .arg(customerRows)
            .arg(liveCustomers)
            .arg(logMode ? QStringLiteral("PRAGMA journal_mode=WAL;") : QString()));
}

// Every row of a table, by row id, as one text.
QMap<qint64, QString> tableRows(const QString& path, const QString& table)
{
    // Every name but Notes gets the columns of Customers, so a third table needs a branch of its
    // own here.
    const QStringList columns = table == QLatin1String("Notes") ? QStringList{"id", "note"}
                                                                : QStringList{"\"Customer Id\"",
                                                                              "\"Customer Name\"",
                                                                              "\"Contact details\"",
                                                                              "Addr1",
                                                                              "Addr2",
                                                                              "Addr3",
                                                                              "Addr4",
                                                                              "Telephone",
                                                                              "Fax"};
    QStringList quoted;
    for (const QString& column : columns) {
        // quote() turns NULL into the word NULL and puts text in quotes. Without it one empty
        // address would make the whole joined row NULL, and the number 1 could not be told from
        // the text '1'.
        quoted << QStringLiteral("quote(%1)").arg(column);
    }
    QMap<qint64, QString> rows;
    for (const QString& row :
         TestSupport::querySql(path, QStringLiteral("SELECT rowid || '|' || %1 FROM %2")
                                         .arg(quoted.join(QStringLiteral(" || '|' || ")), table))) {
        // The row id stands before the first bar, so bars inside later values do no harm. The map
        // holds the whole text, and damaged() compares a row before and after repair as one
        // string.
        rows.insert(row.section(QLatin1Char('|'), 0, 0).toLongLong(), row);
    }
    return rows;
}

struct Page
{
    // Page numbers start at 1, as SQLite counts them; the type is the word dbstat gives, and the
    // tests ask for 'internal', 'leaf' and 'overflow'.
    int number;
    QString type;
};

// An object's pages in b-tree order.
QList<Page> pagesOf(const QString& path, const QString& name)
{
    QList<Page> pages;
    // A page's path in dbstat begins with the path of its parent, so sorting by it puts the root
    // first and each interior page directly before its children. Damage steps use this to find the
    // leaves under a given interior page.
    for (const QString& row : TestSupport::querySql(
             path, QStringLiteral("SELECT pageno || ' ' || pagetype FROM dbstat WHERE name = '%1' "
                                  "ORDER BY path")
                       .arg(name))) {
        pages.append(
            {row.section(QLatin1Char(' '), 0, 0).toInt(), row.section(QLatin1Char(' '), 1)});
    }
    return pages;
}

// Keeps the order of pagesOf(), so an index into the result is a place in the tree and not in the
// file: the leaf at 100 holds lower row ids than the leaf at 101, whatever their page numbers are.
QList<int> pagesOfType(const QString& path, const QString& name, const QString& type)
{
    QList<int> numbers;
    for (const Page& page : pagesOf(path, name)) {
        if (page.type == type) {
            numbers << page.number;
        }
    }
    return numbers;
}

// The row ids each leaf of a table holds: leaves in b-tree order hold the rows in row id order.
QMap<int, QList<qint64>> rowsByLeaf(const QString& path, const QString& table)
{
    // The two queries are walked in step. A table leaf has one cell for each row, so with leaves
    // of 6 and 7 cells the first takes row ids 0 to 5 of the sorted list and the second takes 6 to
    // 12. Interior pages also have cells, but those hold keys and child pages and no rows, so they
    // must stay out of the count.
    QMap<int, QList<qint64>> byLeaf;
    const QStringList rowids = TestSupport::querySql(
        path, QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid").arg(table));
    qsizetype next = 0;
    for (const QString& row : TestSupport::querySql(
             path, QStringLiteral("SELECT pageno || ' ' || ncell FROM dbstat WHERE name = '%1' "
                                  "AND pagetype = 'leaf' ORDER BY path")
                       .arg(table))) {
        const int page = row.section(QLatin1Char(' '), 0, 0).toInt();
        for (int i = row.section(QLatin1Char(' '), 1).toInt(); i > 0; --i) {
            byLeaf[page] << rowids.value(next++).toLongLong();
        }
    }
    // The map is sorted by page number, so walking it follows the file and not the tree.
    return byLeaf;
}

// Page 1 starts at byte 0 and page 3 at byte 1024. Page number 0 means 'none' in the file format
// and must not be passed in.
qsizetype offsetOf(int page)
{
    return static_cast<qsizetype>(page - 1) * pageSize;
}

// Replaces a page by as many bytes as it had, so the offsets of all other pages stay valid. None
// of the fill bytes used in the tests is a valid first byte for a b-tree page. On an overflow page
// the fill also ruins the number of the next page, which is kept in its first four bytes.
void overwritePage(QByteArray& bytes, int page, char fill = '\xff')
{
    bytes.replace(offsetOf(page), pageSize, QByteArray(pageSize, fill));
}

// Numbers in the file are stored with the high byte first: 0x02 0x90 reads as 656. The casts to
// quint8 are needed because char may be signed, and a byte such as 0x90 would otherwise spread its
// sign over the high half.
quint16 u16(const QByteArray& bytes, qsizetype at)
{
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

// Joins two 16-bit halves, high half first, so 00 00 01 2c reads as 300. Page numbers in free
// lists and overflow chains have this form.
quint32 u32(const QByteArray& bytes, qsizetype at)
{
    return (quint32(u16(bytes, at)) << 16) | u16(bytes, at + 2);
}

// The reverse of u16(): 3 is written as 00 03. It changes two bytes in place and leaves the
// array's length alone.
void setU16(QByteArray& bytes, qsizetype at, quint16 value)
{
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value & 0xff);
}

// The reverse of u32(), used to point a chain or a free list entry at another page.
void setU32(QByteArray& bytes, qsizetype at, quint32 value)
{
    setU16(bytes, at, quint16(value >> 16));
    setU16(bytes, at + 2, quint16(value & 0xffff));
}

// One field of a leaf's header made wrong; the cells themselves stay as they were.
enum class LeafHeaderFault
{
    // The order and the count of these values matter: one damage case picks them by casting i % 4,
    // so they must stay numbered 0 to 3 without gaps.
    PointerIntoHeader,
    CountOneTooHigh,
    FreeBlockGarbage,
    FragmentsOutOfRange
};

void breakLeafHeader(QByteArray& bytes, int leaf, LeafHeaderFault fault)
{
    // The offsets hold for a leaf other than page 1, whose b-tree header comes after the 100-byte
    // file header. The page header takes 8 bytes: type at 0, first free block at 1, cell count at
    // 3, start of the cells at 5 and fragmented bytes at 7. The two-byte cell pointers follow from
    // 8 on.
    const qsizetype page = offsetOf(leaf);
    const int cells = u16(bytes, page + 3);
    switch (fault) {
    case LeafHeaderFault::PointerIntoHeader:
        // With 9 cells the pointer at index 4 is changed, at byte 16 of the page. The value 3
        // leads into the header, where no cell can lie, while the cell it used to name stays whole
        // further down the page.
        setU16(bytes, page + 8 + 2 * (cells / 2), 3);
        break;
    case LeafHeaderFault::CountOneTooHigh:
        // The two bytes after the real pointers are now read as one more pointer, though no cell
        // belongs to them.
        setU16(bytes, page + 3, quint16(cells + 1));
        break;
    case LeafHeaderFault::FreeBlockGarbage:
        // 0xfff0 is 65520, far past the end of a 512-byte page.
        setU16(bytes, page + 1, 0xfff0);
        break;
    case LeafHeaderFault::FragmentsOutOfRange:
        // A sound page has at most 60 fragmented bytes.
        bytes[page + 7] = char(200);
        break;
    }
}

// The overflow chains of a table's rows, each from its first page on.
QList<QList<int>> overflowChains(const QString& path, const QByteArray& bytes, const QString& table)
{
    const QList<int> pages = pagesOfType(path, table, "overflow");
    // An overflow page begins with the number of the next one, or 0 at the end of its chain. A
    // page that no other overflow page points to is therefore the first of a chain. The zeros of
    // the last pages land in the set too and do no harm, as no page has the number 0.
    QSet<int> pointedTo;
    for (const int page : pages) {
        pointedTo.insert(int(u32(bytes, offsetOf(page))));
    }
    QList<QList<int>> chains;
    for (const int page : pages) {
        if (pointedTo.contains(page)) {
            continue;
        }
        QList<int> chain;
        // Follows the links until 0. This ends only for sound chains, so it has to be given the
        // bytes before any link in them is changed.
        for (int next = page; next != 0; next = int(u32(bytes, offsetOf(next)))) {
            chain << next;
        }
        chains << chain;
    }
    return chains;
}

// A database of its own, in log mode with its log still beside it: the log of another database.
QByteArray foreignWal(const QString& folder)
{
    const QString other = folder + QStringLiteral("/other.mdb");
    Engine::Connection db = TestSupport::openRaw(other);
    db.tryExec("PRAGMA page_size=512; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
               "CREATE TABLE Other (x); INSERT INTO Other VALUES ('not yours');");
    // The log must be read while the connection is open: when the last connection closes, SQLite
    // copies the log into the database and deletes it. Automatic checkpoints are off, so the
    // frames of the insert are still in it.
    const QByteArray wal = TestSupport::readFile(other + QStringLiteral("-wal"));
    db.close();
    QFile::remove(other);
    QFile::remove(other + QStringLiteral("-wal"));
    QFile::remove(other + QStringLiteral("-shm"));
    return wal;
}

// The rollback journal of another database, taken while a transaction of it was open.
QByteArray foreignJournal(const QString& folder)
{
    const QString other = folder + QStringLiteral("/other.mdb");
    Engine::Connection db = TestSupport::openRaw(other);
    db.tryExec("PRAGMA page_size=512; PRAGMA journal_mode=DELETE; CREATE TABLE Other (x);"
               "BEGIN; INSERT INTO Other VALUES ('not yours'); PRAGMA cache_spill=ON;"
               "INSERT INTO Other SELECT hex(randomblob(400)) FROM Other;");
    // Written pages reach the file, and their old state the journal, no later than the commit.
    db.tryExec("PRAGMA cache_size=1; INSERT INTO Other SELECT x FROM Other;");
    // In DELETE mode the journal exists only while the transaction is open, so it is read here,
    // before the COMMIT removes it.
    const QByteArray journal = TestSupport::readFile(other + QStringLiteral("-journal"));
    db.tryExec("COMMIT");
    db.close();
    QFile::remove(other);
    return journal;
}

// The row id ranges the message names for a table, as lowest and highest ids.
QList<QPair<qint64, qint64>> namedRanges(const QString& message, const QString& table)
{
    // Only lines that begin with the table's name and a colon count, so a range given for
    // Customers cannot excuse a row lost from Notes. Examples: 'row ids 5 to 9' gives 5 to 9, 'row
    // id 4' gives 4 to 4, 'row ids up to 7' runs from the lowest possible id to 7, and 'row ids
    // from 9 on' runs from 9 to the highest.
    QList<QPair<qint64, qint64>> ranges;
    static const QRegularExpression range(
        QStringLiteral("row ids? (up to |from )?(-?\\d+)( to (-?\\d+)| on)?|(any row id)"));
    for (const QString& line : message.split(QStringLiteral("\r\n"))) {
        if (!line.startsWith(table + QLatin1Char(':'))) {
            continue;
        }
        for (auto match = range.globalMatch(line); match.hasNext();) {
            const auto m = match.next();
            constexpr qint64 low = std::numeric_limits<qint64>::min();
            constexpr qint64 high = std::numeric_limits<qint64>::max();
            // The 'any row id' form is tested first because it fills none of the other groups; in
            // the last branch it would be read as the single id 0.
            if (!m.captured(5).isEmpty()) {
                ranges.append({low, high});
            } else if (m.captured(1) == QLatin1String("up to ")) {
                ranges.append({low, m.captured(2).toLongLong()});
            } else if (m.captured(3) == QLatin1String(" on")) {
                ranges.append({m.captured(2).toLongLong(), high});
            } else if (!m.captured(4).isEmpty()) {
                ranges.append({m.captured(2).toLongLong(), m.captured(4).toLongLong()});
            } else {
                ranges.append({m.captured(2).toLongLong(), m.captured(2).toLongLong()});
            }
        }
    }
    return ranges;
}

QStringList folderListing(const QString& folder)
{
    // Hidden files are listed as well, so a working file left behind by the repair would show up.
    // Halvoren.err is taken out because its presence says nothing about whether the database was
    // left alone.
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.removeAll(QStringLiteral("Halvoren.err"));
    return files;
}

// Gives -1 when the query returns no row. That still passes the 'at most 1800' check in
// randomDamage(), where losing the whole table is an allowed outcome.
int count(const QString& path, const QString& table)
{
    return TestSupport::querySql(path, QStringLiteral("SELECT count(*) FROM ") + table)
        .value(0, QStringLiteral("-1"))
        .toInt();
}

// One kind of damage: changes the file's bytes (and its folder) and says which rows that loses.
struct Damage
{
    // The file at this path stays sound while a step runs; the step spoils only the copy in bytes,
    // and damaged() writes that over the file afterwards. Steps can therefore go on asking SQLite
    // where pages and rows lie after they have begun to break things. A step that changes the file
    // itself has to read bytes again.
    QString path;
    QString folder;
    QByteArray bytes;
    // The order of the ids is free, as damaged() sorts them, but an id must not be listed twice:
    // the list is compared with the missing rows, where each id occurs once.
    QMap<QString, QList<qint64>> lost;          // row ids lost, by table
    QString evilFile;                           // a file the damaged schema tries to write
    QByteArray wal;                             // a log file put beside the database
    QString logSuffix = QStringLiteral("-wal"); // its name after the database's
    bool warns = false;                         // nothing is lost, but that cannot be known
    QStringList says;                           // lines the message must hold
    // These rows must still be in the repaired table; only the comparison of their values is
    // skipped.
    QMap<QString, QList<qint64>> replaced;      // row ids whose values are another file's
};

using DamageStep = std::function<void(Damage&)>;

void loseLeaf(Damage& d, const QString& table, int leaf)
{
    // The ids come from the sound file, so it makes no difference whether the leaf in bytes is
    // overwritten before or after this. A page that is no leaf of the table adds nothing.
    d.lost[table] << rowsByLeaf(d.path, table).value(leaf);
}

void truncateAt(Damage& d, qsizetype size)
{
    d.bytes.truncate(size);
    // The division drops a partly kept page. Cutting at the start of page 61 leaves 30720 bytes
    // and gives 60; cutting 200 bytes later leaves 30920 and still gives 60. Page 61 counts as
    // lost both times.
    const int whole = int(size / pageSize); // pages past this one are gone or cut
    for (const int overflow : pagesOfType(d.path, "Notes", "overflow")) {
        // One missing overflow page is enough to lose the note, and several may lie past the cut,
        // so the id is added just once.
        if (overflow > whole && !d.lost["Notes"].contains(longNote)) {
            d.lost["Notes"] << longNote;
        }
    }
    for (const QString& table : {QStringLiteral("Customers"), QStringLiteral("Notes")}) {
        const auto byLeaf = rowsByLeaf(d.path, table);
        for (auto leaf = byLeaf.cbegin(); leaf != byLeaf.cend(); ++leaf) {
            if (leaf.key() > whole) {
                d.lost[table] << leaf.value();
            }
        }
    }
}

} // namespace

// QTest keeps column values as meta types; this lets a damage step be a column of the data table.
Q_DECLARE_METATYPE(DamageStep)

class tst_repair : public QObject
{
    Q_OBJECT

private slots:
    void healthyFileUntouched();
    // Qt Test does not run a slot ending in _data as a test. It calls it before the slot of the
    // same name, which then runs once for each row added there.
    void damaged_data();
    void damaged();
    void schemaLost_data();
    void schemaLost();
    void nothingReadable();
    void randomDamage();
    void rowsBreakingRules();
    void virtualTables();
    void applicationFunctions_data();
    void applicationFunctions();
    void inUseElsewhere();
};

void tst_repair::healthyFileUntouched()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    makeFixture(path);
    const QByteArray before = TestSupport::readFile(path);
    // RepairDbase() is given no path, so the file has to be queued before the command starts.
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const auto boxes = services.calls(QStringLiteral("msgBox"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, QStringLiteral("Repair completed successfully."));
    // The tests expect style 64 with a plain success and 48 when the message warns of something.
    QCOMPARE(boxes.first().style, 64);
    // Compares bytes and not rows: even a file rebuilt with the same content would fail here.
    QCOMPARE(TestSupport::readFile(path), before);
    // No '.damaged' copy may appear either, as nothing was replaced.
    QCOMPARE(folderListing(sandbox.path()), QStringList{"Halvoren.mdb"});
    QCOMPARE(services.cursorDepth(), 0);
    QCOMPARE(frame.progress.last(), -1);
}

void tst_repair::damaged_data()
{
    // Each row below must supply its values in the order of these two columns.
    QTest::addColumn<bool>("logMode");
    QTest::addColumn<DamageStep>("damage");

    // The steps run in damaged(), long after this function has returned. They capture these
    // helpers by value, since a reference would point to a variable that no longer exists.
    const auto customerLeaves = [](Damage& d) { return pagesOfType(d.path, "Customers", "leaf"); };
    const auto middleInterior = [](Damage& d) {
        const QList<int> interior = pagesOfType(d.path, "Customers", "internal");
        return interior.at(interior.size() / 2); // neither the root nor the last
    };
    const auto customersRoot = [](Damage& d) {
        return TestSupport::querySql(d.path, "SELECT rootpage FROM sqlite_schema WHERE name = "
                                             "'Customers'")
            .value(0)
            .toInt();
    };

    QTest::newRow("leaf page") << false << DamageStep([=](Damage& d) {
        const int leaf = customerLeaves(d).at(100);
        loseLeaf(d, "Customers", leaf);
        overwritePage(d.bytes, leaf);
    });
    QTest::newRow("leaf page, log mode") << true << DamageStep([=](Damage& d) {
        const int leaf = customerLeaves(d).at(100);
        loseLeaf(d, "Customers", leaf);
        overwritePage(d.bytes, leaf);
    });
    // No row is noted as lost: the root holds only child page numbers and dividing keys, while the
    // rows sit in the leaves. All 1800 customers must come back though nothing leads to their
    // pages from the top.
    QTest::newRow("root page") << false << DamageStep([=](Damage& d) {
        overwritePage(d.bytes, customersRoot(d));
    });
    QTest::newRow("interior page")
        << false << DamageStep([=](Damage& d) { overwritePage(d.bytes, middleInterior(d)); });
    // The index can be built again from the table, so this counts as a full recovery with the
    // plain success message, even though the file was replaced and its original kept.
    QTest::newRow("index page") << false << DamageStep([](Damage& d) {
        const QList<int> leaves = pagesOfType(d.path, "ixName", "leaf");
        overwritePage(d.bytes, leaves.at(leaves.size() / 2), '\x07');
    });
    QTest::newRow("truncated in the table")
        << false
        << DamageStep([=](Damage& d) { truncateAt(d, offsetOf(customerLeaves(d).at(150))); });
    QTest::newRow("truncated inside a page")
        << false
        << DamageStep([=](Damage& d) { truncateAt(d, offsetOf(customerLeaves(d).at(50)) + 200); });
    QTest::newRow("truncated after the first leaf")
        << false
        << DamageStep([=](Damage& d) { truncateAt(d, offsetOf(customerLeaves(d).at(1))); });
    QTest::newRow("raised row id") << false << DamageStep([=](Damage& d) {
        // A cell in the middle of a leaf whose row id (two bytes) now decodes as 16383.
        const int leaf = customerLeaves(d).at(120);
        const qsizetype page = offsetOf(leaf);
        const int cells = u16(d.bytes, page + 3);
        const qsizetype cell = page + u16(d.bytes, page + 8 + 2 * (cells / 2));
        // The cell begins with its payload size, here in one byte, then the row id in two. Seven
        // bits of each byte count, so 0xff 0x7f gives 127 * 128 + 127 = 16383. The check makes
        // sure of those lengths; with another layout the writes below would hit something else.
        QVERIFY(quint8(d.bytes[cell]) < 0x80 && quint8(d.bytes[cell + 1]) >= 0x80);
        d.bytes[cell + 1] = '\xff';
        d.bytes[cell + 2] = '\x7f';
        // Cell pointers are in row id order, so the index of the pointer is also the index of the
        // row in its leaf. The row must not return under the id 16383 either: damaged() would find
        // one row too many.
        d.lost["Customers"] << rowsByLeaf(d.path, "Customers").value(leaf).at(cells / 2);
    });
    QTest::newRow("swapped cells") << false << DamageStep([=](Damage& d) {
        // The pointers start at byte 8, so 10 and 12 are the second and third. Exchanging them
        // puts two rows out of order without harming either, hence nothing is lost.
        const qsizetype page = offsetOf(customerLeaves(d).at(80));
        const QByteArray first = d.bytes.mid(page + 10, 2);
        d.bytes.replace(page + 10, 2, d.bytes.mid(page + 12, 2));
        d.bytes.replace(page + 12, 2, first);
    });
    // With two leaves exchanged, row ids no longer rise steadily along the tree. The destroyed
    // leaf lies between them, so its lost range cannot simply be read off the neighbouring pages
    // in tree order: it must cover the missing ids and take in none that were recovered.
    QTest::newRow("swapped leaves, one destroyed") << false << DamageStep([=](Damage& d) {
        const QList<int> leaves = customerLeaves(d);
        const QByteArray first = d.bytes.mid(offsetOf(leaves.at(40)), pageSize);
        d.bytes.replace(offsetOf(leaves.at(40)), pageSize,
                        d.bytes.mid(offsetOf(leaves.at(200)), pageSize));
        d.bytes.replace(offsetOf(leaves.at(200)), pageSize, first);
        loseLeaf(d, "Customers", leaves.at(120));
        overwritePage(d.bytes, leaves.at(120));
    });
    // One bad field of a leaf's header loses none of its rows; the pages chosen lie apart.
    const QList<QPair<const char*, LeafHeaderFault>> leafFaults{
        {"leaf header: cell pointer into the header", LeafHeaderFault::PointerIntoHeader},
        {"leaf header: cell count one too high", LeafHeaderFault::CountOneTooHigh},
        {"leaf header: first free block garbage", LeafHeaderFault::FreeBlockGarbage},
        {"leaf header: fragmented bytes out of range", LeafHeaderFault::FragmentsOutOfRange}};
    for (const auto& leafFault : leafFaults) {
        // A copy made in each pass, so every step keeps its own fault.
        const LeafHeaderFault fault = leafFault.second;
        QTest::newRow(leafFault.first) << false << DamageStep([=](Damage& d) {
            breakLeafHeader(d.bytes, customerLeaves(d).at(60), fault);
        });
    }
    QTest::newRow("leaf header: each fault on many leaves") << false << DamageStep([=](Damage& d) {
        const QList<int> leaves = customerLeaves(d);
        // The loop reaches index 10 + 3 * 59 = 187. Every third leaf is hit, so two sound ones lie
        // between damaged ones, and i % 4 gives each kind of fault to 15 leaves.
        QVERIFY(leaves.size() > 200);
        for (int i = 0; i < 60; ++i) {
            breakLeafHeader(d.bytes, leaves.at(10 + 3 * i), LeafHeaderFault(i % 4));
        }
    });
    QTest::newRow("leaf header: pointer into the header, cell destroyed")
        << false << DamageStep([=](Damage& d) {
               const int leaf = customerLeaves(d).at(60);
               const qsizetype page = offsetOf(leaf);
               const int cells = u16(d.bytes, page + 3);
               const qsizetype pointer = page + 8 + 2 * (cells / 2);
               // The cell has to be found through its pointer before the pointer is changed on the
               // next line. Its first 12 bytes hold its size, its row id and the start of its
               // record, so here, unlike in the case with only a bad pointer, nothing is left to
               // restore the row from.
               d.bytes.replace(page + u16(d.bytes, pointer), 12, QByteArray(12, '\xee'));
               setU16(d.bytes, pointer, 3);
               d.lost["Customers"] << rowsByLeaf(d.path, "Customers").value(leaf).at(cells / 2);
           });
    QTest::newRow("overflow chains run into each other") << false << DamageStep([](Damage& d) {
        // A second note as long as note 4, below its row ids; its second overflow page is
        // made the next page of note 4's first.
        TestSupport::execSql(d.path, "INSERT INTO Notes (id, note) VALUES (0, substr(replace(hex("
                                     "zeroblob(1500)), '00', 'cd'), 1, 2900))");
        // The insert changed the file, so the bytes read earlier lack the new note and its
        // overflow pages.
        d.bytes = TestSupport::readFile(d.path);
        const QList<QList<int>> chains = overflowChains(d.path, d.bytes, "Notes");
        QCOMPARE(chains.size(), 2);
        QCOMPARE(chains[0].size(), chains[1].size());
        const bool firstIsNote4 = d.bytes[offsetOf(chains[0].first()) + 4] == 'a';
        const QList<int>& note4 = chains[firstIsNote4 ? 0 : 1];
        const QList<int>& note0 = chains[firstIsNote4 ? 1 : 0];
        setU32(d.bytes, offsetOf(note4.first()), quint32(note0.at(1)));
        // Note 0 was added after damaged() had read the original rows, so it cannot be counted as
        // missing and is not listed. It still has to be absent, as otherwise the table would hold
        // one row more than expected. Its id leaves the key counter at 5, which is checked at the
        // end.
        d.lost["Notes"] << longNote;
        d.says << "Notes: 2 rows whose long values ran into pages of another row or of the "
                  "file's structure were left out (row id 0, row id 4).";
    });
    QTest::newRow("leaf from another file of the same shape")
        << false << DamageStep([=](Damage& d) {
               const QString other = d.folder + QStringLiteral("/other.mdb");
               makeFixture(other);
               // 'Customer' and 'Intruder' both have eight letters, so each record keeps its
               // length and the table its page layout. The leaf can then replace its twin without
               // any structural flaw, and only the index still knows the old names.
               TestSupport::execSql(other,
                                    "UPDATE Customers SET \"Customer Name\" = replace(\"Customer "
                                    "Name\", 'Customer', 'Intruder')");
               const int leaf = customerLeaves(d).at(70);
               // The same statements built both files, so the leaf at this place must have the
               // same page number in each. If it had not, the copy would bring in a page with
               // other rows.
               QCOMPARE(pagesOfType(other, "Customers", "leaf").at(70), leaf);
               d.bytes.replace(offsetOf(leaf), pageSize,
                               TestSupport::readFile(other).mid(offsetOf(leaf), pageSize));
               QFile::remove(other);
               const QList<qint64> ids = rowsByLeaf(d.path, "Customers").value(leaf);
               // The foreign rows have the same ids, so none goes missing and only the values
               // differ. The warning is expected all the same.
               d.replaced["Customers"] = ids;
               d.warns = true;
               d.says << QStringLiteral(
                             "Customers: %1 rows (row ids %2 to %3) were kept, but the index "
                             "ixName holds other values for them: the pages they were on may "
                             "come from another file.")
                             .arg(ids.size())
                             .arg(ids.first())
                             .arg(ids.last());
           });
    QTest::newRow("free list names a live leaf") << false << DamageStep([=](Damage& d) {
        // Byte 32 of the file header holds the first page of the free list. That page has its
        // number of entries at byte 4 and the entries from byte 8 on. The first entry is made to
        // name a page in use, whose rows must come back because the table's tree still reaches it.
        // The page it named before is on no list now, and its deleted rows must stay away.
        const qsizetype trunk = offsetOf(int(u32(d.bytes, 32)));
        QVERIFY(u32(d.bytes, trunk + 4) > 0);
        setU32(d.bytes, trunk + 8, quint32(customerLeaves(d).at(30)));
    });
    QTest::newRow("interior page and leaves under it") << false << DamageStep([=](Damage& d) {
        const int interior = middleInterior(d);
        const QList<int> leaves = customerLeaves(d);
        const QList<Page> pages = pagesOf(d.path, "Customers");
        qsizetype at = 0;
        while (pages.at(at).number != interior) {
            ++at;
        }
        // Its first child, and one in the middle of the ones after it.
        for (const int leaf : {pages.at(at + 1).number, pages.at(at + 4).number}) {
            QVERIFY(leaves.contains(leaf));
            loseLeaf(d, "Customers", leaf);
            overwritePage(d.bytes, leaf);
        }
        overwritePage(d.bytes, interior);
    });
    QTest::newRow("a run of pages overwritten") << false << DamageStep([](Damage& d) {
        // Interior pages, leaves and index pages alike, as a stray write of many pages leaves.
        const int from = int(d.bytes.size() / pageSize) / 3;
        // Both ends are included in the loops below, so 41 pages are overwritten.
        const int to = from + 40;
        for (const QString& table : {QStringLiteral("Customers"), QStringLiteral("Notes")}) {
            const auto byLeaf = rowsByLeaf(d.path, table);
            for (auto leaf = byLeaf.cbegin(); leaf != byLeaf.cend(); ++leaf) {
                if (leaf.key() >= from && leaf.key() <= to) {
                    d.lost[table] << leaf.value();
                }
            }
        }
        for (const int overflow : pagesOfType(d.path, "Notes", "overflow")) {
            if (overflow >= from && overflow <= to) {
                d.lost["Notes"] << longNote;
                // The long note is lost once, however many of its overflow pages lie in the range.
                break;
            }
        }
        for (int page = from; page <= to; ++page) {
            overwritePage(d.bytes, page, '\x3c');
        }
    });
    QTest::newRow("header: first bytes")
        << false << DamageStep([](Damage& d) { d.bytes.replace(0, 16, QByteArray(16, 'X')); });
    QTest::newRow("header: page size") << false << DamageStep([](Damage& d) {
        // 0x1234 is 4660, which is no power of two and so cannot be a page size. The true size of
        // 512 has to be worked out from the rest of the file.
        d.bytes[16] = '\x12';
        d.bytes[17] = '\x34';
    });
    QTest::newRow("header: format numbers") << false << DamageStep([](Damage& d) {
        // Bytes 18 and 19 tell which format is needed to write and to read the file; SQLite knows
        // 1 and 2 there.
        d.bytes[18] = '\x09';
        d.bytes[19] = '\x09';
    });
    QTest::newRow("header: text encoding")
        << false << DamageStep([](Damage& d) { d.bytes[59] = '\x02'; });
    QTest::newRow("header: first page zeroed") << false << DamageStep([](Damage& d) {
        // Page 1 holds the file header and also the root of the list of tables. The entries
        // themselves lie on further pages, so all rows are still expected back.
        d.bytes.replace(0, pageSize, QByteArray(pageSize, '\0'));
        d.warns = true; // its interior page gone, the list of tables may be incomplete
    });
    QTest::newRow("overflow page") << false << DamageStep([](Damage& d) {
        const QList<int> overflow = pagesOfType(d.path, "Notes", "overflow");
        // With at least four pages, the one at size / 2 is neither the first nor the last, so the
        // chain is broken in its middle.
        QVERIFY(overflow.size() >= 4);
        overwritePage(d.bytes, overflow.at(overflow.size() / 2));
        d.lost["Notes"] << longNote;
    });
    QTest::newRow("last overflow page") << false << DamageStep([](Damage& d) {
        // Only the end of the note is destroyed, yet the whole row counts as lost: a note that
        // came back cut short or with foreign bytes would fail the comparison.
        overwritePage(d.bytes, pagesOfType(d.path, "Notes", "overflow").last());
        d.lost["Notes"] << longNote;
    });
    QTest::newRow("free list and interior page") << false << DamageStep([=](Damage& d) {
        // The free pages still hold the deleted customers: they must not come back.
        const int trunk = int(u16(d.bytes, 34));
        QVERIFY(trunk > 1);
        overwritePage(d.bytes, trunk, '\x5a');
        // With the list of free pages and an interior page both broken, live leaves and freed ones
        // alike hang from nothing. The repair has to tell them apart: the first must come back and
        // the second must not.
        overwritePage(d.bytes, middleInterior(d));
    });
    QTest::newRow("foreign log") << false
                                 << DamageStep([](Damage& d) { d.wal = foreignWal(d.folder); });
    QTest::newRow("foreign log, log mode")
        << true << DamageStep([](Damage& d) { d.wal = foreignWal(d.folder); });
    QTest::newRow("foreign journal") << false << DamageStep([](Damage& d) {
        d.wal = foreignJournal(d.folder);
        d.logSuffix = QStringLiteral("-journal");
        // Makes sure a journal with content was caught, as an empty one would test nothing.
        QVERIFY(d.wal.size() > 512);
    });
    QTest::newRow("schema entry that attaches") << false << DamageStep([=](Damage& d) {
        d.evilFile = d.folder + QStringLiteral("/evil.mdb");
        // Writes further statements behind the trigger's own definition. Anyone who ran the stored
        // text as a script would create evil.mdb, so the file's absence afterwards shows that it
        // was not run.
        TestSupport::execSql(
            d.path, QStringLiteral("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = sql "
                                   "|| '; ATTACH ''%1'' AS evil; CREATE TABLE evil.pwned (x); "
                                   "INSERT INTO evil.pwned VALUES (1)' WHERE name = "
                                   "'NotesStamp';")
                        .arg(d.evilFile));
        d.bytes = TestSupport::readFile(d.path);
        // The broken interior page is what makes a rebuild necessary. The bytes were read again
        // just before, as the change to the schema went into the file itself.
        overwritePage(d.bytes, middleInterior(d));
    });
}

// Whatever the damage, the rows recovered are exactly the originals but for those on pages
// really gone, the message counts them and names every lost row id, nothing of the file runs
// outside the rebuilt database, and the damaged original is kept as it was.
void tst_repair::damaged()
{
    QFETCH(bool, logMode);
    QFETCH(DamageStep, damage);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    Damage d;
    d.folder = sandbox.path();
    d.path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    makeFixture(d.path, logMode);
    // Read before the step runs, as some steps add rows or change the schema, and the file can
    // hardly be queried once the damage is written.
    const QMap<QString, QMap<qint64, QString>> originals{
        {"Customers", tableRows(d.path, "Customers")}, {"Notes", tableRows(d.path, "Notes")}};
    QCOMPARE(originals["Customers"].size(), liveCustomers);
    d.bytes = TestSupport::readFile(d.path);
    damage(d);
    TestSupport::writeFile(d.path, d.bytes);
    const QString wal = d.path + d.logSuffix;
    if (!d.wal.isEmpty()) {
        TestSupport::writeFile(wal, d.wal);
    }
    services.queueFile(d.path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const auto boxes = services.calls(QStringLiteral("msgBox"));
    QCOMPARE(boxes.size(), 1);
    const QString message = boxes.first().text;
    // The schema case loses no row but does lose its trigger, so it counts as incomplete too.
    const bool lossless = d.lost.isEmpty() && d.evilFile.isEmpty() && !d.warns;
    QVERIFY2(message.startsWith(lossless ? "Repair completed successfully."
                                         : "Repair completed, but not everything could be "
                                           "recovered."),
             qPrintable(message));
    // A foreign log alone leads to the success text with the warning style: nothing was lost, but
    // the user has to learn that a file was set aside.
    QCOMPARE(boxes.first().style, lossless && d.wal.isEmpty() ? 64 : 48);
    const QString kept = d.path + QStringLiteral(".damaged");
    if (d.wal.isEmpty()) {
        QVERIFY2(message.contains("\r\nThe damaged original was kept as " + kept + ".\r\n"),
                 qPrintable(message));
        QCOMPARE(TestSupport::readFile(kept), d.bytes);
    } else {
        // The file itself was sound: only the other database's log is set aside, unapplied.
        QCOMPARE(TestSupport::readFile(d.path), d.bytes);
        QCOMPARE(TestSupport::readFile(wal + QStringLiteral(".foreign")), d.wal);
        QVERIFY2(message.contains("The log file '" + wal + "' does not belong to the database"),
                 qPrintable(message));
        QVERIFY(!QFile::exists(wal));
    }
    QCOMPARE(TestSupport::querySql(d.path, QStringLiteral("PRAGMA integrity_check")),
             QStringList{"ok"});

    for (const QString& table : {QStringLiteral("Customers"), QStringLiteral("Notes")}) {
        const QMap<qint64, QString> now = tableRows(d.path, table);
        QList<qint64> missing;
        for (auto row = originals[table].cbegin(); row != originals[table].cend(); ++row) {
            if (!now.contains(row.key())) {
                missing << row.key();
            } else if (!d.replaced.value(table).contains(row.key())) {
                QCOMPARE(now.value(row.key()), row.value());
            }
        }
        // If 6 of 1800 customers are missing there must be exactly 1794. A returned row such as
        // the deleted 1801, or one under a false id, would make it 1795 and fail.
        QCOMPARE(now.size(), originals[table].size() - missing.size()); // and nothing else
        QList<qint64> lost = d.lost.value(table);
        std::sort(lost.begin(), lost.end());
        QCOMPARE(missing, lost);
        for (const qint64 id : missing) {
            bool named = false;
            for (const auto& [from, to] : namedRanges(message, table)) {
                named = named || (id >= from && id <= to);
            }
            QVERIFY2(named, qPrintable(QStringLiteral("%1 row %2 lost without a word: %3")
                                           .arg(table)
                                           .arg(id)
                                           .arg(message)));
        }
        // And no row named as lost was in fact recovered.
        QStringList lostLines = message.split(QStringLiteral("\r\n"));
        // Such lines name rows that are in the table, so their ranges must not be taken for
        // losses.
        lostLines.removeIf([](const QString& line) { return line.contains("were kept"); });
        for (const auto& [from, to] : namedRanges(lostLines.join(QStringLiteral("\r\n")), table)) {
            // Finds the first recovered id at or after the start of the range. For a range of 601
            // to 606 with 600 and 607 recovered this is 607, past the end, so the range is right.
            // Had 604 been recovered, it would be found and the check would fail.
            const auto inside = now.lowerBound(from);
            QVERIFY2(inside == now.cend() || inside.key() > to,
                     qPrintable(QStringLiteral("%1 row %2 recovered, but named as lost: %3")
                                    .arg(table)
                                    .arg(inside.key())
                                    .arg(message)));
        }
        // When only a foreign log is set aside nothing is rebuilt, so no row counts are demanded
        // of the message.
        if (d.wal.isEmpty()) {
            QVERIFY2(message.contains(QStringLiteral("%1 %2").arg(table).arg(now.size())),
                     qPrintable(message));
        }
    }
    // Rows of free pages never come back, not even in a table of their own.
    if (!d.warns) {
        QCOMPARE(TestSupport::querySql(d.path, "SELECT count(*) FROM sqlite_schema WHERE name "
                                               "LIKE 'lost_and_found%'"),
                 QStringList{"0"});
    }
    for (const QString& line : d.says) {
        QVERIFY2(message.contains(line), qPrintable(message));
    }
    // Names sort by byte value, capitals before small letters, which is why ixName comes last.
    QCOMPARE(TestSupport::querySql(d.path, "SELECT name FROM sqlite_schema WHERE type IN ('index', "
                                           "'view', 'trigger') ORDER BY name"),
             d.evilFile.isEmpty() ? QStringList({"Names", "NotesStamp", "ixName"})
                                  : QStringList({"Names", "ixName"}));
    if (!d.evilFile.isEmpty()) {
        QVERIFY(!QFile::exists(d.evilFile));
        QVERIFY2(message.contains("The trigger NotesStamp was not rebuilt: its definition holds "
                                  "more than one statement."),
                 qPrintable(message));
    }
    // The key counter never goes back, so no key is handed out twice.
    QCOMPARE(TestSupport::querySql(d.path, "SELECT seq FROM sqlite_sequence WHERE name = 'Notes'"),
             QStringList{"5"});
    QCOMPARE(services.cursorDepth(), 0);
}

void tst_repair::schemaLost_data()
{
    QTest::addColumn<int>("from");        // the first byte of page 1 destroyed
    QTest::addColumn<bool>("chainsMeet"); // two long notes' overflow chains made to meet
    // The first 100 bytes of page 1 are the file header. Starting at 100 spares the page size and
    // the place of the free list; starting at 0 takes those as well.
    QTest::newRow("the header kept") << 100 << false;
    QTest::newRow("the header too") << 0 << false;
    QTest::newRow("and overflow chains that meet") << 100 << true;
}

// Every page of the list of tables is gone: the rows still on the file's pages are kept in one
// table, each with the page it was found on.
void tst_repair::schemaLost()
{
    QFETCH(int, from);
    QFETCH(bool, chainsMeet);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    makeFixture(path);
    if (chainsMeet) {
        TestSupport::execSql(path, "INSERT INTO Notes (id, note) VALUES (0, substr(replace(hex("
                                   "zeroblob(1500)), '00', 'cd'), 1, 2900))");
    }
    QByteArray bytes = TestSupport::readFile(path);
    if (chainsMeet) {
        const QList<QList<int>> chains = overflowChains(path, bytes, "Notes");
        QCOMPARE(chains.size(), 2);
        // Both rows then claim the same pages from the second link on. It makes no difference
        // which of them is redirected, as both have to be left out.
        setU32(bytes, offsetOf(chains[0].first()), quint32(chains[1].at(1)));
    }
    bytes.replace(from, pageSize - from, QByteArray(pageSize - from, 'A'));
    const QList<Page> schemaPages = pagesOf(path, QStringLiteral("sqlite_schema"));
    // If the list fitted on page 1, the loop below would have nothing to destroy and the test
    // would cover less than it claims.
    QVERIFY(schemaPages.size() > 1);
    for (const Page& page : schemaPages) {
        // Page 1 was dealt with above; filling all of it here would also destroy the header in the
        // cases that keep it.
        if (page.number > 1) {
            overwritePage(bytes, page.number, 'A');
        }
    }
    TestSupport::writeFile(path, bytes);
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const auto boxes = services.calls(QStringLiteral("msgBox"));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().text.startsWith(
                 QStringLiteral("Repair completed, but not everything could be recovered.")),
             qPrintable(boxes.first().text));
    QVERIFY(boxes.first().text.contains(QStringLiteral("put in the table lost_and_found")));
    if (chainsMeet) {
        QVERIFY2(boxes.first().text.contains("2 rows whose table could not be told were left out: "
                                             "their long values ran into pages of another row or "
                                             "of the file's structure."),
                 qPrintable(boxes.first().text));
        // c2 is the second column of the original row: the name of a customer or the text of a
        // note. Only the two long notes exceed 2000 characters, so a count of 0 shows that neither
        // was kept with mixed content.
        QCOMPARE(TestSupport::querySql(path, "SELECT count(*) FROM lost_and_found WHERE length(c2) "
                                             "> 2000"),
                 QStringList{"0"});
    }
    QCOMPARE(boxes.first().style, 48);
    QCOMPARE(TestSupport::readFile(path + QStringLiteral(".damaged")), bytes);
    QCOMPARE(TestSupport::querySql(path, QStringLiteral("PRAGMA integrity_check")),
             QStringList{"ok"});
    // Every customer and every note was still on its pages.
    QCOMPARE(TestSupport::querySql(path, "SELECT count(DISTINCT row_id) FROM lost_and_found WHERE "
                                         "c2 LIKE 'Customer %' AND row_id <= 1800"),
             QStringList{QString::number(liveCustomers)});
    QCOMPARE(TestSupport::querySql(path, "SELECT c2 || '|' || c3 FROM lost_and_found WHERE "
                                         "row_id = 1234 AND c2 LIKE 'Customer %'"),
             QStringList{"Customer 01234|Contact 1234"});
    QCOMPARE(TestSupport::querySql(path, "SELECT group_concat(c2, ',') FROM (SELECT c2 FROM "
                                         "lost_and_found WHERE c2 IN ('first!', 'second!', "
                                         "'third!', 'fifth!') ORDER BY row_id)"),
             QStringList{"first!,second!,third!,fifth!"});
}

// Nothing can be read at all: a clear report, and nothing is touched.
void tst_repair::nothingReadable()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    makeFixture(path);
    QByteArray bytes = TestSupport::readFile(path);
    // Leaves the 100-byte header as it was, so the file still presents itself as a database, but
    // destroys every b-tree page including the list of tables.
    bytes.replace(100, bytes.size() - 100, QByteArray(bytes.size() - 100, 'A'));
    TestSupport::writeFile(path, bytes);
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const QStringList messages = services.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(
                 QStringLiteral("Error no. 3049 in VelDbase - RepairDbase().\r\n")),
             qPrintable(messages.first()));
    QVERIFY2(messages.first().contains(QStringLiteral("too badly damaged to be repaired")),
             qPrintable(messages.first()));
    QCOMPARE(TestSupport::readFile(path), bytes);
    // After a failed repair there must be neither a '.damaged' copy nor a half-built database in
    // the folder.
    QCOMPARE(folderListing(sandbox.path()), QStringList{"Halvoren.mdb"});
}

// Random bytes over random pages: whatever the damage, one message, and either a result that
// passes the check with the damaged original kept, or the file untouched.
void tst_repair::randomDamage()
{
    TestSupport::Sandbox sandbox;
    const QString pristine = sandbox.path(QStringLiteral("pristine.mdb"));
    makeFixture(pristine);
    const QByteArray clean = TestSupport::readFile(pristine);
    const int pages = static_cast<int>(clean.size() / pageSize);
    const QString folder = sandbox.path(QStringLiteral("work"));
    // This number is printed and not checked, so a change that makes more files unrepairable shows
    // in the output and not as a failure.
    int repaired = 0;
    for (quint32 seed = 1; seed <= 40; ++seed) {
        // Clears what the previous round left, as an old '.damaged' file could otherwise be taken
        // for this round's.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Halvoren.mdb");
        // The seed alone decides the damage, so a failure reported for 'seed 17' can be repeated
        // exactly.
        QRandomGenerator random(seed);
        QByteArray bytes = clean;
        for (int n = 0; n < 6; ++n) {
            // The upper limit is excluded, hence pages + 1. The stretch below runs from a byte
            // between 0 and 511 up to at most 512, so it stays within its page, and when both ends
            // are equal it changes nothing.
            const int page = random.bounded(1, pages + 1);
            const int from = random.bounded(pageSize);
            const int to = random.bounded(from, pageSize + 1);
            for (int i = from; i < to; ++i) {
                bytes[(page - 1) * pageSize + i] = static_cast<char>(random.bounded(256));
            }
        }
        TestSupport::writeFile(path, bytes);
        // Fresh for each round, so that exactly one message can be expected.
        ScriptedServices services;
        TestFrame frame;
        services.queueFile(path);

        VelDbase::RepairDbase(frame.dialog());

        QVERIFY(TestSupport::waitForJobs());

        const QString context = QStringLiteral("seed %1").arg(seed);
        const QStringList messages = services.messages();
        QVERIFY2(messages.size() == 1, qPrintable(context));
        // Matches both the plain success and the incomplete recovery, which begin alike.
        if (messages.first().startsWith(QLatin1String("Repair completed"))) {
            ++repaired;
            QVERIFY2(TestSupport::querySql(path, QStringLiteral("PRAGMA integrity_check")) ==
                         QStringList{"ok"},
                     qPrintable(context));
            // A round may end without a kept copy, so the copy is compared only when the message
            // mentions one.
            if (messages.first().contains(QLatin1String("kept as"))) {
                QVERIFY2(TestSupport::readFile(path + QStringLiteral(".damaged")) == bytes,
                         qPrintable(context));
            }
            // Nothing deleted comes back.
            QVERIFY2(count(path, QStringLiteral("Customers")) <= liveCustomers,
                     qPrintable(context));
        } else {
            QVERIFY2(messages.first().startsWith(QLatin1String("Error no. ")), qPrintable(context));
            QVERIFY2(TestSupport::readFile(path) == bytes, qPrintable(context));
            QVERIFY2(QDir(folder).entryList(QDir::Files | QDir::Hidden).size() == 1,
                     qPrintable(context));
        }
        QVERIFY2(services.cursorDepth() == 0, qPrintable(context));
    }
    qInfo("%d of 40 damaged files repaired, the others reported and left as they were", repaired);
}

// Rows whose values break their table's rules (stored while the rules were not checked) are left
// out one by one and counted, wherever they lie among the rows copied together; every other row
// of an intact page comes back as it was.
void tst_repair::rowsBreakingRules()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    // With the checks off, six rows go in with a quantity of -1: the first, three in a row, a
    // single one and the last. Rows copied in groups would thus fail at the start, in the middle
    // and at the end of a group.
    TestSupport::execSql(
        path, QStringLiteral(
                  "PRAGMA page_size=512; PRAGMA ignore_check_constraints=ON;"
                  "CREATE TABLE Parts (id INTEGER PRIMARY KEY AUTOINCREMENT, qty INTEGER CHECK "
                  "(qty >= 0), "
                  "code TEXT UNIQUE, name TEXT);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                  "INSERT INTO Parts SELECT i, CASE WHEN i IN (1, 50, 51, 52, 130, 400) THEN -1 "
                  "ELSE i END, printf('P%04d', i), printf('Part %d', i) FROM n;"));
    const QMap<int, QList<qint64>> leaves = rowsByLeaf(path, QStringLiteral("Parts"));
    QVERIFY(leaves.size() > 10);
    // A leaf in the middle is destroyed; the broken rows lie on other leaves.
    const auto lostLeaf = std::next(leaves.begin(), leaves.size() / 2 + 1);
    for (const qint64 id : {1, 50, 51, 52, 130, 400}) {
        // If a broken row lay on the destroyed leaf it could not be read at all, and the message
        // would count fewer than 6.
        QVERIFY(!lostLeaf.value().contains(id));
    }
    QStringList expected;
    for (const QString& row : TestSupport::querySql(
             path, QStringLiteral("SELECT id || '|' || qty || '|' || code || '|' || name FROM "
                                  "Parts WHERE qty >= 0 ORDER BY id"))) {
        // What should come back is every row that keeps the rule and was not on the destroyed
        // leaf. The expected count in the message is taken from this list as well.
        if (!lostLeaf.value().contains(row.section(QLatin1Char('|'), 0, 0).toLongLong())) {
            expected << row;
        }
    }
    QByteArray bytes = TestSupport::readFile(path);
    overwritePage(bytes, lostLeaf.key());
    TestSupport::writeFile(path, bytes);
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());
    const auto boxes = services.calls(QStringLiteral("msgBox"));
    QCOMPARE(boxes.size(), 1);
    const QString message = boxes.first().text;
    QVERIFY2(message.contains(
                 QStringLiteral("Parts: 6 rows were read but broke its rules and were left out.")),
             qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("Rows recovered: Parts %1.").arg(expected.size())),
             qPrintable(message));
    QCOMPARE(TestSupport::querySql(path, QStringLiteral("SELECT id || '|' || qty || '|' || code "
                                                        "|| '|' || name FROM Parts ORDER BY id")),
             expected);
    QCOMPARE(TestSupport::querySql(path, QStringLiteral("PRAGMA integrity_check")),
             QStringList{"ok"});
    // The key counter is the original's, however often rows went in again.
    QCOMPARE(TestSupport::querySql(path, "SELECT seq FROM sqlite_sequence WHERE name = 'Parts'"),
             QStringList{"400"});
}

// A virtual table's module keeps its rows in tables of its own that only it can keep in step:
// the virtual table is left out with them and named, so that it can be created again, and the
// other tables come back as they were.
void tst_repair::virtualTables()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    TestSupport::execSql(
        path, QStringLiteral(
                  "PRAGMA page_size=512;"
                  "CREATE TABLE Parts (id INTEGER PRIMARY KEY, name TEXT);"
                  "CREATE VIRTUAL TABLE Docs USING fts5(body);"
                  "CREATE VIRTUAL TABLE Boxes USING rtree(id, x0, x1);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                  "INSERT INTO Parts SELECT i, printf('Part %d', i) FROM n;"
                  "INSERT INTO Docs SELECT name FROM Parts WHERE id <= 50;"
                  "INSERT INTO Boxes SELECT id, id, id + 1 FROM Parts WHERE id <= 50;"));
    const QStringList parts = TestSupport::querySql(path, "SELECT id || name FROM Parts");
    QByteArray bytes = TestSupport::readFile(path);
    const QList<int> interior = pagesOfType(path, "Parts", "internal");
    QVERIFY(!interior.isEmpty());
    // In tree order the first interior page is the root. It holds no rows, so all 400 parts are
    // expected back while the file still needs a rebuild.
    overwritePage(bytes, interior.first());
    TestSupport::writeFile(path, bytes);
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());
    const QString message = services.messages().value(0);
    QVERIFY2(message.contains("The virtual table Docs was not rebuilt, and the tables that hold "
                              "its rows (Docs_data, Docs_idx, Docs_content, Docs_docsize, "
                              "Docs_config) were left out with it."),
             qPrintable(message));
    QVERIFY2(message.contains("The virtual table Boxes was not rebuilt, and the tables that hold "
                              "its rows (Boxes_rowid, Boxes_node, Boxes_parent) were left out "
                              "with it."),
             qPrintable(message));
    // Had any of the modules' own tables been copied as ordinary ones, they would appear here, and
    // creating the virtual tables again below would fail on their names.
    QCOMPARE(TestSupport::querySql(path, "SELECT name FROM sqlite_schema"), QStringList{"Parts"});
    QCOMPARE(TestSupport::querySql(path, "SELECT id || name FROM Parts"), parts);
    Engine::Connection db = TestSupport::openRaw(path);
    QCOMPARE(db.tryExec("CREATE VIRTUAL TABLE Docs USING fts5(body);"
                        "CREATE VIRTUAL TABLE Boxes USING rtree(id, x0, x1);"),
             SQLITE_OK);
}

// A table whose rule or computed column calls a function of the program that made the file comes
// back with its rows as they were stored; what would need the function's results (a stored
// computed column, an index over the function) is left out and says why.
void tst_repair::applicationFunctions_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("healthy file") << false;
    QTest::newRow("damaged file") << true;
}

void tst_repair::applicationFunctions()
{
    QFETCH(bool, damaged);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    {
        // A function registered with SQLite belongs to one connection. Everything that opens the
        // file after this block, the repair included, meets a schema that calls a function it does
        // not have.
        Engine::Connection db = TestSupport::openRaw(path);
        const auto weight = [](sqlite3_context* context, int, sqlite3_value** values) {
            sqlite3_result_int64(context, sqlite3_value_int64(values[0]) * 7);
        };
        // SQLite accepts a function in an index or a computed column only if it is declared
        // deterministic. It returns seven times its argument, so a quantity of 3 weighs 21 and no
        // quantity stored here breaks the rule.
        sqlite3_create_function_v2(db.get(), "parcel_weight", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, weight, nullptr, nullptr, nullptr);
        QCOMPARE(
            db.tryExec(
                "PRAGMA page_size=512;"
                "CREATE TABLE Orders (id INTEGER PRIMARY KEY, qty INTEGER CHECK "
                "(parcel_weight(qty) >= 0), weight AS (parcel_weight(qty)));"
                "CREATE TABLE Ledger (id INTEGER PRIMARY KEY, qty INTEGER, weight INTEGER AS "
                "(parcel_weight(qty)) STORED);"
                "CREATE INDEX ixWeight ON Orders (parcel_weight(qty));"
                "CREATE TABLE Filler (id INTEGER PRIMARY KEY, name TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                "INSERT INTO Filler SELECT i, printf('Filler %d', i) FROM n;"
                "INSERT INTO Orders (id, qty) SELECT id, id % 13 FROM Filler;"
                "INSERT INTO Ledger (id, qty) SELECT id, id % 5 FROM Filler WHERE id <= 40;"),
            SQLITE_OK);
        if (!damaged) {
            // Its keys could not be checked without the function itself.
            QCOMPARE(db.tryExec("DROP INDEX ixWeight"), SQLITE_OK);
        }
    }
    // Leaves out the weight column, since reading it would need the function.
    const QStringList orders = TestSupport::querySql(path, "SELECT id || ' ' || qty FROM Orders");
    QCOMPARE(orders.size(), 300);
    QByteArray bytes = TestSupport::readFile(path);
    const QList<int> fillerLeaves = pagesOfType(path, "Filler", "leaf");
    const int lostFillers = rowsByLeaf(path, "Filler").value(fillerLeaves.at(3)).size();
    if (damaged) {
        overwritePage(bytes, fillerLeaves.at(3));
        TestSupport::writeFile(path, bytes);
    }
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());
    const QString message = services.messages().value(0);
    if (!damaged) {
        // Calling a function of its own program is no damage: the file is left as it is.
        QCOMPARE(message, QStringLiteral("Repair completed successfully."));
        QCOMPARE(TestSupport::readFile(path), bytes);
        return;
    }
    // Ledger is not in this list, as the table was not rebuilt. The expected number of fillers is
    // 300 less those on the one destroyed leaf.
    QVERIFY2(message.contains(
                 QStringLiteral("Rows recovered: Orders 300, Filler %1").arg(300 - lostFillers)),
             qPrintable(message));
    QVERIFY2(!message.contains("The table Orders"), qPrintable(message));
    QVERIFY2(message.contains("The table Ledger was not rebuilt: it stores a computed column and "
                              "calls the function parcel_weight, which only the program that "
                              "made the file has."),
             qPrintable(message));
    // Page 1 of this file is an interior page with its right child alone: still the list.
    QVERIFY2(!message.contains("list of tables"), qPrintable(message));
    QVERIFY2(message.contains("The index ixWeight was not rebuilt: it calls the function "
                              "parcel_weight, which only the program that made the file has."),
             qPrintable(message));
    QCOMPARE(TestSupport::querySql(path, "SELECT id || ' ' || qty FROM Orders"), orders);
}

void tst_repair::inUseElsewhere()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    makeFixture(path);
    const QByteArray before = TestSupport::readFile(path);
    TestSupport::Holder other(path, false);
    // The other user has to be in place before the command starts, or the file would be free and
    // the repair would succeed. It stays until the end of the test.
    QVERIFY(other.started());
    services.queueFile(path);

    VelDbase::RepairDbase(frame.dialog());

    QVERIFY(TestSupport::waitForJobs());

    const QStringList messages = services.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().startsWith(
        QStringLiteral("Error no. 3045 in VelDbase - RepairDbase().\r\n")));
    QVERIFY(messages.first().endsWith(
        QStringLiteral("\r\nPlease try later when no one else is using the system.")));
    // A refused repair must leave the bytes as they were and put nothing beside the file.
    QCOMPARE(TestSupport::readFile(path), before);
    QCOMPARE(folderListing(sandbox.path()), QStringList{"Halvoren.mdb"});
}

// The class is declared in a source file and not in a header, so the moc output has to be included
// below it.
QTEST_MAIN(tst_repair)
#include "tst_repair.moc"
