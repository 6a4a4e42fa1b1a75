#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace VelStrng {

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

} // namespace VelStrng
