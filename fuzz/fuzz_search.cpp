// The list-search window's search on arbitrary text, against a small table of awkward values
// (case pairs, letters whose upper case is longer, accents, characters beyond 16 bits, numbers,
// empty and null values): finding never fails, and the row it finds is the first one a plain scan
// of the rows as the window holds them finds.

#include "FuzzSupport.h"

#include "base/Error.h"
#include "engine/OpenTable.h"
#include "engine/sqlite/Connection.h"
#include "listsearch/DataSet.h"

#include <QFile>

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

std::unique_ptr<ListSearch::DataSet> data;
std::vector<Engine::RowSource::Row> rows;

void makeFixture(const QString& path)
{
    int rc = SQLITE_OK;
    Engine::Connection db =
        Engine::Connection::tryOpen(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
    if (rc != SQLITE_OK) {
        Fuzz::fail("cannot make the fixture");
    }
    const char* sql =
        "CREATE TABLE Customers (CustomerID INTEGER PRIMARY KEY, CompanyName TEXT, City, "
        "Amount REAL);"
        "INSERT INTO Customers (CompanyName, City, Amount) VALUES "
        "('Anna', 'anna', 1.0), ('anna', 'Anna', 2.5), ('ÄRGER', 'ärger', -3), "
        "('straße', 'STRASSE', 10), ('STRASSE', 'straße', 1e20), ('İstanbul', 'istanbul', 0.1), "
        "('istanbul', 'ISTANBUL', NULL), ('', NULL, 0), (NULL, '', -0.0), "
        "('😀 smile', 'Ω', 123456789012), ('ﬁne', 'FINE', 1.5e-7), ('ǆ', 'ǅ', 7), "
        "(' lead', 'trail ', 99.99), ('a_b%c', 'a*b?c', 12), ('1.0', 1, 1);";
    if (db.tryExec(sql) != SQLITE_OK) {
        Fuzz::fail("cannot fill the fixture", db.errorMessage());
    }
}

// The reference: the first row whose value, as the window holds it, starts with the text when
// both are upper-cased; null never matches. Values hold whole characters, so a text holding half
// of one (a lone surrogate) matches nothing.
qsizetype scan(int field, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pairStart =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pairStart) {
            ++i;
        } else if (text.at(i).isSurrogate()) {
            return -1;
        }
    }
    const auto form = [](const QString& value) {
        return value.toUpper().normalized(QString::NormalizationForm_C);
    };
    const QString wanted = form(text);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QVariant& value = rows.at(i).at(static_cast<std::size_t>(field));
        if (!value.isNull() && form(value.toString()).startsWith(wanted)) {
            return static_cast<qsizetype>(i);
        }
    }
    return -1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::quietQt();
    const QString path = Fuzz::scratchFolder() + QStringLiteral("/Search.mdb");
    makeFixture(path);
    try {
        data = std::make_unique<ListSearch::DataSet>(
            Engine::openTable(path, QStringLiteral("Customers"),
                              {QStringLiteral("CustomerID"), QStringLiteral("CompanyName"),
                               QStringLiteral("City"), QStringLiteral("Amount")}));
        for (qsizetype i = 0; i < data->count(); ++i) {
            rows.push_back(data->row(i));
        }
    } catch (const VelError::Error& e) {
        Fuzz::fail("cannot open the fixture", e.description());
    }
    // The data set lives until the end; the engine's handles go with it.
    static const struct Release
    {
        ~Release() { data.reset(); }
    } release;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data_, std::size_t size)
{
    Fuzz::Input input(data_, size);
    const int field = input.byte() % 4;
    const QString text = input.restText();
    qsizetype found = -1;
    try {
        found = data->findFirst(field, text);
    } catch (const VelError::Error& e) {
        Fuzz::fail("a search never fails", e.description());
    }
    const qsizetype expected = scan(field, text);
    Fuzz::check(
        found == expected, "the search finds the row a plain scan finds",
        QStringLiteral("field %1, [%2]: %3, not %4").arg(field).arg(text).arg(found).arg(expected));
    return 0;
}
