// Writes a "Customers" database of fictional rows.
//   halvoren_mksample <file> [rows]
// Without a row count it writes the sample database of about 200 rows, among them the awkward
// values a search must find as they are: apostrophes, the characters * ? # [ ], letters beyond
// ASCII, null values and empty texts. With a count it writes that many generated rows (for the
// benchmarks), the last of which has a name no other row starts with.
//   halvoren_mksample <file> <rows> --mixed
// makes the generated rows harder: their keys have gaps (about a quarter of the keys skipped at
// random, as after deletes) and one name and contact in seven has letters beyond ASCII.
#include "engine/sqlite/Connection.h"
#include "engine/sqlite/Statement.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// The eight text columns of one customer, in the order the table lists them, since awkwardRows()
// fills the struct by position. An unset optional becomes NULL in the table and an empty string
// stays an empty text. The key is not held here, because add() in main() supplies it.
struct Row
{
    std::optional<std::string> name, contact, addr1, addr2, addr3, addr4, telephone, fax;
};

// generatedRow() indexes these tables with their sizes written out as numbers: 24 here, 10 for
// secondParts and 8 for streets, towns and people. Shortening one without changing its modulus
// there would read past its end.
const char* const firstParts[] = {"Amber",   "Birch",   "Cobalt", "Dover",   "Elm",     "Fjord",
                                  "Granite", "Harbour", "Iris",   "Juniper", "Kestrel", "Linden",
                                  "Meadow",  "North",   "Oak",    "Pine",    "Quarry",  "River",
                                  "Stone",   "Thistle", "Upland", "Vale",    "Willow",  "Yarrow"};
const char* const secondParts[] = {"Traders", "Supplies", "Crafts", "Foods",   "Books",
                                   "Tools",   "Textiles", "Garden", "Imports", "Bakery"};
const char* const streets[] = {"Mill Lane", "High Street", "Station Road",  "Church Walk",
                               "Quay Side", "Orchard Row", "Market Square", "Bridge End"};
const char* const towns[] = {"Northwick", "Eastmere",  "Southold",      "Westbury",
                             "Lowfield",  "Highcombe", "Brackley Vale", "Fennick"};
const char* const people[] = {"A. Marsh", "B. Carter",  "C. Dunmore", "D. Ellery",
                              "E. Frost", "F. Garland", "G. Hale",    "H. Ives"};

// Each row is name, contact, four address lines, telephone and fax. main() has room for exactly 18
// of these among its 200 rows, so a nineteenth would be left out without a message.
std::vector<Row> awkwardRows()
{
    // Letters beyond ASCII are spelled as UTF-8 bytes. A hex escape takes in every hex digit after
    // it, so a literal is split where the next letter is one, as between \x89 and the "c" of
    // "cole".
    return {
        {"O'Brien & Daughters", "M. O'Brien", "3 Quay Side", "Port Ellen", std::nullopt,
         std::nullopt, "01632 960001", std::nullopt},
        {"O'Connor's Books", "R. O'Connor", "18 Mill Lane", "Westbury", "", "", "01632 960002", ""},
        {"Star*Light Lamps", "S. Lumen", "7 Market Square", "Eastmere", "", "", "01632 960003",
         "01632 960103"},
        {"What? Gifts", "W. Query", "2 Bridge End", "Lowfield", "", "", "01632 960004", ""},
        {"#1 Plumbing", "P. Pipe", "44 Station Road", "Southold", "", "", "01632 960005", ""},
        {"[Bracket] Joinery", "J. Square", "9 Orchard Row", "Fennick", "", "", "01632 960006", ""},
        {"100% Pure Juices", "L. Citrus", "11 High Street", "Highcombe", "", "", "01632 960007",
         ""},
        {"Under_Score Design", "U. Line", "5 Church Walk", "Northwick", "", "", "01632 960008", ""},
        {"\xC3\x85ngstr\xC3\xB6m Optik", "\xC3\x85. Lind", "Storgatan 4", "Uppsala", "", "",
         "+46 18 000 001", ""},
        {"\xC3\x89"
         "cole de Cuisine",
         "\xC3\x89. Blanc", "12 rue Verte", "Lyon", "", "", "+33 4 00 00 00 01", ""},
        {"\xC3\xA9picerie Fine", "\xC3\x89. Roux", "3 place Haute", "Dijon", "", "",
         "+33 3 00 00 00 02", ""},
        {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1 Ceramics", "\xCE\xA3. Nikou", "Odos 9",
         "Thessaloniki", "", "", "+30 231 000 0001", ""},
        {"\xD0\x96\xD1\x83\xD0\xBA Electronics", "\xD0\x96. Petrova", "Prospekt 21", "Kazan", "",
         "", "+7 843 000 0001", ""},
        {"M\xC3\xBCller Feinkost", "K. M\xC3\xBCller",
         "Hauptstra\xC3\x9F"
         "e 1",
         "Bremen", "", "", "+49 421 000001", ""},
        {"", "Nameless Ltd contact", "1 Blank Row", "Nowhere", "", "", "01632 960009", ""},
        {std::nullopt, "Unnamed", "2 Blank Row", "Nowhere", std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"b lower-case first", "B. Small", "6 Low Street", "Lowfield", "", "", "01632 960010", ""},
        {"Brook Mill", "B. Rook", "8 Mill Lane", "Eastmere", "", "", "01632 960011", ""},
    };
}

