/*
 * Maps a caller's indexes, which may start at any lower bound, onto a zero-based list. The upper
 * bound is not stored but worked out from the lower bound and the list's size, so the two cannot
 * disagree. Missing bounds, a bad index and a bad pair of bounds all end in the same exception.
 */
#include "base/StringArray.h"

#include "base/Error.h"

#include <QCoreApplication>

namespace VelStrng {

namespace {

[[noreturn]] void subscriptOutOfRange()
{
    throw VelError::Error(VelError::Number::SubscriptOutOfRange,
                          QCoreApplication::translate("VelStrng", "Subscript out of range"));
}

} // namespace

int StringArray::lBound() const
{
    if (!m_lower) {
        subscriptOutOfRange();
    }
    return *m_lower;
}

int StringArray::uBound() const
{
    return lBound() + static_cast<int>(m_items.size()) - 1;
}

qsizetype StringArray::offset(int index) const
{
    const int lower = lBound();
    if (index < lower || index > uBound()) {
        subscriptOutOfRange();
    }
    return static_cast<qsizetype>(index) - lower;
}

const QString& StringArray::at(int index) const
{
    return m_items.at(offset(index));
}

QString& StringArray::operator[](int index)
{
    return m_items[offset(index)];
}

void StringArray::redim(int lower, int upper)
{
    // An upper bound of lower - 1 is allowed and gives bounds without elements: redim(1, 0)
    // resizes to 0 - 1 + 1 = 0.
    if (upper < lower - 1) {
        subscriptOutOfRange();
    }
    m_lower = lower;
    m_items = QStringList();
    m_items.resize(static_cast<qsizetype>(upper) - lower + 1);
}

void StringArray::redimPreserve(int upper)
{
    const int lower = lBound();
    if (upper < lower - 1) {
        subscriptOutOfRange();
    }
    m_items.resize(static_cast<qsizetype>(upper) - lower + 1);
}

} // namespace VelStrng
