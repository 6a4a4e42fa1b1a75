// The settings file: the profile format on bytes, the file reader and writer, and the settings
// the program keeps in it.
#include "CoreSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SettingsProfile.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>

#include <sys/stat.h>

using Globals::SettingsProfile::isStorable;
using Globals::SettingsProfile::lookup;
using Globals::SettingsProfile::withValue;

// Tests how settings are stored, from the text format up to the values the program keeps. The
// first tests call lookup(), withValue(), isStorable() and the number functions on plain bytes and
// strings, without a file. The next ones go through readString() and writeString() on files in a
// sandbox. The last ones use the settings themselves, the window position and the default
// database, through the global file name. Most cases are table rows, and several check a write by
// reading the value back.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Bytes of a literal, NUL characters included.
template <qsizetype N> QByteArray raw(const char (&text)[N])
{
    // The length is passed because a QByteArray made from a plain pointer would stop at the first
    // NUL. N counts the literal's closing NUL, hence the minus 1.
    return QByteArray(text, N - 1);
}
} // namespace

// There is no shared set-up: each test that touches files creates its own Sandbox, so no test sees
// the settings of another.
class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void lookupValue_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // "<none>" when missing
        const QString none = QStringLiteral("<none>");
        QTest::newRow("plain") << QByteArray("[Position]\nLeft= 1680\n") << "Position"
                               << "Left"
                               << "1680";
        // Section and key are both found whatever their case, although the file spells them
        // differently from the caller.
        QTest::newRow("names ignore case") << QByteArray("[pOSITION]\nlEFT=5\n") << "Position"
                                           << "Left"
                                           << "5";
        // Blanks and tabs are dropped at the start of a line, inside the brackets, and around key
        // and value.
        QTest::newRow("blanks and tabs around")
            << QByteArray("  [ Position ]  \n \tLeft \t=\t 7 \t\n") << "Position"
            << "Left"
            << "7";
        QTest::newRow("CR LF") << QByteArray("[Position]\r\nLeft=8\r\nTop=9\r\n") << "Position"
                               << "Top"
                               << "9";
        QTest::newRow("no line end at the end") << QByteArray("[Position]\nLeft=8") << "Position"
                                                << "Left"
                                                << "8";
        // A key with nothing after the equals sign is present with an empty value, which is not
        // the same as a key that is absent.
        QTest::newRow("empty value") << QByteArray("[Position]\nLeft=\n") << "Position"
                                     << "Left"
                                     << "";
        QTest::newRow("missing key") << QByteArray("[Position]\nTop=1\n") << "Position"
                                     << "Left" << none;
        // The key exists, but under [Database]; the search must not run across section borders.
        QTest::newRow("key of another section")
            << QByteArray("[Database]\nLeft=1\n[Position]\nTop=2\n") << "Position"
            << "Left" << none;
        // Keys that stand before any section header belong to no section and are not found.
        QTest::newRow("no sections") << QByteArray("Left=1\nTop=2\n") << "Position"
                                     << "Left" << none;
        QTest::newRow("first duplicate key counts")
            << QByteArray("[Position]\nLeft=1\nLeft=2\n") << "Position"
            << "Left"
            << "1";
        // A second [Position] does not continue the first. The search ends with the first one, so
        // the Left below it is not seen.
        QTest::newRow("first duplicate section counts")
            << QByteArray("[Position]\nTop=1\n[Position]\nLeft=2\n") << "Position"
            << "Left" << none;
        // Only the first equals sign separates key and value; the second one, in "c=d.mdb", is
        // part of the value.
        QTest::newRow("value keeps inner blanks and equals signs")
            << QByteArray("[Database]\nDefault= /a b/c=d.mdb \n") << "Database"
            << "Default"
            << "/a b/c=d.mdb";
        QTest::newRow("comment line") << QByteArray("[Position]\n;Left=1\n") << "Position"
                                      << "Left" << none;
        // The mark must be skipped, or the first line would not begin with "[" and its section
        // would be missed.
        QTest::newRow("byte order mark")
            << QByteArray("\xEF\xBB\xBF[Position]\nLeft=3\n") << "Position"
            << "Left"
            << "3";
        QTest::newRow("UTF-8 value")
            << QByteArray("[Database]\nDefault=/home/j\xC3\xB6rg/HALVOREN.MDB\n") << "Database"
            << "Default" << QString::fromUtf8("/home/j\xC3\xB6rg/HALVOREN.MDB");
        // The NUL in the middle of the data needs raw(). Lines that make no sense are passed over,
        // and the key after them is still found.
        QTest::newRow("binary garbage around")
            << raw("\x01\x02\xFF\xFE\n[Position]\n\x00\x80\x81=\xFF\nLeft=4\n") << "Position"
            << "Left"
            << "4";
        // A single line of 200000 characters without an equals sign must neither be cut into
        // several lines nor end the search.
        QTest::newRow("very long line before")
            << QByteArray("[Position]\n") + QByteArray(200000, 'x') + "\nLeft=6\n"
            << "Position"
            << "Left"
            << "6";
        // Without the closing bracket, the rest of the line is taken as the section's name.
        QTest::newRow("unclosed section name") << QByteArray("[Position\nLeft=2\n") << "Position"
                                               << "Left"
                                               << "2";
    }

    void lookupValue()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(lookup(file, section, key).value_or(QStringLiteral("<none>")), expected);
    }

    void writeValue_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("expected");
        // The leading blank of the value is written as given. Nothing is put between the equals
        // sign and the value, so " 0" becomes "Left= 0".
        QTest::newRow("new file") << QByteArray() << "Position"
                                  << "Left"
                                  << " 0" << QByteArray("[Position]\nLeft= 0\n");
        // The key's line is written anew with the caller's spelling, "Left" for "left", while the
        // comment, the other key and the other section stay byte for byte.
        QTest::newRow("replace keeps the rest")
            << QByteArray("; mine\n[Position]\nleft=1\nTop=2\n[Other]\nx=y\n") << "Position"
            << "Left"
            << "-120" << QByteArray("; mine\n[Position]\nLeft=-120\nTop=2\n[Other]\nx=y\n");
        // The new key goes after the last filled line of its section, so the blank line that sets
        // off the next section stays where it was.
        QTest::newRow("new key ends its section")
            << QByteArray("[Position]\nLeft=1\n\n[Database]\nDefault=a\n") << "Position"
            << "Top"
            << " 5" << QByteArray("[Position]\nLeft=1\nTop= 5\n\n[Database]\nDefault=a\n");
        // The line end follows the file: with CR LF present, the added lines get CR LF too.
        QTest::newRow("new section at the end, CR LF kept")
            << QByteArray("[Position]\r\nLeft=1\r\n") << "Database"
            << "Default"
            << "/X.MDB" << QByteArray("[Position]\r\nLeft=1\r\n[Database]\r\nDefault=/X.MDB\r\n");
        // The old last line gets the line end it lacked, and the new last line goes without one,
        // as the file did before.
        QTest::newRow("last line without line end")
            << QByteArray("[Position]\nLeft=1") << "Position"
            << "Top"
            << "2" << QByteArray("[Position]\nLeft=1\nTop=2");
        // The header has to start on its own line, so "junk" is ended first. Here the new text
        // does end with a line end.
        QTest::newRow("section after text without line end")
            << QByteArray("junk") << "Position"
            << "Top"
            << "2" << QByteArray("junk\n[Position]\nTop=2\n");
        // The first of two equal keys is the one lookup() reads, so it is the one to change; the
        // second stays as it was.
        QTest::newRow("first of duplicate keys changes")
            << QByteArray("[Position]\nLeft=1\nLeft=2\n") << "Position"
            << "Left"
            << "3" << QByteArray("[Position]\nLeft=3\nLeft=2\n");
        // A lone CR already ends the last line for reading; its line end is finished, not doubled.
        QTest::newRow("last line ends in a lone CR")
            << QByteArray("[Position]\r\nLeft=4\r") << "Position"
            << "Top"
            << "2" << QByteArray("[Position]\r\nLeft=4\r\nTop=2");
        // The header needs a finished line before it: the lone CR becomes CR LF by adding just the
        // LF.
        QTest::newRow("new section after a lone CR")
            << QByteArray("[Position]\r\nLeft=4\r") << "Database"
            << "Default"
            << "/X.MDB" << QByteArray("[Position]\r\nLeft=4\r\n[Database]\r\nDefault=/X.MDB\r\n");
        // Bytes that are not valid UTF-8, and the NUL, must come through a write unchanged, so the
        // file cannot simply be decoded and encoded again.
        QTest::newRow("garbage bytes survive")
            << raw("\xFF\xFE\x00garbage\n[Position]\nLeft=1\n") << "Position"
            << "Left"
            << "2" << raw("\xFF\xFE\x00garbage\n[Position]\nLeft=2\n");
    }

    void writeValue()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, expected);
        const QByteArray written = withValue(file, section, key, value);
        QCOMPARE(written, expected);
        // lookup() strips the blanks around a value, so " 0" is written but "0" is read back.
        QCOMPARE(lookup(written, section, key), std::optional<QString>(value.trimmed()));
        // Every value that was there reads back as before.
        if (section == QLatin1String("Database")) {
            // In the rows that add [Database], the file already has a Left under [Position]; it
            // must read the same before and after the write.
            QCOMPARE(lookup(written, u"Position", u"Left"), lookup(file, u"Position", u"Left"));
        }
    }

    void storable_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("storable");
        QTest::newRow("plain") << "Left"
                               << " 1680" << true;
        // Both characters are harmless in a value, since only the first equals sign separates and
        // a semicolon matters only at the start of a line.
        QTest::newRow("value with = and ;") << "Left"
                                            << "a=b;c" << true;
        // The text after the break would become a line of its own, and could pass for another key
        // or a section.
        QTest::newRow("line break in value") << "Left"
                                             << "a\nb" << false;
        QTest::newRow("CR in key") << "Le\rft"
                                   << "1" << false;
        // Written out, the line "a=b=1" would read back as key "a" with the value "b=1".
        QTest::newRow("= in key") << "a=b"
                                  << "1" << false;
        // Leading blanks are ignored when reading, so this key would still look like the start of
        // a section header.
        QTest::newRow("key opens a section") << " [Left"
                                             << "1" << false;
        QTest::newRow("key reads as a comment") << ";Left"
                                                << "1" << false;
        QTest::newRow("comment after blanks") << "\t ;Left"
                                              << "1" << false;
        // A mark at the start of the text can be taken for the file's byte order mark and dropped,
        // so a key may not begin with it.
        QTest::newRow("key starts with a byte order mark") << QString(QChar(0xFEFF)) + "Left"
                                                           << "1" << false;
        // A semicolon makes a comment only as the first character of a line that is not blank, so
        // inside a key it is allowed.
        QTest::newRow("; inside a key") << "Le;ft"
                                        << "1" << true;
    }

    void storable()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, storable);
        QCOMPARE(isStorable(key, value), storable);
        if (storable) {
            // A pair that is called storable must also prove it: it is written into an empty file
            // and read back. For refused pairs nothing is written.
            QCOMPARE(lookup(withValue(QByteArray(), QStringLiteral("S"), key, value), u"S",
                            key.trimmed()),
                     std::optional<QString>(value.trimmed()));
        }
    }

    void parseNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("positive with blank") << " 1680" << 1680.0;
        QTest::newRow("negative") << "-120" << -120.0;
        // Reading stops at the first character that cannot belong to a number, and what came
        // before it counts.
        QTest::newRow("trailing letters") << "1200abc" << 1200.0;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        // Blanks are skipped even between digits, so four separate digits give 1200.
        QTest::newRow("blanks inside") << " 1 2 0 0" << 1200.0;
        QTest::newRow("fraction") << "12.75" << 12.75;
        // Only a point starts the decimals, whatever the locale; the comma ends the number at 12.
        QTest::newRow("comma ends it") << "12,75" << 12.0;
        QTest::newRow("exponent") << "1.5E3" << 1500.0;
        // An "e" with no digits after it is not an exponent, so the number ends before it.
        QTest::newRow("exponent without digits") << "15e" << 15.0;
        QTest::newRow("plus sign") << "+7" << 7.0;
        // A sign with no digit after it gives zero, like text that holds no number at all.
        QTest::newRow("lone sign") << "-" << 0.0;
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("tab") << "\t42" << 42.0;
    }

    void parseNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(Globals::SettingsProfile::parseNumber(text), expected);
    }

    void parseNumberOutOfRange()
    {
        // Too large for a double gives infinity, and too small, in the next line, gives zero.
        // Neither is an error for the caller.
        QVERIFY(std::isinf(Globals::SettingsProfile::parseNumber(QStringLiteral("1e999"))));
        QCOMPARE(Globals::SettingsProfile::parseNumber(QStringLiteral("1e-999")), 0.0);
        // Too small without an exponent, or despite a large one: still zero, not infinite.
        QCOMPARE(Globals::SettingsProfile::parseNumber(
                     QStringLiteral("0.") + QString(400, QLatin1Char('0')) + QLatin1Char('1')),
                 0.0);
        // The digits stand for 1e-401 and the exponent raises that to 1e-351, still below the
        // smallest double. Judging by the sign of the exponent alone would give infinity.
        QCOMPARE(Globals::SettingsProfile::parseNumber(QStringLiteral("0.") +
                                                       QString(400, QLatin1Char('0')) +
                                                       QStringLiteral("1e50")),
                 0.0);
        // The digits 0.001 lower the exponent only to 996, which is still far too large. isinf()
        // accepts either sign.
        QVERIFY(std::isinf(Globals::SettingsProfile::parseNumber(QStringLiteral("-0.001e999"))));
        // 400 digits go past the largest double, about 1.8e308, without any exponent.
        QVERIFY(std::isinf(Globals::SettingsProfile::parseNumber(QString(400, QLatin1Char('9')))));
    }

    void formatNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        // A number that is not negative gets a blank where the minus sign would stand; the files
        // written by the position test contain the same blank.
        QTest::newRow("positive") << 1680.0 << " 1680";
        QTest::newRow("zero") << 0.0 << " 0";
        QTest::newRow("negative") << -120.0 << "-120";
        QTest::newRow("fraction") << 12.5 << " 12.5";
        QTest::newRow("no grouping") << 1234567.0 << " 1234567";
    }

    void formatNumber()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(Globals::SettingsProfile::formatNumber(value), expected);
        // The written form must also read back as the same number, which includes skipping that
        // leading blank.
        QCOMPARE(Globals::SettingsProfile::parseNumber(expected), value);
    }

    void readCutsToBuffer()
    {
        TestSupport::Sandbox sandbox;
        const QString file = sandbox.path(QStringLiteral("x.ini"));
        const QString longValue = QString(100, QLatin1Char('a'));
        QVERIFY(Globals::SettingsProfile::writeString(file, QStringLiteral("S"),
                                                      QStringLiteral("K"), longValue));
        // The last argument is a buffer size, one place of which goes to the end mark: 80 leaves
        // room for 79 characters. The file itself holds all 100, so the cut happens on reading.
        QCOMPARE(Globals::SettingsProfile::readString(file, QStringLiteral("S"),
                                                      QStringLiteral("K"), QString(), 80),
                 longValue.left(79));
        // Without a file the caller's default comes back.
        QCOMPARE(Globals::SettingsProfile::readString(sandbox.path(QStringLiteral("missing.ini")),
                                                      QStringLiteral("S"), QStringLiteral("K"),
                                                      QStringLiteral("dflt"), 80),
                 QStringLiteral("dflt"));
    }

    void writeIsSafe()
    {
        TestSupport::Sandbox sandbox;
        const QString file = sandbox.path(QStringLiteral("x.ini"));
        const QByteArray original("[S]\nK=old\n; keep me\n");
        TestSupport::writeFile(file, original);

        // A value that would break the file into other lines is refused.
        QVERIFY(!Globals::SettingsProfile::writeString(file, QStringLiteral("S"),
                                                       QStringLiteral("K"),
                                                       QStringLiteral("a\n[Position]\nLeft=9")));
        // The comparison covers every byte, as a refused write must not even tidy up the file.
        QCOMPARE(TestSupport::readFile(file), original);

        QVERIFY(Globals::SettingsProfile::writeString(file, QStringLiteral("S"),
                                                      QStringLiteral("K"), QStringLiteral("new")));
        QCOMPARE(TestSupport::readFile(file), QByteArray("[S]\nK=new\n; keep me\n"));
        // Nothing is left behind beside it.
        QCOMPARE(QDir(sandbox.path()).entryList(QDir::Files), QStringList{"x.ini"});

        // A write-protected file keeps its old values.
        QFile::setPermissions(file, QFile::ReadOwner);
        // With rights that override permissions the write below would succeed, so the remaining
        // checks would have no meaning.
        if (QFileInfo(file).isWritable()) {
            QSKIP("running with rights that ignore file permissions");
        }
        QVERIFY(!Globals::SettingsProfile::writeString(
            file, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("newer")));
        // The return value alone is not enough: the file must also hold the earlier text in full,
        // neither emptied nor half written.
        QCOMPARE(TestSupport::readFile(file), QByteArray("[S]\nK=new\n; keep me\n"));
    }

    void oddSettingsFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a pipe") << "fifo";
        QTest::newRow("a link to an endless device") << "zero";
        QTest::newRow("a huge file") << "huge";
        QTest::newRow("a folder") << "folder";
    }

    // Whatever stands under the settings file's name, the program neither waits nor reads
    // without end: it takes the defaults, replaces nothing and notes it once in the error log.
    void oddSettingsFile()
    {
        QFETCH(QString, kind);
        TestSupport::Sandbox sandbox;
        Platform::ScriptedServices services;
        const QString& ini = Globals::gsIniFile;
        if (kind == QLatin1String("fifo")) {
            // Nobody writes to this pipe, so an ordinary open for reading would wait for ever.
            QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), ini));
        } else if (kind == QLatin1String("huge")) {
            // Settings a reader would find, followed by far more than a settings file holds.
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Position]\nLeft= 1680\n");
            // The file grows to 64 MiB behind two valid lines. A reader that took only the
            // beginning would find 1680, and the check for a left edge of 0 would fail.
            QVERIFY(file.resize(64 * 1024 * 1024));
        } else {
            QVERIFY(QDir().mkpath(ini));
        }
        const QFileInfo before(ini);

        // These four calls both read and write the settings, and each meets the odd file. That is
        // why the count of log entries below is telling.
        const Globals::WindowPosition position = Globals::readPosition();
        Globals::writePosition({15, 15, 9000, 6000});
        Globals::WriteDefaultDb(QStringLiteral("/DATA/HALVOREN.MDB"));
        Globals::GetDefaultDb();

        QCOMPARE(position.left, 0.0);
        // The size must come from the defaults as well, not just the left edge, which would be 0
        // for unreadable text too.
        QCOMPARE(position.width, Globals::defaultPosition().width);
        QCOMPARE(Globals::gsDbase, QString());
        // The user is not bothered with a box; the note goes to the log only.
        QVERIFY(services.messages().isEmpty());
        const QFileInfo after(ini);
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.isFile(), before.isFile());
        QCOMPARE(after.size(), before.size());
        // Hidden and system entries are listed too, since a pipe counts as a system entry and a
        // leftover temporary file might be hidden. Only the log may have been added.
        QCOMPARE(
            QDir(sandbox.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            (QStringList{"Halvoren.err", "Halvoren.ini"}));
        const QString log = QString::fromUtf8(TestSupport::readFile(Globals::gsErrorLog));
        // One entry for four calls: the trouble is noted the first time and not repeated.
        QCOMPARE(log.count(QStringLiteral("The settings file")), 1);
        QVERIFY2(log.contains(QStringLiteral("the defaults are used")), qPrintable(log));
    }

    void defaultDatabase_data()
    {
        QTest::addColumn<QByteArray>("stored"); // written as the Default value
        QTest::addColumn<QString>("expectedDbase");
        QTest::addColumn<int>("messages");
        // A marker for the test itself: no settings file is written for this row.
        QTest::newRow("no file") << QByteArray("<no file>") << QString() << 0;
        // Blanks are stripped, which leaves an empty value. It counts as no default at all, so no
        // message appears.
        QTest::newRow("only blanks") << QByteArray("    ") << QString() << 0;
        // A stored name whose file does not exist is reported with one message, and no database is
        // set.
        QTest::newRow("missing database") << QByteArray("/gone/HALVOREN.MDB") << QString() << 1;
        QTest::newRow("not the demo database") << QByteArray("/tmp/other.mdb") << QString() << 1;
        QTest::newRow("valid, case kept")
            << QByteArray("<sandbox>/Halvoren.mdb") << "<sandbox>/Halvoren.mdb" << 0;
        // The value ends at the NUL; what follows is not part of the path, so the file is found.
        QTest::newRow("NUL ends the value")
            << raw("<sandbox>/Halvoren.mdb\0junk") << "<sandbox>/Halvoren.mdb" << 0;
        QTest::newRow("in double quotes")
            << QByteArray("\"<sandbox>/Halvoren.mdb\"") << "<sandbox>/Halvoren.mdb" << 0;
        QTest::newRow("in single quotes")
            << QByteArray("'<sandbox>/Halvoren.mdb'") << "<sandbox>/Halvoren.mdb" << 0;
        // Blanks are removed once more after the quotes, otherwise the path would begin with a
        // blank and not be found.
        QTest::newRow("blanks inside the quotes")
            << QByteArray("\" <sandbox>/Halvoren.mdb \"") << "<sandbox>/Halvoren.mdb" << 0;
        // A single quote mark is not removed, so it stays part of the name. No such file exists,
        // which gives one message.
        QTest::newRow("a quote at one end only")
            << QByteArray("\"<sandbox>/Halvoren.mdb") << QString() << 1;
    }

    void defaultDatabase()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, expectedDbase);
        QFETCH(int, messages);
        TestSupport::Sandbox sandbox;
        Platform::ScriptedServices services;
        // The file only has to exist under the right name; its content is a single letter.
        TestSupport::writeFile(sandbox.path(QStringLiteral("Halvoren.mdb")), "x");
        // The sandbox path is known only now, so the rows carry a placeholder. It is replaced as
        // UTF-8, the encoding in which values are read.
        stored.replace("<sandbox>", sandbox.path().toUtf8());
        expectedDbase.replace(QStringLiteral("<sandbox>"), sandbox.path());
        if (stored != "<no file>") {
            TestSupport::writeFile(Globals::gsIniFile, "[Database]\nDefault=" + stored + "\n");
        }
        // The old value must not survive: in the rows without a valid database the result has to
        // be empty, not "stale".
        Globals::gsDbase = QStringLiteral("stale");
        Globals::GetDefaultDb();
        QCOMPARE(Globals::gsDbase, expectedDbase);
        QCOMPARE(services.messages().size(), messages);
    }

    void longDefaultIsReadInFull()
    {
        // A database some folders deep; the other keys keep their 79 characters.
        TestSupport::Sandbox sandbox;
        Platform::ScriptedServices services;
        // The folder name of 120 characters alone is beyond the 79 that an 80-character buffer
        // would return, so a path cut there would not name the database.
        const QString folder = sandbox.path(QStringLiteral("a-folder-with-a-long-name/") +
                                            QString(120, QLatin1Char('d')));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/HALVOREN.MDB");
        TestSupport::writeFile(path, "x");
        // The path is written and read back by the program's own functions, so the test covers
        // both directions for a long value.
        Globals::WriteDefaultDb(path);
        Globals::GetDefaultDb();
        QCOMPARE(Globals::gsDbase, path);
        QCOMPARE(services.messages(), QStringList());
    }

    void quotedValue_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("double quotes") << QByteArray("\"a b\"") << "a b";
        QTest::newRow("single quotes") << QByteArray("'a b'") << "a b";
        // Quotes are removed once, from the outside; the inner pair remains part of the value.
        QTest::newRow("only one pair goes") << QByteArray("\"\"a\"\"") << "\"a\"";
        QTest::newRow("empty quotes") << QByteArray("\"\"") << "";
        // One character cannot be both the opening and the closing quote, so it stays. Cutting
        // both ends off here would ask for a negative length.
        QTest::newRow("one quote alone") << QByteArray("\"") << "\"";
        QTest::newRow("quotes that do not match") << QByteArray("\"a'") << "\"a'";
        // The first character is not a quote, so nothing is removed, although the value contains a
        // matching pair.
        QTest::newRow("quotes inside") << QByteArray("a \"b\" c") << "a \"b\" c";
    }

    void quotedValue()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, expected);
        TestSupport::Sandbox sandbox;
        const QString file = sandbox.path(QStringLiteral("x.ini"));
        TestSupport::writeFile(file, "[S]\nK=" + stored + "\n");
        QCOMPARE(Globals::SettingsProfile::readString(file, QStringLiteral("S"),
                                                      QStringLiteral("K"), QString(), 80),
                 expected);
    }

    void writeDefaultKeepsTheRest()
    {
        TestSupport::Sandbox sandbox;
        TestSupport::writeFile(Globals::gsIniFile, "[Position]\r\nLeft= 15\r\n[Mine]\r\na=b\r\n");
        Globals::WriteDefaultDb(QStringLiteral("/DATA/HALVOREN.MDB"));
        // The new section goes at the end with the file's CR LF, and the user's own [Mine] section
        // stays in its place.
        QCOMPARE(TestSupport::readFile(Globals::gsIniFile),
                 QByteArray("[Position]\r\nLeft= 15\r\n[Mine]\r\na=b\r\n[Database]\r\n"
                            "Default=/DATA/HALVOREN.MDB\r\n"));
    }

    void positionRoundTrip()
    {
        TestSupport::Sandbox sandbox;
        // No settings file exists yet, so this reads the defaults that the next four checks
        // compare.
        const Globals::WindowPosition defaults = Globals::readPosition();
        QCOMPARE(defaults.left, 0.0);
        QCOMPARE(defaults.top, 0.0);
        QCOMPARE(defaults.width, Globals::defaultPosition().width);
        QCOMPARE(defaults.height, Globals::defaultPosition().height);
        // Reading alone must not create the file; it first appears with the write below.
        QVERIFY(!QFile::exists(Globals::gsIniFile));

        Globals::writePosition({-120, 0, 9600, 7200});
        // The order of the four keys is fixed, and -120 has no blank before it while the other
        // three do.
        QCOMPARE(TestSupport::readFile(Globals::gsIniFile),
                 QByteArray("[Position]\nLeft=-120\nTop= 0\nWidth= 9600\nHeight= 7200\n"));
        // Reading back uses the file just written, so the blanks and the minus sign must both be
        // understood.
        const Globals::WindowPosition back = Globals::readPosition();
        QCOMPARE(back.left, -120.0);
        QCOMPARE(back.top, 0.0);
        QCOMPARE(back.width, 9600.0);
        QCOMPARE(back.height, 7200.0);
    }
};

QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
