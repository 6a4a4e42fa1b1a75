// Hostile input at every entry point that takes a file name or text from outside: each one gets a
// clear message (or a plain answer) and nothing on disk changes.
//
// To sweep a new entry point: add it to entryPoints() (how to call it and read its outcome), then
// add its rows in sweep_data(), one per hostile input that matters to it. To add a hostile input:
// add it to makeInput() and give it rows.
#include "TestSupport.h"
#include "core/Error.h"
#include "core/Validation.h"
#include "lib/VelFile.h"
#include "lib/VelStrng.h"
#include "platform/Engine.h"
#include "platform/ScriptedServices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Number = std::int32_t;
namespace N = VelError::Number;

// What an entry point did with the input: accepted it, or refused it with an error number and a
// text (an error's description, or the message the user was shown).
struct Outcome
{
    bool accepted = false;
    Number number = 0;
    QString text;
};

using EntryPoint = std::function<Outcome(const QString& input, Platform::ScriptedServices& ui)>;

QString shownMessages(const Platform::ScriptedServices& ui)
{
    return ui.messages().join(QLatin1Char('\n'));
}

EntryPoint openDatabase(bool exclusive)
{
    return [exclusive](const QString& input, Platform::ScriptedServices&) {
        try {
            const auto db = Engine::OpenDatabase(input, exclusive);
            return Outcome{db->isOpen(), 0, QString()};
        } catch (const VelError::Error& e) {
            return Outcome{false, e.number(), e.description()};
        }
    };
}

const std::map<QString, EntryPoint>& entryPoints()
{
    static const std::map<QString, EntryPoint> entries = {
        {QStringLiteral("OpenDatabase"), openDatabase(false)},
        {QStringLiteral("OpenDatabase exclusive"), openDatabase(true)},
        {QStringLiteral("bFileExists"),
         [](const QString& input, Platform::ScriptedServices& ui) {
             return Outcome{VelFile::bFileExists(input), 0, shownMessages(ui)};
         }},
        {QStringLiteral("bValidDbase"),
         [](const QString& input, Platform::ScriptedServices& ui) {
             return Outcome{Globals::bValidDbase(input), 0, shownMessages(ui)};
         }},
    };
    return entries;
}

// Files made under names that QString cannot hold; only their bytes can remove them again.
QList<QByteArray>& rawNames()
{
    static QList<QByteArray> names;
    return names;
}

QByteArray longName(int length)
{
    return QByteArray(length, 'x') + "Halvoren.mdb";
}

