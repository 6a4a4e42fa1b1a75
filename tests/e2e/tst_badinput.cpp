// Hostile input at every entry point that takes a file name or text from outside: each one gets a
// clear message (or a plain answer) and nothing on disk changes.
//
// To sweep a new entry point: add it to entryPoints() (how to call it and read its outcome), then
// add its rows in sweep_data(), one per hostile input that matters to it. To add a hostile input:
// add it to makeInput() and give it rows.
#include "ScriptedServices.h"
#include "TestFrame.h"
#include "TestSupport.h"
#include "base/Error.h"
#include "base/RegularFile.h"
#include "base/VelFile.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SettingsProfile.h"
#include "core/Validation.h"
#include "core/VelStrng.h"
#include "dbfiles/VelDbase.h"
#include "engine/files/Engine.h"
#include "listsearch/fDbEdit.h"
#include "platform/Services.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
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

// A command of the File menu on the chosen file. Compact's question before it starts is answered
// Cancel: reaching it counts as accepting the file, and nothing is changed.
EntryPoint fileCommand(void (*command)(Platform::CommonDialog&), const char* done)
{
    return [command, done](const QString& input, Platform::ScriptedServices& ui) {
        TestFrame frame;
        ui.queueFile(input);
        ui.queueAnswer(Platform::Answer::Cancel);
        command(frame.dialog());
        if (!TestSupport::waitForJobs()) {
            return Outcome{false, 0, QStringLiteral("the command did not end")};
        }
        const QString shown = shownMessages(ui);
        return Outcome{shown.startsWith(QLatin1String(done)), 0, shown};
    };
}

// The list-search window opened on the current database.
Outcome listSearch(const QString& input, Platform::ScriptedServices& ui)
{
    TestFrame frame;
    Globals::gsDbase = input;
    fDbEdit window;
    const bool opened = window.Form_Load();
    return Outcome{opened, 0, shownMessages(ui)};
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
        {QStringLiteral("Compact"), fileCommand(&VelDbase::CompactDbase, "Your existing ")},
        {QStringLiteral("Repair"),
         fileCommand(&VelDbase::RepairDbase, "Repair completed successfully.")},
        {QStringLiteral("list-search window"), &listSearch},
    };
    return entries;
}

// Files made under names that QString cannot hold; only their bytes can remove them again.
QList<QByteArray>& rawNames()
{
    static QList<QByteArray> names;
    return names;
}

