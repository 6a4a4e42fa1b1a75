#pragma once

#include "platform/RowSource.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <string>
#include <vector>

// The search criterion and a compact copy of one column made for it: every value upper-cased
// once and packed as UTF-8, so a search compares bytes and never asks the engine. A value starts
// with the search text when its upper-cased form starts with the upper-cased text; null values
// never match; the empty text matches every non-null value.
class SearchColumn
{
public:
    // The form both sides are compared in.
    static QByteArray folded(const QString& text);
    static bool matches(const QVariant& value, const QString& text);

    // Reads the column from the source, one row at a time.
    void build(RowSource& source, int field);
    void append(const QVariant& value);

    qsizetype size() const { return static_cast<qsizetype>(m_null.size()); }
    void set(qsizetype position, const QVariant& value);
    void insert(qsizetype position, const QVariant& value);
    void remove(const std::vector<qsizetype>& positions); // ascending, no repeats

    // The first position whose value starts with text, or -1.
    qsizetype findFirst(const QString& text) const;

    // Bytes held, for the size budget.
    std::size_t memoryBytes() const;

private:
    void appendFolded(const char* utf8, int bytes);
    static QByteArray foldedValue(const QVariant& value);

    std::string m_bytes;               // folded values back to back
    std::vector<quint32> m_offsets{0}; // start of each value; one more than there are values
    std::vector<bool> m_null;
};