// Sets up the sandbox for one hostile input and answers the name handed to the entry point.
// Names keep "Halvoren.mdb" in them where bValidDbase should look past its name check.
QString makeInput(const QString& kind, const TestSupport::Sandbox& box)
{
    const auto at = [&box](const char* name) { return box.path(QString::fromUtf8(name)); };
    const auto customers = [](const QString& path) { TestSupport::makeCustomersDb(path); };

    if (kind == u"name too long") { // one part longer than any file system allows
        return box.path(QString::fromLatin1(longName(300)));
    }
    if (kind == u"path too long") { // a whole path longer than the system takes
        QString path = box.path();
        while (path.size() < 5000) {
            path += QLatin1Char('/') + QString::fromLatin1(QByteArray(200, 'd'));
        }
        return path + QStringLiteral("/Halvoren.mdb");
    }
    if (kind == u"long name, real database") {
        const QString path = box.path(QString::fromLatin1(longName(230)));
        customers(path);
        return path;
    }
    if (kind == u"newline in name") {
        customers(at("line\nbreak Halvoren.mdb"));
        return at("line\nbreak Halvoren.mdb");
    }
    if (kind == u"quotes in name") {
        customers(at("it's \"quoted\" Halvoren.mdb"));
        return at("it's \"quoted\" Halvoren.mdb");
    }
    if (kind == u"leading dash, relative") { // relative to the current folder, which is the sandbox
        customers(at("-Halvoren.mdb"));
        return QStringLiteral("-Halvoren.mdb");
    }
    if (kind == u"options as name") {
        return QStringLiteral("--help Halvoren.mdb");
    }
    if (kind == u"NUL in name") { // names a real database up to the NUL
        customers(at("Halvoren.mdb"));
        return at("Halvoren.mdb") + QChar(0) + QStringLiteral(".txt");
    }
    if (kind == u"not UTF-8 name") { // the file exists, but its name is not text Qt can hold
        const QByteArray raw = QFile::encodeName(box.path()) + "/\xff\xfe Halvoren.mdb";
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::close(fd);
            rawNames() << raw;
        }
        return QFile::decodeName(raw);
    }
    if (kind == u"folder") {
        QDir(box.path()).mkdir(QStringLiteral("Halvoren.mdb"));
        return at("Halvoren.mdb");
    }
    if (kind == u"file as folder") {
        customers(at("Halvoren.mdb"));
        return at("Halvoren.mdb/Halvoren.mdb");
    }
    if (kind == u"link loop") {
        QFile::link(at("b Halvoren.mdb"), at("a Halvoren.mdb"));
        QFile::link(at("a Halvoren.mdb"), at("b Halvoren.mdb"));
        return at("a Halvoren.mdb");
    }
    if (kind == u"dangling link") {
        QFile::link(at("gone.mdb"), at("Halvoren.mdb"));
        return at("Halvoren.mdb");
    }
    if (kind == u"named pipe") { // opening it for reading would wait for a writer forever
        ::mkfifo(QFile::encodeName(at("Halvoren.mdb")).constData(), 0644);
        return at("Halvoren.mdb");
    }
    if (kind == u"device") {
        return QStringLiteral("/dev/zero");
    }
    if (kind == u"missing") { // chosen, then gone before the open
        customers(at("Halvoren.mdb"));
        QFile::remove(at("Halvoren.mdb"));
        return at("Halvoren.mdb");
    }
    if (kind == u"0-byte file") {
        TestSupport::writeFile(at("Halvoren.mdb"), QByteArray());
        return at("Halvoren.mdb");
    }
    if (kind == u"text file") {
        TestSupport::writeFile(at("Halvoren.mdb"), "Name,Contact\r\nAnn,Bob\r\n");
        return at("Halvoren.mdb");
    }
    if (kind == u"older format") {
        QByteArray head(2048, '\0');
        head.replace(4, 15, "Standard Jet DB");
        TestSupport::writeFile(at("Halvoren.mdb"), head);
        return at("Halvoren.mdb");
    }
    if (kind == u"header only") { // a database's first bytes and nothing else
        TestSupport::writeFile(at("Halvoren.mdb"),
                               QByteArray("SQLite format 3\0\x10\0\1\1\0@  ", 24) +
                                   QByteArray(76, '\0'));
        return at("Halvoren.mdb");
    }
    if (kind == u"wrong Customers columns") {
        TestSupport::execSql(at("Halvoren.mdb"),
                             QStringLiteral("CREATE TABLE Customers (Id BLOB, Total REAL);"
                                            "INSERT INTO Customers VALUES (x'00ff', 1.5);"));
        return at("Halvoren.mdb");
    }
    if (kind == u"write-ahead log mode") { // opening it makes files beside it for a while
        TestSupport::execSql(
            at("Halvoren.mdb"),
            QStringLiteral("PRAGMA journal_mode=WAL; CREATE TABLE Customers (a);"));
        return at("Halvoren.mdb");
    }
    if (kind == u"Customers a view") {
        TestSupport::execSql(at("Halvoren.mdb"),
                             QStringLiteral("CREATE TABLE t (a); CREATE VIEW Customers AS "
                                            "SELECT a FROM t;"));
        return at("Halvoren.mdb");
    }
    qFatal("unknown hostile input %s", qPrintable(kind));
}

