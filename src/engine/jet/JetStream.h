#pragma once

#include <cstdint>

// The byte stream that halvoren-jetread writes and JetReader reads: a sequence of records, each
// a one-byte tag, a four-byte little-endian payload length and the payload. Inside a payload,
// integers and doubles are little-endian; a string or byte run is a four-byte length and the
// bytes (strings are UTF-8). Shared by the reader tool and the program, so it stays free of Qt.
namespace JetStream {

inline constexpr char kMagic[4] = {'H', 'J', 'R', '1'};

enum Tag : std::uint8_t
{
    Header = 'H',     // magic (4 bytes), the file's format version (u8)
    TableCount = 'N', // u32: how many tables follow; only before the first one, and optional
    Table = 'T',      // name, columns, indexes
    Row = 'R',        // u32 cell count, then the cells
    TableEnd = 'E',   // u64 rows sent for the table
    Unreadable = 'U', // in place of TableEnd, a message: the table's rows could not all be read
    Failure = 'X',    // a message: the file could not be read
    End = 'Z'         // the stream is complete
};

// A column: name, Jet type (u8), size (i32), precision (u8), scale (u8), flags (u8).
enum ColumnFlag : std::uint8_t
{
    AutoNumber = 0x01,
    AutoGuid = 0x02
};

// An index: name, primary (u8), unique (u8), u32 key count, then per key: column (u32), descending
// (u8).

enum Cell : std::uint8_t
{
    Null = 0,
    Integer = 1, // i64
    Real = 2,    // f64
    Text = 3,    // string
    Blob = 4,    // bytes
    Boolean = 5, // u8 0 or 1
    Date = 6,    // f64: days since 30 December 1899, the time of day as the fraction
    Decimal = 7, // string: an exact decimal number, "-1234.5600"
    Guid = 8     // string: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
};

// Jet column types as the file stores them.
enum JetType : std::uint8_t
{
    Bool = 0x01,
    Byte = 0x02,
    Int = 0x03,
    LongInt = 0x04,
    Money = 0x05,
    Float = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    TextType = 0x0a,
    Ole = 0x0b,
    Memo = 0x0c,
    RepId = 0x0f,
    Numeric = 0x10,
    Complex = 0x12
};

inline constexpr std::uint32_t kHeaderSize = 5; // tag + length

} // namespace JetStream