// Seven texts, matching the modulus 7 in main(). The last entry is two adjacent literals that join
// into one, because the "a" would otherwise be read as part of the escape.
const char* const wideParts[] = {"\xC3\x85ngstr\xC3\xB6m",
                                 "M\xC3\xBCller",
                                 "\xC3\x89toile",
                                 "\xD0\x96\xD1\x83\xD0\xBA",
                                 "\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
                                 "\xC3\x98resund",
                                 "\xC3\xA7" // NOLINT(bugprone-suspicious-missing-comma): one text
                                 "a Va"};

// Everything follows from i, so the same number gives the same row. For i = 25 the name is "Birch
// Supplies 25", the street "26 High Street", the town "Westbury", addr3 null and the fax "01632
// 200025". The word pairs repeat after 240 rows, and the number at the end keeps the names
// distinct.
Row generatedRow(long i)
{
    Row row;
    row.name = std::string(firstParts[i % 24]) + " " + secondParts[(i / 24) % 10] + " " +
               std::to_string(i);
    row.contact = people[i % 8];
    row.addr1 = std::to_string(1 + i % 97) + " " + streets[i % 8];
    row.addr2 = towns[(i / 8) % 8];
    row.addr3 = (i % 5 == 0) ? std::optional<std::string>()
                             : std::string("County ") + std::to_string(i % 12);
    row.addr4 = "";
    // The modulus keeps the last part at six digits, from 100000 to 999999.
    row.telephone = "01632 " + std::to_string(100000 + i % 900000);
    row.fax = (i % 3 == 0) ? std::optional<std::string>() : "01632 " + std::to_string(200000 + i);
    return row;
}

bool exec(Engine::Connection& db, const char* sql)
{
    if (db.tryExec(sql) != SQLITE_OK) {
        std::fprintf(stderr, "mksample: %s\n", qPrintable(db.errorMessage()));
        return false;
    }
    return true;
}

