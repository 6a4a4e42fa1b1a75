#pragma once

#include "engine/RowSource.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <string>
#include <string_view>
#include <vector>

// The search criterion and a compact copy of one column made for it: every value upper-cased
// once and packed as UTF-8, so a search compares bytes and never asks the engine. A value starts
// with the search text when its upper-cased form starts with the upper-cased text; null values
// never match; the empty text matches every non-null value; a text holding half of a character
// (a lone surrogate) matches nothing.
class SearchColumn
{
public:
    // The form both sides are compared in.
    static QByteArray folded(const QString& text);
    static bool matches(const QVariant& value, const QString& text);

    // Reads the column from the source, one row at a time.
    void build(RowSource& source, int field);
    void append(const QVariant& value);

    qsizetype size() const { return m_size; }
    void set(qsizetype position, const QVariant& value);
    void insert(qsizetype position, const QVariant& value);
    void remove(const std::vector<qsizetype>& positions); // ascending, no repeats

    // The first position whose value starts with text, or -1.
    qsizetype findFirst(const QString& text) const;

private:
    // Each value is one entry: a tag byte, then the folded bytes. The tag holds a short
    // length, or says null, or says a four-byte length follows. Every 64th entry's offset is
    // kept, so a position is found without walking from the start.
    static constexpr unsigned char nullTag = 251;
    static constexpr unsigned char longTag = 252;
    static constexpr qsizetype markEvery = 64;

    static void appendEntry(std::string& bytes, const char* utf8, std::size_t length, bool null);
    static std::string entryOf(const QVariant& value);
    std::size_t offsetOf(qsizetype position) const;
    std::size_t entrySize(std::size_t offset) const;
    void appendFolded(const char* utf8, int bytes);
    void pushEntry(std::string_view entry);
    void remark();

    std::string m_bytes;
    std::vector<quint32> m_marks; // offset of entries 0, 64, 128, ...
    qsizetype m_size = 0;
};
