/*
 * Runs a separate reader program on a Jet file and turns the records it writes to standard output
 * into calls on a Sink. JetReader::run starts the process, waits for output within the time and
 * size limits, and passes each chunk to a Parser. The Parser joins the chunks, cuts them into
 * records, checks their order with a small state machine and decodes each payload through a
 * Cursor. Errors leave as exceptions from wherever they arise, and a guard object then ends the
 * process. finish must come after the last chunk, as only then can a stream that was cut short be
 * told from a complete one.
 */
#include "engine/jet/JetReader.h"

#include "base/Error.h"
#include "engine/jet/JetStream.h"
#include "engine/sqlite/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace Engine::Jet {

using VelError::Error;
namespace Number = VelError::Number;

namespace {

// One string shared by the whole process. It is returned by reference so that setToolPath can
// write through it; while it is empty, toolPath falls back to the program's own folder.
QString& toolOverride()
{
    static QString path;
    return path;
}

// Does not return, so callers need no code after it. The reason is placed after a colon in the
// message, which is why the texts passed in start in lower case.
[[noreturn]] void damaged(const QString& path, const QString& why)
{
    throw Error(Number::DatabaseDamaged,
                fileMessage(QT_TRANSLATE_NOOP("Engine", "%1 could not be read: %2"), path, why));
}

// Made when it is said, so that it is in the language loaded by then.
QString damagedFile()
{
    return QCoreApplication::translate(
        "Engine", "the file is damaged or is not a database of a supported format.");
}

// Reads one record's payload; every read is checked against what is left.
class Cursor
{
public:
    // Holds only a pointer and a reference: the bytes and the path must outlive the cursor, and
    // the buffer must not change while it is in use.
    Cursor(const char* data, qsizetype size, const QString& path)
        : m_data(data), m_left(size), m_path(path)
    {}

    std::uint8_t u8() { return take<std::uint8_t>(); }
    std::uint32_t u32() { return take<std::uint32_t>(); }
    std::int32_t i32() { return take<std::int32_t>(); }
    std::int64_t i64() { return take<std::int64_t>(); }
    std::uint64_t u64() { return take<std::uint64_t>(); }
    double f64() { return take<double>(); }
    QByteArray bytes()
    {
        // A string is a 32-bit length followed by that many bytes. They are copied out, so the
        // result stays valid after the parser trims its buffer.
        const std::uint32_t size = u32();
        need(size);
        QByteArray out(m_data, static_cast<qsizetype>(size));
        skip(size);
        return out;
    }
    QString str() { return QString::fromUtf8(bytes()); }
    // A count of items of at least minSize bytes each, checked against what is left, so a hostile
    // count cannot make the reader reserve memory the record does not hold.
    std::uint32_t count(std::uint32_t minSize)
    {
        const std::uint32_t n = u32();
        // The product is formed in 64 bits: a count of 0x80000000 with 12 bytes each would wrap to
        // 0 in 32 bits and pass the check.
        if (static_cast<std::uint64_t>(n) * minSize > static_cast<std::uint64_t>(m_left)) {
            damaged(m_path, damagedFile());
        }
        return n;
    }
    bool atEnd() const { return m_left == 0; }

private:
    template <class T> T take()
    {
        need(sizeof(T));
        T value;
        // Values in a payload have no alignment, so they are copied rather than read through a
        // cast pointer. The bytes are taken in the machine's own order, which the writer of the
        // stream has to share.
        std::memcpy(&value, m_data, sizeof(T));
        skip(sizeof(T));
        return value;
    }
    void need(std::uint64_t size) const
    {
        if (size > static_cast<std::uint64_t>(m_left)) {
            damaged(m_path, damagedFile());
        }
    }
    // Makes no check of its own: need() must have passed for the same size first, or m_left would
    // go below zero.
    void skip(std::uint64_t size)
    {
        m_data += size;
        m_left -= static_cast<qsizetype>(size);
    }

    const char* m_data;
    qsizetype m_left;
    const QString& m_path;
};

// Turns the byte stream into calls on the sink, in the order the stream allows: a header, then
// per table its definition, its rows and its end, then the end of the stream.
class Parser
{
public:
    Parser(const QString& path, Sink& sink, int& version)
        : m_path(path), m_sink(sink), m_version(version)
    {}

