// Four users on one database file for a bounded time, each a real process making random edits,
// inserts and deletes through the window's data set and logging what it committed; at the end
// every committed change is in the file, was seen and replaced by another user, or went with its
// row, no row is stored twice, and the file is sound.
//   HALVOREN_SOAK_SECONDS sets the time (30 seconds unless told).
#include "TestSupport.h"

#include <QProcess>
#include <QTest>

#include <map>
#include <memory>
#include <set>

using TestSupport::querySql;

namespace {

QString editorProgram()
{
    return TestSupport::binDir() + QStringLiteral("/../tools/halvoren_soakeditor");
}

struct Update
{
    qint64 key;
    QString expected;
    QString value;
};

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void fourUsersAtOnce();
};

void TestSoak::fourUsersAtOnce()
{
    const int seconds = qEnvironmentVariableIsSet("HALVOREN_SOAK_SECONDS")
                            ? qEnvironmentVariableIntValue("HALVOREN_SOAK_SECONDS")
                            : 30;
    TestSupport::Sandbox sandbox;
    const QString path = sandbox.path("shared.mdb");
    TestSupport::makeCustomersDb(path, TestSupport::namedRows(40));

    std::vector<std::unique_ptr<QProcess>> editors;
    for (int i = 1; i <= 4; ++i) {
        auto editor = std::make_unique<QProcess>();
        editor->start(editorProgram(), {path, QString::number(seconds), QString::number(i)});
        QVERIFY2(editor->waitForStarted(), qPrintable(editor->errorString()));
        editors.push_back(std::move(editor));
    }
    std::vector<Update> updates;
    std::map<QString, qint64> inserted; // name -> key
    std::set<QString> failed;
    std::set<qint64> deleted;
    int conflicts = 0;
    for (const auto& editor : editors) {
        QVERIFY(editor->waitForFinished((seconds + 120) * 1000));
        QCOMPARE(editor->exitStatus(), QProcess::NormalExit);
        QVERIFY2(editor->exitCode() == 0, editor->readAllStandardError().constData());
        for (const QByteArray& raw : editor->readAllStandardOutput().split('\n')) {
            const QStringList part = QString::fromUtf8(raw).split(QLatin1Char('\t'));
            const QString kind = part.value(0);
            if (kind == QLatin1String("U")) {
                updates.push_back({part.value(1).toLongLong(), part.value(2), part.value(3)});
            } else if (kind == QLatin1String("I")) {
                inserted[part.value(2)] = part.value(1).toLongLong();
            } else if (kind == QLatin1String("F")) {
                failed.insert(part.value(1));
            } else if (kind == QLatin1String("X")) {
                deleted.insert(part.value(1).toLongLong());
            } else if (kind == QLatin1String("C")) {
                ++conflicts;
            }
        }
    }
    qInfo("%zu edits saved, %d refused as conflicts, %zu rows added, %zu picked for deleting",
          updates.size(), conflicts, inserted.size(), deleted.size());
    QVERIFY(!updates.empty());
    QVERIFY(!inserted.empty());

    QCOMPARE(querySql(path, "PRAGMA integrity_check"), QStringList{"ok"});
    QCOMPARE(querySql(path, "SELECT \"Customer Name\" FROM Customers GROUP BY \"Customer Name\" "
                            "HAVING count(*) > 1"),
             QStringList());
    std::map<qint64, QString> finalValue;
    std::map<QString, qint64> finalKeyOf;
    const QStringList keys = querySql(path, "SELECT rowid FROM Customers ORDER BY rowid");
    const QStringList values =
        querySql(path, "SELECT ifnull(Addr1, '-') FROM Customers ORDER BY rowid");
    const QStringList names =
        querySql(path, "SELECT \"Customer Name\" FROM Customers ORDER BY rowid");
    for (qsizetype i = 0; i < keys.size(); ++i) {
        finalValue[keys.at(i).toLongLong()] = values.at(i);
        finalKeyOf[names.at(i)] = keys.at(i).toLongLong();
    }

    // Rows added: each is there, at its key, unless someone deleted that key; a failure stored
    // nothing.
    for (const auto& [name, key] : inserted) {
        const auto found = finalKeyOf.find(name);
        if (found == finalKeyOf.end()) {
            QVERIFY2(deleted.count(key) != 0, qPrintable(name + " is lost"));
        } else {
            QCOMPARE(found->second, key);
        }
    }
    for (const QString& name : failed) {
        QVERIFY2(finalKeyOf.count(name) == 0, qPrintable(name + " was stored, reported failed"));
    }

    // Edits: each value saved is the row's value now, or another user's save replaced it after
    // reading it, or the row went. No two saves replaced the same value: one would have
    // overwritten the other unseen. (Rows added start without a value, so those may fork.)
    std::map<QString, int> replacedBy;
    std::set<QString> saved;
    for (const Update& update : updates) {
        saved.insert(update.value);
        if (update.expected != QLatin1String("-")) {
            QVERIFY2(++replacedBy[update.expected] == 1,
                     qPrintable(update.expected + " was replaced twice"));
        }
    }
    for (const Update& update : updates) {
        const auto now = finalValue.find(update.key);
        const bool kept = now != finalValue.end() && now->second == update.value;
        QVERIFY2(
            kept || replacedBy.count(update.value) != 0 || deleted.count(update.key) != 0,
            qPrintable(
                QStringLiteral("the edit %1 of row %2 is lost").arg(update.value).arg(update.key)));
    }
    for (const auto& [key, value] : finalValue) {
        if (value.startsWith(QLatin1Char('p'))) {
            QVERIFY2(saved.count(value) != 0, qPrintable(value + " was never reported saved"));
        }
    }
}

QTEST_GUILESS_MAIN(TestSoak)
#include "tst_soak.moc"
