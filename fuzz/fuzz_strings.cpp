// The string routines against plain reference versions written here: sNullTrim, the list
// round trip StringToArray / ArrayToString, and SearchReplace.

#include "FuzzSupport.h"

#include "ScriptedServices.h"
#include "core/VelStrng.h"

#include <QStringList>

#include <memory>

namespace {

// Made once and kept for the whole process. Nothing here clears it between inputs, so the check
// that ends each input covers what was recorded since the start.
std::unique_ptr<Platform::ScriptedServices> services;

// Cuts at the first NUL, then strips spaces from both ends; tabs and other white space stay. A
// space, "a b", a space, a NUL and "c" give "a b". A text of spaces alone ends up empty, which
// also ends the loops.
QString referenceNullTrim(const QString& text)
{
    QString kept;
    for (const QChar c : text) {
        if (c.unicode() == 0) {
            break;
        }
        kept += c;
    }
    while (kept.startsWith(QLatin1Char(' '))) {
        kept.remove(0, 1);
    }
    while (kept.endsWith(QLatin1Char(' '))) {
        kept.chop(1);
    }
    return kept;
}

// Walks the text once; at each position either the search text starts there (compared without
// regard to case) and the replacement goes out, or the character goes out as it is.
QString referenceReplace(const QString& text, const QString& search, const QString& replacement)
{
    // An empty search text would match at every position without moving i on, and the loop would
    // never end.
    if (search.isEmpty()) {
        return text;
    }
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        if (i + search.size() <= text.size() &&
            QStringView(text).mid(i, search.size()).compare(search, Qt::CaseInsensitive) == 0) {
            out += replacement;
            // Goes on behind the match, so matches do not overlap and the replacement is not
            // searched again: "aaa" with "aa" replaced by "b" gives "ba".
            i += search.size();
        } else {
            out += text.at(i);
            ++i;
        }
    }
    return out;
}

void checkNullTrim(const QString& text)
{
    const QString copy = text;
    const QString trimmed = VelStrng::sNullTrim(text);
    Fuzz::check(text == copy, "sNullTrim leaves its argument alone");
    Fuzz::check(trimmed == referenceNullTrim(text), "sNullTrim agrees with the reference", trimmed);
}

void checkListRoundTrip(const QString& list)
{
    VelStrng::StringArray items(3, 9); // whatever was there before is discarded
    VelStrng::StringToArray(list, items);
    // Empty items do not count: "a,,b," gives two items, and "," gives none, so the upper bound is
    // then 0.
    const QStringList expected = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    Fuzz::check(items.lBound() == 0 && items.uBound() == expected.size(),
                "StringToArray gives bounds 0 to the number of items");
    Fuzz::check(items.at(0).isEmpty(), "StringToArray leaves element 0 empty");
    // Items start at 1 because element 0 is kept empty, while the QStringList starts at 0.
    for (int i = 1; i <= items.uBound(); ++i) {
        Fuzz::check(items.at(i) == expected.at(i - 1),
                    "StringToArray keeps the items as they stand");
    }

    // Filled beforehand, so that appending to the target, or leaving it untouched for an empty
    // array, fails the check.
    QString joined = QStringLiteral("previous");
    VelStrng::ArrayToString(items, joined);
    Fuzz::check(joined == expected.join(QLatin1Char(',')),
                "ArrayToString gives back the list without empty items", joined);

    VelStrng::StringArray again;
    VelStrng::StringToArray(joined, again);
    Fuzz::check(again.uBound() == items.uBound(), "a joined list splits into the same items");
}

void checkSearchReplace(const QString& text, const QString& search, const QString& replacement)
{
    // SearchReplace works in place; the copy keeps the text as it was for the reference and the
    // message.
    QString changed = text;
    VelStrng::SearchReplace(changed, search, replacement);
    Fuzz::check(changed == referenceReplace(text, search, replacement),
                "SearchReplace agrees with the reference",
                QStringLiteral("text [%1] search [%2] replacement [%3] got [%4]")
                    .arg(text, search, replacement, changed));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::quietQt();
    services = std::make_unique<Platform::ScriptedServices>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The order of these reads fixes what the bytes of a saved input mean; changing it would turn
    // the corpus into different cases.
    Fuzz::Input input(data, size);
    const QString search = input.text();
    const QString replacement = input.text();
    const QString text = input.restText();

    checkNullTrim(text);
    checkListRoundTrip(text);
    checkSearchReplace(text, search, replacement);
    // None of these may ever fail: a failure would have shown a message box.
    Fuzz::check(services->calls().isEmpty(), "no failure was reported",
                services->messages().join(QLatin1Char('\n')));
    return 0;
}
