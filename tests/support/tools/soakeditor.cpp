// One user of a shared database for the soak test: for a given time it follows what others
// commit and makes random edits, inserts and deletes through the window's data set, and writes
// one line per outcome to stdout, tab-separated:
//   U key expected new   an edit of Addr1 saved ("-" stands for no value)
//   C key                an edit refused because another user changed the field meanwhile
//   G key                an edit refused because another user deleted the row
//   I key name           a row added
//   F name message       adding a row failed (nothing may have been stored)
//   X key                a row picked for deleting, and deleted unless others deleted it first
//   B                    the database stayed busy past the wait
//   halvoren_soakeditor <file> <seconds> <seed>
// Or, as another copy of the program saving one row the way the window does (checked against
// the row as it read it), printing "saved", "changed" or "deleted":
//   halvoren_soakeditor <file> save <key> <field index> <value>
#include "base/Error.h"
#include "engine/OpenTable.h"
#include "listsearch/DataSet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <random>

namespace {

constexpr int idField = 0;
constexpr int nameField = 1;
constexpr int addr1Field = 3;

QString text(const QVariant& value)
{
    return value.isNull() ? QStringLiteral("-") : value.toString();
}

void line(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QStringList fields{"Customer Id", "Customer Name", "Contact details", "Addr1", "Addr2",
                             "Addr3",       "Addr4",         "Telephone",       "Fax"};
    if (qstrcmp(argv[2], "save") == 0 && argc == 6) {
        try {
            ListSearch::DataSet data(Engine::openTable(path, QStringLiteral("Customers"), fields));
            const qsizetype position = data.positionOf(QByteArray(argv[3]).toLongLong());
            const int field = QByteArray(argv[4]).toInt();
            const Engine::RowSource::Row row = data.row(position);
            const Engine::RowSource::Saved saved =
                data.update(position, {{field, QString::fromUtf8(argv[5])}},
                            {{field, row.at(static_cast<std::size_t>(field))}});
            using Outcome = Engine::RowSource::Saved::Outcome;
            line(saved.outcome == Outcome::Saved     ? QStringLiteral("saved")
                 : saved.outcome == Outcome::Changed ? QStringLiteral("changed")
                                                     : QStringLiteral("deleted"));
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    const qint64 millis = QByteArray(argv[2]).toLongLong() * 1000;
    const QByteArray seed = argv[3];
    std::mt19937 random(static_cast<unsigned>(seed.toUInt()));
    try {
        ListSearch::DataSet data(Engine::openTable(path, QStringLiteral("Customers"), fields));
        QElapsedTimer clock;
        clock.start();
        int made = 0;
        while (clock.elapsed() < millis) {
            const QString token =
                QStringLiteral("p%1-%2").arg(QString::fromLatin1(seed)).arg(++made);
            try {
                if (data.othersCommitted()) {
                    data.refresh();
                }
                const qsizetype count = data.count();
                const unsigned pick = random() % 20;
                if (count > 0 && pick < 12) {
                    const auto position = static_cast<qsizetype>(random() % count);
                    const Engine::RowSource::Row row = data.row(position);
                    const qint64 key = row.at(idField).toLongLong();
                    Engine::RowSource::Changes expected{{addr1Field, row.at(addr1Field)}};
                    Engine::RowSource::Saved saved =
                        data.update(position, {{addr1Field, token}}, expected);
                    if (saved.outcome == Engine::RowSource::Saved::Outcome::Changed) {
                        line(QStringLiteral("C\t%1").arg(key));
                        if (random() % 2 == 0) {
                            // Save mine: over the value now in the file, which this user has seen.
                            expected[addr1Field] = saved.current.at(addr1Field);
                            const qsizetype now = data.positionOf(key);
                            if (now >= 0) {
                                saved = data.update(now, {{addr1Field, token}}, expected);
                            }
                        }
                    }
                    if (saved.outcome == Engine::RowSource::Saved::Outcome::Saved &&
                        saved.current.empty()) {
                        line(QStringLiteral("U\t%1\t%2\t%3")
                                 .arg(key)
                                 .arg(text(expected.at(addr1Field)), token));
                    } else if (saved.outcome == Engine::RowSource::Saved::Outcome::Deleted) {
                        line(QStringLiteral("G\t%1").arg(key));
                    }
                } else if (pick < 16) {
                    const QString name = QStringLiteral("Name ") + token;
                    try {
                        const qsizetype position = data.insert({{nameField, name}});
                        line(QStringLiteral("I\t%1\t%2")
                                 .arg(data.row(position).at(idField).toLongLong())
                                 .arg(name));
                    } catch (const VelError::Error& e) {
                        line(QStringLiteral("F\t%1\t%2").arg(name, e.description()));
                        if (e.number() != VelError::Number::FileInUse) {
                            throw;
                        }
                    }
                } else if (count > 0) {
                    // Often the last row, so that the engine gives its key to the next new row.
                    std::vector<qsizetype> positions{
                        random() % 2 == 0 ? count - 1 : static_cast<qsizetype>(random() % count)};
                    QStringList keys;
                    for (const qsizetype position : positions) {
                        keys.append(QString::number(data.row(position).at(idField).toLongLong()));
                    }
                    data.remove(positions);
                    for (const QString& key : keys) {
                        line(QStringLiteral("X\t%1").arg(key));
                    }
                }
            } catch (const VelError::Error& e) {
                if (e.number() != VelError::Number::FileInUse) {
                    throw;
                }
                line(QStringLiteral("B"));
            }
            data.takeDeltas();
            QThread::msleep(random() % 5);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
