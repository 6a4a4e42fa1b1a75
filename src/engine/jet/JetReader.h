#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

namespace Engine::Jet {

struct Column
{
    QString name;
    int type = 0; // the Jet type, JetStream::JetType
    int size = 0;
    int precision = 0;
    int scale = 0;
    bool autoNumber = false;
    bool autoGuid = false;
};

struct IndexKey
{
    int column = 0; // position in Table::columns
    bool descending = false;
};

struct Index
{
    QString name;
    bool primary = false;
    bool unique = false;
    QList<IndexKey> keys;
};

struct Table
{
    QString name;
    QList<Column> columns;
    QList<Index> indexes;
};

// One value of a row. Text, decimals and GUIDs are UTF-8 in bytes; OLE and binary data are the
// raw bytes; a date is the raw day count with the time as the fraction.
struct Cell
{
    enum class Kind : std::uint8_t
    {
        Null,
        Integer,
        Real,
        Text,
        Blob,
        Boolean,
        Date,
        Decimal,
        Guid
    };
    Kind kind = Kind::Null;
    qint64 integer = 0; // Integer, Boolean
    double real = 0.0;  // Real, Date
    QByteArray bytes;   // Text, Blob, Decimal, Guid
};

using Row = std::vector<Cell>;

// Receives a file's contents table by table, rows in file order.
class Sink
{
public:
    virtual ~Sink() = default;
    virtual void beginTable(const Table& table) = 0;
    virtual void row(const Row& cells) = 0;
    virtual void endTable() = 0;
    // In place of endTable: the table's rows could not all be read, for the reason given; the
    // rows received for it are not all it holds.
    virtual void tableUnreadable(const QString& reason)
    {
        Q_UNUSED(reason);
        endTable();
    }
    // Before the first table, when the stream says how many follow.
    virtual void tableCount(int count) { Q_UNUSED(count); }
    // Called while the tool is quiet: the sink may stop the reading here by throwing.
    virtual void waiting() {}
};

// What the reader process may take before it is killed and the file is reported unreadable.
struct Limits
{
    int totalMs = 0;      // the whole read
    int stallMs = 0;      // with no output at all
    qint64 maxOutput = 0; // bytes on stdout
    // Generous defaults that grow with the file: a healthy file is far inside them.
    static Limits forFile(const QString& path);
};

// Reads Jet / ACE files through the halvoren-jetread child process. The library that parses the
// file never runs in the program's own process: a damaged file can make it loop, flood its output
// or crash, and each of those ends as a VelError::Error that names the file.
class JetReader
{
public:
    explicit JetReader(QString path);

    void setLimits(const Limits& limits) { m_limits = limits; }
    const Limits& limits() const { return m_limits; }

    // The user tables with their columns and indexes, without rows.
    QList<Table> readSchema() const;
    // Everything, streamed to sink as it arrives.
    void read(Sink& sink) const;

    // The file's format version: 0 Jet 3, 1 Jet 4, 2 and later ACE. Known after a read.
    int formatVersion() const { return m_version; }

    // What a read does with the output of a reader tool that ended normally, on output given
    // here in the chunks it arrived in: the calls on sink, and the format version in *version.
    // Output that is cut short, out of order or garbled fails with the error of a damaged file.
    static void parseOutput(const QString& path, const QList<QByteArray>& chunks, Sink& sink,
                            int* version);

    // Where the reader tool is: beside the program unless set (tests set the build's folder).
    static QString toolPath();
    static void setToolPath(const QString& path);

private:
    void run(bool schemaOnly, Sink& sink) const;

    QString m_path;
    Limits m_limits;
    mutable int m_version = -1;
};

} // namespace Engine::Jet
