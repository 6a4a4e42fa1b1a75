// The Jet reader's parse of its reader tool's output, on arbitrary bytes as that output: the only
// way out besides success is the system's error for a damaged file; what reaches the sink is
// well formed (tables open and close in turn, every row has one cell per column, every index key
// names a column); and how the output is cut into the chunks it arrives in changes nothing.

#include "FuzzSupport.h"

#include "base/Error.h"
#include "engine/jet/JetReader.h"

#include <QList>

namespace {

using namespace Engine::Jet;

// Writes down what it receives, checking its order.
class Recorder : public Sink
{
public:
    void beginTable(const Table& table) override
    {
        Fuzz::check(!m_inTable, "a table begins only after the one before it ended");
        Fuzz::check(!table.name.isEmpty() && !table.columns.isEmpty(),
                    "a table has a name and columns", table.name);
        for (const Index& index : table.indexes) {
            Fuzz::check(!index.keys.isEmpty(), "an index has keys", index.name);
            for (const IndexKey& key : index.keys) {
                Fuzz::check(key.column >= 0 && key.column < table.columns.size(),
                            "an index key names a column", index.name);
            }
        }
        m_inTable = true;
        m_columns = table.columns.size();
        m_log += QByteArray("T") + table.name.toUtf8() + ':' + QByteArray::number(m_columns);
    }
    void row(const Row& cells) override
    {
        Fuzz::check(m_inTable, "a row comes inside a table");
        Fuzz::check(static_cast<qsizetype>(cells.size()) == m_columns,
                    "a row has one cell per column");
        m_log += 'R';
        for (const Cell& cell : cells) {
            m_log += static_cast<char>(cell.kind);
            m_log += QByteArray::number(cell.integer) + ',' +
                     QByteArray::number(cell.real, 'g', 17) + ',' + cell.bytes.toHex();
        }
    }
    void endTable() override
    {
        Fuzz::check(m_inTable, "a table ends only after it began");
        m_inTable = false;
        m_log += 'E';
    }

    bool inTable() const { return m_inTable; }
    const QByteArray& log() const { return m_log; }

private:
    bool m_inTable = false;
    qsizetype m_columns = 0;
    QByteArray m_log;
};

struct Outcome
{
    QByteArray log;
    int version = -1;
    bool failed = false;
};

Outcome parse(const QList<QByteArray>& chunks)
{
    Outcome outcome;
    Recorder recorder;
    try {
        JetReader::parseOutput(QStringLiteral("/fuzz/Jet.mdb"), chunks, recorder, &outcome.version);
        Fuzz::check(!recorder.inTable(), "a complete stream leaves no table open");
    } catch (const VelError::Error& e) {
        Fuzz::check(e.number() == VelError::Number::DatabaseDamaged,
                    "a bad stream is reported as a damaged file", e.description());
        Fuzz::check(e.description().contains(QLatin1String("Jet.mdb")),
                    "the message names the file", e.description());
        outcome.failed = true;
    }
    outcome.log = recorder.log();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    const qsizetype piece = input.byte() + 1; // the size of the chunks it arrives in
    const QByteArray stream = input.rest();

    const Outcome whole = parse({stream});
    QList<QByteArray> chunks;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        chunks << stream.mid(at, piece);
    }
    const Outcome cut = parse(chunks);
    Fuzz::check(cut.failed == whole.failed && cut.log == whole.log && cut.version == whole.version,
                "how the stream is cut into chunks changes nothing");
    return 0;
}
