// Delimited text on arbitrary bytes: reading fails only with the system's error, reading in two
// pieces gives what reading at once gives, and records written back read back the same.

#include "FuzzSupport.h"

#include "base/Csv.h"
#include "base/Error.h"

#include <optional>
#include <vector>

namespace {

std::optional<std::vector<Csv::Record>> read(const QByteArray& bytes, char delimiter, qsizetype cut)
{
    Csv::Reader reader(delimiter);
    std::vector<Csv::Record> records;
    try {
        reader.feed(bytes.constData(), cut, records);
        reader.feed(bytes.constData() + cut, bytes.size() - cut, records);
        reader.finish(records);
    } catch (const VelError::Error&) {
        return std::nullopt;
    }
    return records;
}

// The same records; quotes count where they tell an empty text from no value, and everywhere
// when exact.
bool same(const std::vector<Csv::Record>& a, const std::vector<Csv::Record>& b, bool exact)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].fields != b[i].fields || (exact && a[i].line != b[i].line)) {
            return false;
        }
        for (std::size_t f = 0; f < a[i].quoted.size(); ++f) {
            const bool empty = a[i].fields.at(static_cast<qsizetype>(f)).isEmpty();
            if ((exact || empty) && a[i].quoted[f] != b[i].quoted[f]) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    const char delimiter = ",;\t"[input.byte() % 3];
    const std::uint8_t cutByte = input.byte();
    const QByteArray bytes = input.rest();
    const qsizetype cut = bytes.isEmpty() ? 0 : cutByte % (bytes.size() + 1);

    const auto whole = read(bytes, delimiter, bytes.size());
    const auto pieces = read(bytes, delimiter, cut);
    Fuzz::check(whole.has_value() == pieces.has_value() && (!whole || same(*whole, *pieces, true)),
                "reading in pieces gives what reading at once gives");
    if (!whole) {
        return 0;
    }
    QByteArray written;
    for (const Csv::Record& record : *whole) {
        for (qsizetype i = 0; i < record.fields.size(); ++i) {
            if (i > 0) {
                written.append(delimiter);
            }
            // Text that is not UTF-8 is read as replacement characters, which then stay.
            written.append(Csv::field(record.fields.at(i), delimiter,
                                      record.quoted.at(static_cast<std::size_t>(i))));
        }
        written.append("\r\n");
    }
    const auto again = read(written, delimiter, written.size());
    Fuzz::check(again.has_value() && same(*whole, *again, false),
                "records written back read back the same");
    return 0;
}