    // Chunks may end anywhere, even inside a record's header. Whole records are handled and the
    // rest waits in m_buffer: if 7 of 10 payload bytes have come, nothing of that record is used
    // until the other 3 arrive. If a record throws, the buffer is left untrimmed, so the parser
    // must not be fed again.
    void feed(const QByteArray& chunk)
    {
        m_buffer.append(chunk);
        qsizetype at = 0;
        while (m_buffer.size() - at >= qsizetype{JetStream::kHeaderSize}) {
            const auto tag = static_cast<std::uint8_t>(m_buffer.at(at));
            std::uint32_t length = 0;
            std::memcpy(&length, m_buffer.constData() + at + 1, 4);
            if (m_buffer.size() - at - JetStream::kHeaderSize < qsizetype{length}) {
                break;
            }
            // The cursor points straight into m_buffer, so the handled bytes are removed only
            // after the loop, in one move for the whole chunk.
            record(tag, Cursor(m_buffer.constData() + at + JetStream::kHeaderSize,
                               static_cast<qsizetype>(length), m_path));
            at += JetStream::kHeaderSize + qsizetype{length};
        }
        m_buffer.remove(0, at);
    }

    // Bytes left over after the end record make the stream incomplete. A reported failure also
    // leads to Done, so finish has to look at failure() before this.
    bool complete() const { return m_state == State::Done && m_buffer.isEmpty(); }
    const QString& failure() const { return m_failure; }

private:
    enum class State
    {
        Start,
        Between, // between tables
        InTable,
        Done
    };

    void record(std::uint8_t tag, Cursor in)
    {
        // A failure may come in any state, even before the header or between two rows. It is only
        // kept here; finish throws it once the stream has ended.
        if (tag == JetStream::Failure) {
            m_failure = in.str();
            m_state = State::Done;
            return;
        }
        switch (m_state) {
        case State::Start:
            expect(tag == JetStream::Header);
            header(in);
            m_state = State::Between;
            break;
        case State::Between:
            if (tag == JetStream::End) {
                // A count below zero means that none was announced, and then there is nothing to
                // compare.
                expect(m_count < 0 || m_count == m_tables);
                m_state = State::Done;
                break;
            }
            if (tag == JetStream::TableCount) {
                // The count may come once at most, and only before the first table.
                expect(m_count < 0 && m_tables == 0);
                const std::uint32_t count = in.u32();
                expect(count <= std::uint32_t{std::numeric_limits<int>::max()});
                m_count = static_cast<int>(count);
                m_sink.tableCount(m_count);
                break;
            }
            expect(tag == JetStream::Table);
            table(in);
            ++m_tables;
            m_state = State::InTable;
            break;
        case State::InTable:
            if (tag == JetStream::TableEnd) {
                // The stream repeats how many rows it sent. If it says 500 and 499 were delivered,
                // the read fails before the sink is told that the table is finished.
                expect(in.u64() == m_rows);
                m_sink.endTable();
                m_state = State::Between;
                break;
            }
            // Ends the table in place of TableEnd, with no row count to compare. The table was
            // counted when it began, so it still counts towards the announced number.
            if (tag == JetStream::Unreadable) {
                m_sink.tableUnreadable(in.str());
                m_state = State::Between;
                break;
            }
            expect(tag == JetStream::Row);
            row(in);
            break;
        case State::Done:
            expect(false);
        }
        // A payload must be used up exactly. The sink has already been called by then, so it must
        // cope with a read that fails after a delivery.
        expect(in.atEnd());
    }

    void expect(bool ok) const
    {
        if (!ok) {
            damaged(m_path, damagedFile());
        }
    }

    void header(Cursor& in)
    {
        for (const char c : JetStream::kMagic) {
            expect(in.u8() == static_cast<std::uint8_t>(c));
        }
        // Written to the caller's variable before any table is parsed, so it is set by the time
        // the sink gets its first beginTable.
        m_version = in.u8();
    }

    void table(Cursor& in)
    {
        Table t;
        t.name = in.str();
        expect(!t.name.isEmpty());
        // The smallest column takes 12 bytes: 4 for the length of the name, 1 for the type, 4 for
        // the size and 1 each for precision, scale and flags.
        const std::uint32_t columns = in.count(12);
        expect(columns > 0);
        t.columns.reserve(columns);
        for (std::uint32_t i = 0; i < columns; ++i) {
            Column c;
            c.name = in.str();
            c.type = in.u8();
            c.size = in.i32();
            c.precision = in.u8();
            c.scale = in.u8();
            const std::uint8_t flags = in.u8();
            c.autoNumber = (flags & JetStream::AutoNumber) != 0;
            c.autoGuid = (flags & JetStream::AutoGuid) != 0;
            expect(!c.name.isEmpty());
            t.columns.append(std::move(c));
        }
        // At least 10 bytes each: 4 for the length of the name, 2 for the flags primary and
        // unique, and 4 for the number of keys. A key below takes 5: its column number and its
        // direction.
        const std::uint32_t indexes = in.count(10);
        for (std::uint32_t i = 0; i < indexes; ++i) {
            Index x;
            x.name = in.str();
            x.primary = in.u8() != 0;
            x.unique = in.u8() != 0;
            const std::uint32_t keys = in.count(5);
            for (std::uint32_t k = 0; k < keys; ++k) {
                IndexKey key;
                const std::uint32_t column = in.u32();
                // Sinks use this number as an index into the table's columns, so it has to lie
                // within them.
                expect(column < columns);
                key.column = static_cast<int>(column);
                key.descending = in.u8() != 0;
                x.keys.append(key);
            }
            expect(!x.keys.isEmpty());
            t.indexes.append(std::move(x));
        }
        m_columns = columns;
        m_rows = 0;
        m_sink.beginTable(t);
    }