// Everything in the folder that a user could lose: names, kinds, link targets, sizes, contents,
// permissions and write times. The error log is left out: reporting is its job.
QStringList snapshot(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.fileName() == u"Halvoren.err") {
            continue;
        }
        QString entry = QDir(root).relativeFilePath(info.filePath()) + QLatin1Char(' ') +
                        QString::number(info.permissions().toInt(), 16);
        if (info.isSymLink()) {
            entry += QStringLiteral(" -> ") + info.symLinkTarget();
        } else if (info.isFile()) {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            entry +=
                QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ') +
                QString::fromLatin1(
                    QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()) +
                QLatin1Char(' ') + QString::number(info.lastModified().toMSecsSinceEpoch());
        }
        entries << entry;
    }
    entries.sort();
    return entries;
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_box = std::make_unique<TestSupport::Sandbox>();
        m_oldCurrent = QDir::currentPath();
        QDir::setCurrent(m_box->path());
    }
    void cleanup()
    {
        for (const QByteArray& raw : std::exchange(rawNames(), {})) {
            ::unlink(raw.constData());
        }
        QDir::setCurrent(m_oldCurrent);
        m_box.reset();
    }

    void sweep_data();
    void sweep();
    void strings_data();
    void strings();

private:
    std::unique_ptr<TestSupport::Sandbox> m_box;
    QString m_oldCurrent;
};

void TestBadInput::sweep_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Number>("number");
    QTest::addColumn<QString>("text"); // what the text must contain; empty: no text at all

    const auto row = [](const char* entry, const char* input, bool accepted, Number number,
                        const char* text) {
        QTest::addRow("%s: %s", entry, input)
            << QString::fromLatin1(entry) << QString::fromLatin1(input) << accepted << number
            << QString::fromUtf8(text);
    };
    const auto open = [&row](const char* input, Number number, const char* text) {
        row("OpenDatabase", input, number == 0, number, text);
        row("OpenDatabase exclusive", input, number == 0, number, text);
    };
    const char* notFound = "cannot be found.";

    open("name too long", N::CouldNotOpenFile, "cannot be opened: File name too long.");
    row("bFileExists", "name too long", false, 0, "");
    row("bValidDbase", "name too long", false, 0, notFound);
    open("path too long", N::CouldNotOpenFile, "cannot be opened: File name too long.");
    row("bFileExists", "path too long", false, 0, "");
    row("bValidDbase", "path too long", false, 0, notFound);
    open("long name, real database", 0, "");
    row("bValidDbase", "long name, real database", true, 0, "");

    open("newline in name", 0, "");
    row("bValidDbase", "newline in name", true, 0, "");
    open("quotes in name", 0, "");
    row("bValidDbase", "quotes in name", true, 0, "");
    open("leading dash, relative", 0, "");
    row("bValidDbase", "leading dash, relative", true, 0, "");
    open("options as name", N::CouldNotFindFile, "Could not find file '--help Halvoren.mdb'.");
    row("bValidDbase", "options as name", false, 0, notFound);

    open("NUL in name", N::CouldNotFindFile, "Could not find file");
    row("bFileExists", "NUL in name", false, 0, "");
    row("bValidDbase", "NUL in name", false, 0, notFound);
    open("not UTF-8 name", N::CouldNotFindFile, "Could not find file");
    row("bValidDbase", "not UTF-8 name", false, 0, notFound);

    open("folder", N::UnrecognizedFormat, "is a folder, not a database file.");
    row("bFileExists", "folder", false, 0, "");
    row("bValidDbase", "folder", false, 0, notFound);
    open("file as folder", N::CouldNotFindFile, "Could not find file");
    row("bFileExists", "file as folder", false, 0, "");
    open("link loop", N::CouldNotOpenFile, "its links form a loop.");
    row("bFileExists", "link loop", false, 0, "");
    row("bValidDbase", "link loop", false, 0, notFound);
    open("dangling link", N::CouldNotFindFile, "Could not find file");
    row("bFileExists", "dangling link", false, 0, "");
    open("named pipe", N::UnrecognizedFormat, "is not a database.");
    row("bFileExists", "named pipe", false, 0, "");
    row("bValidDbase", "named pipe", false, 0, notFound);
    open("device", N::UnrecognizedFormat, "'/dev/zero' is not a database.");
    row("bFileExists", "device", false, 0, "");
    row("bValidDbase", "device", false, 0,
        "For the purpose of this demo you can only open the mdb provided with it");
    open("missing", N::CouldNotFindFile, "Could not find file");
    row("bValidDbase", "missing", false, 0, notFound);

    open("0-byte file", N::UnrecognizedFormat, "is an empty file, not a database.");
    row("bFileExists", "0-byte file", true, 0, "");
    row("bValidDbase", "0-byte file", true, 0, "");
    open("text file", N::UnrecognizedFormat, "is not a database.");
    // Only a header of the older format: its reader finds nothing readable behind it.
    open("older format", N::DatabaseDamaged, "could not be read");
    open("header only", N::DatabaseDamaged, "is damaged.");
    // The database itself is sound; what its "Customers" holds is the business of whoever reads
    // the table.
    open("wrong Customers columns", 0, "");
    open("Customers a view", 0, "");
    open("write-ahead log mode", 0, "");
}

