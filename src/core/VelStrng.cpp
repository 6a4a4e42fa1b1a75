/*
 * Trims text, converts between string arrays and comma-separated lists, and replaces text
 * regardless of case. Each public function runs its work under the error trap, so a reported
 * failure returns normally with whatever the result held by then.
 */
#include "core/VelStrng.h"

#include "core/ErrorTags.h"
#include "core/VelError.h"

namespace VelStrng {

namespace {

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' ')) {
        ++begin;
    }
    while (end > begin && text.at(end - 1) == QLatin1Char(' ')) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace

QString sNullTrim(const QString& text)
{
    QString result;
    VelError::trap(QLatin1String(VelError::Tags::VelStrng::sNullTrim), [&] {
        // The text is cut at the first NUL before trimming, so blanks just ahead of it go too: "ab
        // ", NUL, "xy" gives "ab". Tabs are kept.
        const qsizetype nul = text.indexOf(QChar(0));
        result = trimBlanks(nul >= 0 ? text.left(nul) : text);
    });
    return result;
}

void ArrayToString(const StringArray& items, QString& list)
{
    VelError::trap(QLatin1String(VelError::Tags::VelStrng::ArrayToString), [&] {
        const int lower = items.lBound();
        const int upper = items.uBound();
        list.clear();
        for (int i = lower; i <= upper; ++i) {
            const QString& item = items.at(i);
            // Empty items leave no trace in the list, and commas inside an item are not escaped,
            // so StringToArray() would split such an item.
            if (!item.isEmpty()) {
                if (!list.isEmpty()) {
                    list += QLatin1Char(',');
                }
                list += item;
            }
        }
    });
}

void StringToArray(const QString& list, StringArray& items)
{
    VelError::trap(QLatin1String(VelError::Tags::VelStrng::StringToArray), [&] {
        items.redim(0, 0);
        qsizetype start = 0;
        while (start <= list.size()) {
            qsizetype comma = list.indexOf(QLatin1Char(','), start);
            if (comma < 0) {
                // With no comma left the item runs to the end, and start then passes the size,
                // which ends the loop. For "a,,b" the items are "a" and "b"; the empty piece at 2
                // is skipped.
                comma = list.size();
            }
            if (comma > start) {
                const int upper = items.uBound() + 1;
                items.redimPreserve(upper);
                items[upper] = list.mid(start, comma - start);
            }
            start = comma + 1;
        }
    });
}

void SearchReplace(QString& text, const QString& search, const QString& replacement)
{
    VelError::trap(QLatin1String(VelError::Tags::VelStrng::SearchReplace), [&] {
        // An empty search would match without moving from forward, and the loop would never end.
        if (search.isEmpty()) {
            return;
        }
        // Built in one pass; the search resumes right after each replaced occurrence.
        QString result;
        qsizetype from = 0;
        qsizetype position = text.indexOf(search, 0, Qt::CaseInsensitive);
        while (position >= 0) {
            result += QStringView(text).mid(from, position - from);
            result += replacement;
            // Skips the match in the old text, so the replacement is never searched: replacing "x"
            // by "xx" in "axb" gives "axxb" and stops.
            from = position + search.size();
            position = text.indexOf(search, from, Qt::CaseInsensitive);
        }
        // Stays 0 when nothing matched, and text is then left untouched.
        if (from > 0) {
            result += QStringView(text).mid(from);
            text = result;
        }
    });
}

} // namespace VelStrng
