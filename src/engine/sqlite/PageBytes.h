#pragma once

#include <QtGlobal>

// The numbers of the file format as they stand in a page's bytes, for the parts that read pages
// themselves (repair, the look at a table's pages).
namespace Engine::PageBytes {

// Big-endian reads, unchecked: callers check the bounds.
inline quint32 u16At(const uchar* at)
{
    return (quint32(at[0]) << 8) | at[1];
}
inline quint32 u32At(const uchar* at)
{
    return (u16At(at) << 16) | u16At(at + 2);
}

// The variable-length integer at at, read no further than end; moves at past it. False when it
// runs past end.
inline bool varint(const uchar*& at, const uchar* end, quint64& value)
{
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end) {
            return false;
        }
        const uchar byte = *at++;
        if (i == 8) {
            value = (value << 8) | byte;
            return true;
        }
        value = (value << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return true;
}

} // namespace Engine::PageBytes