void TestBadInput::sweep()
{
    QFETCH(QString, entry);
    QFETCH(QString, input);
    QFETCH(bool, accepted);
    QFETCH(Number, number);
    QFETCH(QString, text);

    const QString name = makeInput(input, *m_box);
    const QStringList before = snapshot(m_box->path());
    Platform::ScriptedServices ui;

    const Outcome outcome = entryPoints().at(entry)(name, ui);

    QCOMPARE(outcome.accepted, accepted);
    QCOMPARE(outcome.number, number);
    if (text.isEmpty()) {
        QVERIFY2(outcome.text.isEmpty(), qPrintable(outcome.text));
    } else {
        QVERIFY2(outcome.text.contains(text), qPrintable(outcome.text));
    }
    QCOMPARE(snapshot(m_box->path()), before);
}

void TestBadInput::strings_data()
{
    QTest::addColumn<QString>("text");

    QString surrogates;
    surrogates += QChar(0xD800); // a high half with no low half
    surrogates += QStringLiteral("abc");
    surrogates += QChar(0xDC00); // a low half alone
    QTest::newRow("a million characters") << QString(1'000'000, QLatin1Char('a'));
    QTest::newRow("a hundred thousand commas") << QString(100'000, QLatin1Char(','));
    QTest::newRow("lone surrogate halves") << surrogates + QLatin1Char(',') + surrogates;
    QTest::newRow("NULs between items")
        << QStringLiteral("a,") + QChar(0) + QStringLiteral(",b") + QChar(0);
    QTest::newRow("control characters") << QStringLiteral("\t,\r\n,\x1b[2J,\x7f");
    QTest::newRow("blanks only") << QString(4096, QLatin1Char(' '));
}

// The string routines have no failure to report for any text: each finishes, shows nothing and
// gives what it promises.
void TestBadInput::strings()
{
    QFETCH(QString, text);
    Platform::ScriptedServices ui;

    const QString trimmed = VelStrng::sNullTrim(text);
    QVERIFY(!trimmed.contains(QChar(0)));
    QVERIFY(!trimmed.startsWith(QLatin1Char(' ')) && !trimmed.endsWith(QLatin1Char(' ')));

    VelStrng::StringArray items;
    VelStrng::StringToArray(text, items);
    QString joined;
    VelStrng::ArrayToString(items, joined);
    QCOMPARE(joined, text.split(QLatin1Char(','), Qt::SkipEmptyParts).join(QLatin1Char(',')));

    QString replaced = text;
    VelStrng::SearchReplace(replaced, QStringLiteral("A"), QStringLiteral("aa"));
    QCOMPARE(replaced.size(), text.size() + text.count(QLatin1Char('a'), Qt::CaseInsensitive));

    QCOMPARE(ui.messages(), QStringList());
}

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
