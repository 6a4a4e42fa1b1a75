#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace VelStrng {

// The names that failures of these routines are reported under.
namespace Tags {
inline constexpr char sNullTrim[] = "VelStrng - sNullTrim()";
inline constexpr char ArrayToString[] = "VelStrng - ArrayToString()";
inline constexpr char StringToArray[] = "VelStrng - StringToArray()";
inline constexpr char SearchReplace[] = "VelStrng - SearchReplace()";
} // namespace Tags

// A string array with explicit lower and upper bounds. A default-made array has never been given
// bounds: asking for them, or for an element, raises error 9 (subscript out of range).
class StringArray
{
public:
    StringArray() = default;
    StringArray(int lower, int upper) { redim(lower, upper); }

    bool hasBounds() const { return m_lower.has_value(); }
    int lBound() const;
    int uBound() const;

    const QString& at(int index) const;
    QString& operator[](int index);

    // New bounds; every element becomes the empty string.
    void redim(int lower, int upper);
    // New upper bound; the elements within both the old and the new bounds are kept.
    void redimPreserve(int upper);

private:
    qsizetype offset(int index) const;

    std::optional<int> m_lower;
    QStringList m_items;
};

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