    void row(Cursor& in)
    {
        expect(in.u32() == m_columns);
        // The same cells serve every row, which saves allocating them anew. A sink gets a
        // reference that holds this row's values only until row() returns.
        m_row.resize(m_columns);
        for (Cell& cell : m_row) {
            // Cleared first, so that a null or a number does not carry the bytes or the value of
            // the row before.
            cell.integer = 0;
            cell.real = 0.0;
            cell.bytes.clear();
            const std::uint8_t kind = in.u8();
            switch (kind) {
            case JetStream::Null:
                cell.kind = Cell::Kind::Null;
                break;
            case JetStream::Integer:
                cell.kind = Cell::Kind::Integer;
                cell.integer = in.i64();
                break;
            case JetStream::Boolean:
                cell.kind = Cell::Kind::Boolean;
                cell.integer = in.u8() != 0 ? 1 : 0;
                break;
            case JetStream::Real:
            case JetStream::Date:
                cell.kind = kind == JetStream::Real ? Cell::Kind::Real : Cell::Kind::Date;
                cell.real = in.f64();
                break;
            case JetStream::Text:
            case JetStream::Blob:
            case JetStream::Decimal:
            case JetStream::Guid:
                cell.kind = kind == JetStream::Text      ? Cell::Kind::Text
                            : kind == JetStream::Blob    ? Cell::Kind::Blob
                            : kind == JetStream::Decimal ? Cell::Kind::Decimal
                                                         : Cell::Kind::Guid;
                // Passed on as they came, without decoding; the kind tells the sink how to take
                // them.
                cell.bytes = in.bytes();
                break;
            default:
                expect(false);
            }
        }
        ++m_rows;
        m_sink.row(m_row);
    }