// Parameter numbers start at 1, as SQLite counts them. Null is bound explicitly because bindings
// survive a reset, and the previous row's value would otherwise be stored again.
void bindOptional(Engine::Statement& stmt, int index, const std::optional<std::string>& value)
{
    if (value) {
        stmt.bindText(index, QByteArray::fromStdString(*value));
    } else {
        stmt.bindNull(index);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <file> [rows]\n", argv[0]);
        return 2;
    }
    // Text that is not a number gives 0, which, like a negative count, selects the sample rows.
    const long rows = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
    const bool mixed = argc > 3 && std::string(argv[3]) == "--mixed";
    int rc = SQLITE_OK;
    Engine::Connection db = Engine::Connection::tryOpen(
        QString::fromLocal8Bit(argv[1]), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "mksample: cannot create %s\n", argv[1]);
        return 1;
    }
    // Without a journal or syncing the file is written quickly, but an interrupted run can leave
    // it unusable. CREATE TABLE fails on a file that already has a Customers table, and the run
    // then ends with 1.
    bool ok = exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;") &&
              exec(db, "CREATE TABLE Customers ("
                       "\"Customer Id\" INTEGER PRIMARY KEY,"
                       "\"Customer Name\" TEXT, \"Contact details\" TEXT,"
                       "Addr1 TEXT, Addr2 TEXT, Addr3 TEXT, Addr4 TEXT,"
                       "Telephone TEXT, Fax TEXT)") &&
              exec(db, "BEGIN");
    // SQLite looks the table up while preparing, so this has to follow CREATE TABLE. The key comes
    // last, as parameter 9, which leaves 1 to 8 in the order of Row.
    Engine::Statement insert(db.get(),
                             QStringLiteral("INSERT INTO Customers (\"Customer Name\", "
                                            "\"Contact details\", Addr1, Addr2, Addr3, Addr4, "
                                            "Telephone, Fax, \"Customer Id\") "
                                            "VALUES (?,?,?,?,?,?,?,?,?)"));
    ok = ok && insert.ok();
    unsigned long long seed = 88172645463325252ULL; // xorshift: the same file every time
    long long key = 0;
    // Takes the row by value because the mixed form alters it. After a first failure ok stays
    // false and no further row is inserted.
    auto add = [&](Row row) {
        if (mixed) {
            // Each turn moves the key on by one and draws a new number; a draw divisible by 4
            // skips that key. The seed must not be zero, since xorshift would then stay at zero
            // and the loop would never end.
            do {
                seed ^= seed << 13;
                seed ^= seed >> 7;
                seed ^= seed << 17;
                ++key;
            } while (seed % 4 == 0);
            // Key 73 qualifies, as 73 % 7 is 3: its name gets entry 10 % 7 = 3 and its contact
            // entry 1. The "Zzyzx" row is passed over so that its name keeps its unique start. A
            // row with a name must also have a contact, which is read here unchecked.
            if (key % 7 == 3 && row.name && row.name->rfind("Zzyzx", 0) != 0) {
                row.name = std::string(wideParts[(key / 7) % 7]) + " " + *row.name;
                row.contact = std::string(wideParts[(key / 49) % 7]) + " " + *row.contact;
            }
            insert.bindInt64(9, key);
        } else {
            // A null for an INTEGER PRIMARY KEY makes SQLite assign the next key, so a new table
            // counts 1, 2, 3 without gaps.
            insert.bindNull(9);
        }
        bindOptional(insert, 1, row.name);
        bindOptional(insert, 2, row.contact);
        bindOptional(insert, 3, row.addr1);
        bindOptional(insert, 4, row.addr2);
        bindOptional(insert, 5, row.addr3);
        bindOptional(insert, 6, row.addr4);
        bindOptional(insert, 7, row.telephone);
        bindOptional(insert, 8, row.fax);
        ok = ok && insert.step() == SQLITE_DONE;
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        insert.reset();
    };
    if (ok && rows <= 0) {
        // The awkward rows are spread among ordinary ones, so that a match is not always first.
        const std::vector<Row> awkward = awkwardRows();
        for (long i = 0; i < 200; ++i) {
            // Picks i = 5, 16, 27 and so on up to 192, where i / 11 runs from 0 to 17 and serves
            // as the index.
            if (i % 11 == 5 && static_cast<size_t>(i / 11) < awkward.size()) {
                add(awkward[static_cast<size_t>(i / 11)]);
            } else {
                add(generatedRow(i));
            }
        }
    } else if (ok) {
        // Stops one short so that the special last row brings the total to the count asked for;
        // with a count of 1 only that row is written.
        for (long i = 0; i + 1 < rows; ++i) {
            add(generatedRow(i));
        }
        Row last = generatedRow(rows);
        last.name = "Zzyzx Last Row";
        add(last);
    }
    insert.finalize();
    ok = ok && exec(db, "COMMIT");
    return ok ? 0 : 1;
}
