// Rows added to a server table in bulk: one transaction, the rows streamed with COPY.
#include "engine/server/ServerSource.h"

#include "base/Error.h"
#include "engine/server/CopyText.h"

#include <QCoreApplication>
#include <QLocale>

namespace Engine::Server {

namespace {

constexpr qsizetype sendBytes = 256 * 1024;

// A COPY into the table on the connection, ended on every way out: a copy left open would
// keep the connection from every other statement.
class CopyIn
{
public:
    CopyIn(Connection& connection, const QString& sql) : m_connection(connection)
    {
        const Result started(PQexec(connection.handle(), sql.toUtf8().constData()));
        if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
            connection.raise(started.get(), what());
        }
        m_open = true;
    }
    ~CopyIn()
    {
        if (m_open) {
            PQputCopyEnd(m_connection.handle(), "the import was stopped");
            while (const Result rest{PQgetResult(m_connection.handle())}) {
            }
        }
    }
    CopyIn(const CopyIn&) = delete;
    CopyIn& operator=(const CopyIn&) = delete;

    void send(const QByteArray& bytes)
    {
        if (PQputCopyData(m_connection.handle(), bytes.constData(),
                          static_cast<int>(bytes.size())) != 1) {
            m_connection.raise(nullptr, what());
        }
    }
    // Ends the copy; the server's verdict on every row sent comes now.
    void finish()
    {
        m_open = false;
        if (PQputCopyEnd(m_connection.handle(), nullptr) != 1) {
            m_connection.raise(nullptr, what());
        }
        const Result ended(PQgetResult(m_connection.handle()));
        while (const Result rest{PQgetResult(m_connection.handle())}) {
        }
        if (PQresultStatus(ended.get()) != PGRES_COMMAND_OK) {
            m_connection.raise(ended.get(), what());
        }
    }

private:
    static QString what()
    {
        return QCoreApplication::translate("Engine::Server", "adding the rows");
    }

    Connection& m_connection;
    bool m_open = false;
};

} // namespace

qint64 ServerSource::insertAll(const std::vector<int>& fields, const NextValues& next)
{
    using Held = BulkValue::Kind;
    Connection& server = *m_connection;
    server.begin();
    qint64 added = 0;
    try {
        // The user's Cancel bounds an import, however long; lock waits stay bounded, and a
        // silent network is found by the keepalives.
        server.exec(QStringLiteral("SET LOCAL statement_timeout = 0"));
        std::vector<BulkValue> values(fields.size());
        if (fields.empty()) {
            while (next(values)) {
                server.exec(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_table.quoted));
                ++added;
            }
            server.commit();
            return added;
        }
        QStringList names;
        std::vector<bool> textual;
        for (const int field : fields) {
            names.append(server.quote(column(field).name));
            textual.push_back(column(field).kind == Engine::Server::Kind::Text);
        }
        CopyIn copy(server, QStringLiteral("COPY %1 (%2) FROM STDIN")
                                .arg(m_table.quoted, names.join(QStringLiteral(", "))));
        QByteArray buffer;
        buffer.reserve(sendBytes + 4096);
        while (next(values)) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (i > 0) {
                    buffer += '\t';
                }
                const BulkValue& value = values[i];
                switch (value.kind) {
                case Held::Integer:
                    buffer += QByteArray::number(value.integer);
                    break;
                case Held::Real:
                    buffer += QByteArray::number(value.real, 'g', QLocale::FloatingPointShortest);
                    break;
                case Held::Text:
                    // An empty text in a number or date field is no value, as a save has it.
                    if (!value.text.isEmpty() || textual[i]) {
                        appendCopyText(buffer, value.text);
                        break;
                    }
                    [[fallthrough]];
                case Held::Null:
                    buffer += "\\N";
                    break;
                }
            }
            buffer += '\n';
            ++added;
            if (buffer.size() >= sendBytes) {
                copy.send(buffer);
                buffer.resize(0);
            }
        }
        copy.send(buffer);
        copy.finish();
        server.commit();
    } catch (...) {
        server.rollback();
        throw;
    }
    return added;
}

} // namespace Engine::Server