    const QString& m_path;
    Sink& m_sink;
    int& m_version;
    QByteArray m_buffer;
    State m_state = State::Start;
    int m_count = -1; // the tables the stream said would follow, when it did
    int m_tables = 0; // the tables begun
    std::uint32_t m_columns = 0;
    std::uint64_t m_rows = 0;
    Row m_row;
    QString m_failure;
};

// The end of a read: the failure the reader reported, or a stream that did not end as it should.
void finish(const Parser& parser, const QString& path, bool readerEndedWell)
{
    // Looked at first, as the reader's own reason says more than the general text, which would
    // otherwise hide it.
    if (!parser.failure().isEmpty()) {
        damaged(path, parser.failure() + QLatin1Char('.'));
    }
    if (!readerEndedWell || !parser.complete()) {
        damaged(path, damagedFile());
    }
}

// Keeps the table definitions in stream order and drops any rows.
class SchemaSink : public Sink
{
public:
    void beginTable(const Table& table) override { tables.append(table); }
    void row(const Row&) override {}
    void endTable() override {}
    QList<Table> tables;
};

// Kills the reader on every way out that leaves it running.
struct ProcessGuard
{
    QProcess& process;
    // Runs when a limit is exceeded, the stream is damaged or the sink throws to stop the reading.
    // The guard is declared after the process in run, so it is destroyed first and can still use
    // it.
    ~ProcessGuard()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

// A file of 100 MiB gets 60 + 50 = 110 seconds and may give 6464 MiB of output. The division drops
// remainders, so a file below 2 MiB adds no time, and the total stops at one hour.
Limits Limits::forFile(const QString& path)
{
    const qint64 size = std::max<qint64>(QFileInfo(path).size(), 0);
    constexpr qint64 MiB = 1024 * 1024;
    Limits limits;
    // A minute, plus a second for every 2 MiB of file.
    limits.totalMs = static_cast<int>(std::min<qint64>(60000 + size / (2 * MiB) * 1000, 3600000));
    limits.stallMs = 20000;
    // Every stored value costs the file at least a bit; the stream spends a few bytes on each.
    limits.maxOutput = 64 * size + 64 * MiB;
    return limits;
}

// The limits are taken from m_path because the parameter has been moved from by then; m_path must
// therefore stay declared before m_limits. The file's size is read here, not when the reading
// starts.
JetReader::JetReader(QString path) : m_path(std::move(path)), m_limits(Limits::forFile(m_path)) {}

QString JetReader::toolPath()
{
    if (!toolOverride().isEmpty()) {
        return toolOverride();
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/halvoren-jetread");
}

// Applies to every JetReader, from its next run on. An empty path restores the default.
void JetReader::setToolPath(const QString& path)
{
    toolOverride() = path;
}

QList<Table> JetReader::readSchema() const
{
    SchemaSink sink;
    run(true, sink);
    return sink.tables;
}

void JetReader::read(Sink& sink) const
{
    run(false, sink);
}

// Blocks until the reader has ended, calling the sink from within the loop. The loop ends only
// when no bytes are waiting and the process is gone, so output still buffered when the process
// exits is parsed too.
void JetReader::run(bool schemaOnly, Sink& sink) const
{
    QProcess process;
    process.setProgram(toolPath());
    QStringList arguments;
    if (schemaOnly) {
        arguments << QStringLiteral("--schema");
    }
    // An absolute path never starts with "-", so no file name can pass for an option.
    arguments << QFileInfo(m_path).absoluteFilePath();
    process.setArguments(arguments);
    // The library's warnings can run to hundreds of megabytes on a damaged file: they are
    // dropped unread, and the time limit stops a reader that does nothing else.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    const ProcessGuard guard{process};
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(10000)) {
        throw Error(
            Number::CouldNotOpenFile,
            fileMessage(QT_TRANSLATE_NOOP("Engine",
                                          "%1 could not be read: the reader for this format (%2) "
                                          "could not be started."),
                        m_path, QDir::toNativeSeparators(toolPath())));
    }

    Parser parser(m_path, sink, m_version);
    // Two clocks: this one runs through the whole read, while quiet starts again with each chunk.
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer quiet;
    quiet.start();
    qint64 received = 0;
    for (;;) {
        if (process.bytesAvailable() == 0) {
            if (process.state() == QProcess::NotRunning) {
                break;
            }
            const qint64 left = m_limits.totalMs - clock.elapsed();
            if (left <= 0) {
                damaged(m_path, QCoreApplication::translate(
                                    "Engine", "reading it took longer than %1 seconds. ")
                                        .arg(m_limits.totalMs / 1000) +
                                    damagedFile());
            }
            if (quiet.elapsed() >= m_limits.stallMs) {
                damaged(m_path, QCoreApplication::translate(
                                    "Engine", "the reader stopped making progress. ") +
                                    damagedFile());
            }
            // Called at each idle turn, even when no table or row arrives. A sink may throw here
            // to cancel.
            sink.waiting();
            // Short waits, so that a sink that stops the reading is heard soon.
            const int wait = static_cast<int>(
                std::min<qint64>({left, m_limits.stallMs - quiet.elapsed(), qint64{100}}));
            // The time waited tells a real timeout from a wait that returned early. The waits are
            // raised to at least 1 ms, since waiting() may have used up the remaining time and Qt
            // takes -1 as no limit at all.
            QElapsedTimer waited;
            waited.start();
            if (!process.waitForReadyRead(std::max(wait, 1)) && waited.elapsed() < wait) {
                // Its output is closed but it still runs: wait for its end, not in a busy loop.
                process.waitForFinished(std::max(wait - static_cast<int>(waited.elapsed()), 1));
            }
            continue;
        }
        // At most 1 MiB at a time, so the total is checked often and the parser's buffer grows in
        // small steps.
        const QByteArray chunk = process.read(std::min<qint64>(process.bytesAvailable(), 1 << 20));
        received += chunk.size();
        if (received > m_limits.maxOutput) {
            damaged(m_path,
                    QCoreApplication::translate(
                        "Engine", "it gave far more data than a file of its size can hold. ") +
                        damagedFile());
        }
        quiet.restart();
        parser.feed(chunk);
    }
    process.waitForFinished(5000);
    // A crash or a non-zero exit code fails the read even when the stream looks complete. The exit
    // code means something only after a normal exit, so the status is tested first.
    finish(parser, m_path, process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0);
}

// Parses output already at hand, with no process and no limits; the chunks may be cut at any byte.
// version must not be null, as the parser writes through it.
void JetReader::parseOutput(const QString& path, const QList<QByteArray>& chunks, Sink& sink,
                            int* version)
{
    Parser parser(path, sink, *version);
    for (const QByteArray& chunk : chunks) {
        parser.feed(chunk);
    }
    finish(parser, path, true);
}

} // namespace Engine::Jet