// Bytes of a literal, NUL characters included.
template <qsizetype N> QByteArray raw(const char (&text)[N])
{
    return QByteArray(text, N - 1);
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
    if (kind == u"Customers missing") {
        TestSupport::execSql(at("Halvoren.mdb"), QStringLiteral("CREATE TABLE Clients (a);"));
        return at("Halvoren.mdb");
    }
    if (kind == u"Customers empty") {
        customers(at("Halvoren.mdb"));
        return at("Halvoren.mdb");
    }
    if (kind == u"Customers of other types") { // the right names, values of every other kind
        TestSupport::execSql(
            at("Halvoren.mdb"),
            QStringLiteral("CREATE TABLE Customers (\"Customer Id\" TEXT, \"Customer Name\" BLOB,"
                           " \"Contact details\" REAL, Addr1, Addr2, Addr3, Addr4, Telephone "
                           "INTEGER, Fax NUMERIC);"
                           "INSERT INTO Customers VALUES ('abc', x'00ff41', 1.5, NULL, 7, -0.0, "
                           "'', 'not a number', x'');"));
        return at("Halvoren.mdb");
    }
    if (kind == u"Customers a view of the right columns") {
        customers(at("base.mdb"));
        TestSupport::execSql(at("base.mdb"), QStringLiteral("ALTER TABLE Customers RENAME TO t;"
                                                            "CREATE VIEW Customers AS SELECT * "
                                                            "FROM t;"));
        QFile::rename(at("base.mdb"), at("Halvoren.mdb"));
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
    void settingsFile_data();
    void settingsFile();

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
    open("device", N::UnrecognizedFormat, "'/dev/zero' is not an ordinary file");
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

    // Compact and Repair: a file they cannot work on gets one message and stays as it is; a
    // sound one reaches Compact's question (answered Cancel) or is found healthy by Repair.
    for (const char* command : {"Compact", "Repair"}) {
        const bool compact = command == std::string_view("Compact");
        const auto file = [&row, command](const char* input, const char* text) {
            row(command, input, false, 0, text);
        };
        file("name too long", "File name too long.");
        file("options as name", "Could not find file '--help Halvoren.mdb'.");
        file("NUL in name", "Could not find file");
        file("not UTF-8 name", "Could not find file");
        file("folder", "is a folder, not a database file.");
        file("link loop", "cannot be opened: its links form a loop.");
        file("named pipe", "is not a database.");
        file("device", "Could not find file '/dev/zero.mdb'."); // the dialog's default extension
        file("missing", "Could not find file");
        file("0-byte file", "is an empty file, not a database.");
        file("text file", "is not a database.");
        file("header only", compact ? "is damaged." : "too badly damaged to be repaired");
        const char* sound = compact ? "will be copied to" : "Repair completed successfully.";
        for (const char* input :
             {"newline in name", "quotes in name", "leading dash, relative",
              "wrong Customers columns", "Customers a view", "write-ahead log mode"}) {
            row(command, input, true, 0, sound);
        }
    }

    // The list-search window checks "Customers" as it opens: what it cannot show gets a message
    // that names the problem, and the file stays as it is.
    const auto list = [&row](const char* input, bool accepted, const char* text) {
        row("list-search window", input, accepted, 0, text);
    };
    list("Customers missing", false, "has no table 'Customers'.");
    list("wrong Customers columns", false, "has no field 'Customer Id'.");
    const char* view = "is a view, not a table: its rows cannot be listed here.";
    list("Customers a view", false, view);
    list("Customers a view of the right columns", false, view);
    list("Customers empty", true, "");
    list("Customers of other types", true, "");
    list("0-byte file", false, "is an empty file, not a database.");
    list("text file", false, "is not a database.");
    list("header only", false, "is damaged.");
    list("folder", false, "is a folder, not a database file.");
    list("missing", false, "Could not find file");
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

// A hand-edited or hostile settings file: reading it shows nothing but what the stored default
// database deserves and changes nothing; writing the position and the default database keeps every
// other line, and what was written reads back.
void TestBadInput::settingsFile_data()
{
    QTest::addColumn<QByteArray>("contents"); // "<folder>" and "<loop>": not a file at all
    QTest::addColumn<QString>("message");     // what the one message must contain; empty: none

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("binary garbage") << raw("\xff\xfe\0[\x01]\n=\n\x80\x81=\xc0\n") << QString();
    QTest::newRow("NUL in values") << raw("[Position]\nLeft= 1\0 2\nTop=\0\n") << QString();
    QTest::newRow("lone CR line ends") << raw("[Position]\rLeft= 15\rTop= 30\r") << QString();
    QTest::newRow("byte order mark and CR LF")
        << raw("\xef\xbb\xbf[Position]\r\nLeft= 15\r\n[Mine]\r\nx=y\r\n") << QString();
    QTest::newRow("numbers out of range")
        << raw("[Position]\nLeft=1e999\nTop=-1e999\nWidth=nan\nHeight=0x10\n") << QString();
    QTest::newRow("duplicate sections and keys")
        << raw("[position]\nLeft=1\nLEFT=2\n[Position]\nTop=3\n[Database]\nDefault=\n"
               "[Database]\nDefault=/elsewhere.mdb\n")
        << QString();
    QTest::newRow("unclosed section, keys outside sections")
        << raw("Left=9\n[Position\nTop=3\n]\n[]\n=7\n; Left=1\n") << QString();
    QTest::newRow("a very long line") << QByteArray(4 << 20, 'a') + "\n[Position]\nLeft= 5\n"
                                      << QString();
    QTest::newRow("default a text file")
        << raw("[Database]\nDefault=<box>/notes Halvoren.mdb\n") << QString();
    QTest::newRow("default a folder") << raw("[Database]\nDefault=<box>/folder Halvoren.mdb\n")
                                      << QStringLiteral("cannot be found.");
    QTest::newRow("settings file a folder") << QByteArray("<folder>") << QString();
    QTest::newRow("settings file a link loop") << QByteArray("<loop>") << QString();
}

void TestBadInput::settingsFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    const QString ini = m_box->path(QStringLiteral("Halvoren.ini"));
    Globals::gsIniFile = ini;
    TestSupport::writeFile(m_box->path(QStringLiteral("notes Halvoren.mdb")), "Name,Contact\r\n");
    QDir(m_box->path()).mkdir(QStringLiteral("folder Halvoren.mdb"));
    contents.replace("<box>", QFile::encodeName(m_box->path()));
    if (contents == "<folder>") {
        QDir(m_box->path()).mkdir(QStringLiteral("Halvoren.ini"));
    } else if (contents == "<loop>") {
        QFile::link(m_box->path(QStringLiteral("other.ini")), ini);
        QFile::link(ini, m_box->path(QStringLiteral("other.ini")));
    } else {
        TestSupport::writeFile(ini, contents);
    }
    const QStringList before = snapshot(m_box->path());
    Platform::ScriptedServices ui;

    Globals::GetDefaultDb();
    Globals::readPosition();
    // Only a file of the expected name is taken; opening it is what finds it unreadable.
    const QString taken = QTest::currentDataTag() == std::string_view("default a text file")
                              ? m_box->path(QStringLiteral("notes Halvoren.mdb"))
                              : QString();
    QCOMPARE(Globals::gsDbase, taken);
    if (message.isEmpty()) {
        QVERIFY2(ui.messages().isEmpty(), qPrintable(shownMessages(ui)));
    } else {
        QCOMPARE(ui.messages().size(), 1);
        QVERIFY2(ui.messages().first().contains(message), qPrintable(shownMessages(ui)));
    }
    QCOMPARE(snapshot(m_box->path()), before);

    const Globals::WindowPosition position{15, 30, 9600, 7200};
    const QString database = m_box->path(QStringLiteral("Halvoren.mdb"));
    Globals::writePosition(position);
    Globals::WriteDefaultDb(database);
    if (!QFileInfo(ini).isFile()) {
        QCOMPARE(snapshot(m_box->path()), before); // nothing to write into: nothing written
        return;
    }
    const QByteArray after = TestSupport::readFile(ini);
    if (contents.size() > RegularFile::sizeLimit) {
        QCOMPARE(after, contents); // too large to be a settings file: taken as damaged, kept
        return;
    }
    const auto value = [&after](const char* section, const char* key) {
        return Globals::SettingsProfile::lookup(after, QString::fromLatin1(section),
                                                QString::fromLatin1(key))
            .value_or(QStringLiteral("<none>"));
    };
    QCOMPARE(value("Position", "Left"),
             Globals::SettingsProfile::formatNumber(position.left).trimmed());
    QCOMPARE(value("Position", "Height"),
             Globals::SettingsProfile::formatNumber(position.height).trimmed());
    QCOMPARE(value("Database", "Default"), database);
    // Every other line is still there, in its order.
    const QList<QByteArray> written = after.split('\n');
    qsizetype at = 0;
    for (const QByteArray& line : contents.split('\n')) {
        const QByteArray key = line.left(line.indexOf('=')).trimmed().toLower();
        if (line.contains('=') &&
            QByteArrayList{"left", "top", "width", "height", "default"}.contains(key)) {
            continue; // one of the lines written may have taken its place
        }
        while (at < written.size() && written.at(at) != line && written.at(at) != line + '\r') {
            ++at;
        }
        QVERIFY2(at < written.size(), line.left(80).constData());
        ++at;
    }
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
