#pragma once

#include "base/StringArray.h"

#include <QString>

namespace VelStrng {

// The text before its first NUL character, without blanks at either end.
QString sNullTrim(const QString& text);

// The non-empty elements, in index order, joined by single commas.
void ArrayToString(const StringArray& items, QString& list);

// Element 0 is the empty string; the non-empty comma-separated items follow from index 1.
void StringToArray(const QString& list, StringArray& items);

// Replaces every occurrence of search (in any letter case) by replacement, left to right; text
// that a replacement inserted is not searched again. An empty search leaves the text as it is.
void SearchReplace(QString& text, const QString& search, const QString& replacement);

} // namespace VelStrng
