// File helpers: which names count as an existing file, and a file's full path and write time.
#include "BaseSupport.h"
#include "base/OleDate.h"
#include "base/VelFile.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>
#include <unistd.h>

// Checks the file helpers against real files, folders and links in one temporary folder.
// initTestCase() builds that folder once and makes it the current folder, so the relative names in
// the data tables resolve there. QtTest pairs each test with its _data function and runs it once
// per row. The tests share the folder, so a test that adds or locks something must not disturb the
// names that others match by pattern.
class TestVelFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void bFileExists_data();
    void bFileExists();
    void unreadableFolder();
    void wildcard_data();
    void wildcard();
    void getFileInfo();
    void getFileInfoMissing_data();
    void getFileInfoMissing();

private:
    QString path(const QString& name) const { return m_sandbox->path(name); }

    // Held by pointer so that cleanupTestCase() decides when the folder goes, which must be after
    // the process has left it.
    std::unique_ptr<TestSupport::TempFolder> m_sandbox;
    QString m_oldCurrent;
};

void TestVelFile::initTestCase()
{
    m_sandbox = std::make_unique<TestSupport::TempFolder>();
    // A folder with a database's ending lets the tables show that the kind of entry decides, not
    // its name.
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder.mdb"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral(".hiddendir"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("only-dirs/sub.mdb"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("only-hidden"))));
    for (const char* name :
         {"Halvoren.mdb", "notes.txt", "a[1].txt", "x.mdb", ".hiddendir/inside.txt",
          "only-hidden/.secret.mdb", "space name.mdb"}) {
        TestSupport::writeFile(path(QString::fromLatin1(name)), "data");
    }
    // Exists but is hidden by its leading dot, and the "dot file" row expects it not to count.
    TestSupport::writeFile(path(QStringLiteral(".profile")), "");
    TestSupport::writeFile(path(QStringLiteral("readonly.mdb")), "r");
    QFile::setPermissions(path(QStringLiteral("readonly.mdb")), QFile::ReadOwner);
    // The target gone.mdb is never created, so this link stays broken for the rows that need one.
    QVERIFY(QFile::link(path(QStringLiteral("gone.mdb")), path(QStringLiteral("broken.mdb"))));
    QVERIFY(QFile::link(path(QStringLiteral("x.mdb")), path(QStringLiteral("tofile.mdb"))));
    QVERIFY(QFile::link(path(QStringLiteral("folder.mdb")), path(QStringLiteral("todir"))));
    m_oldCurrent = QDir::currentPath();
    QDir::setCurrent(m_sandbox->path());
}

void TestVelFile::cleanupTestCase()
{
    // Step out of the folder before it is removed, or the process would be left with a current
    // folder that no longer exists.
    QDir::setCurrent(m_oldCurrent);
    m_sandbox.reset();
}

void TestVelFile::bFileExists_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("expected");
    QTest::newRow("ordinary file") << "Halvoren.mdb" << true;
    // The %1 is a placeholder that bFileExists() replaces with the sandbox path.
    QTest::newRow("full path") << QStringLiteral("%1/notes.txt") << true;
    QTest::newRow("read-only file") << "readonly.mdb" << true;
    QTest::newRow("blank in name") << "space name.mdb" << true;
    QTest::newRow("brackets are plain") << "a[1].txt" << true;
    QTest::newRow("link to a file") << "tofile.mdb" << true;
    QTest::newRow("missing") << "missing.mdb" << false;
    QTest::newRow("directory") << "folder.mdb" << false;
    QTest::newRow("link to a directory") << "todir" << false;
    QTest::newRow("broken link") << "broken.mdb" << false;
    QTest::newRow("dot file") << ".profile" << false;
    // Only the last part of the path is judged as hidden: inside.txt counts although its folder
    // starts with a dot.
    QTest::newRow("file in a hidden folder") << ".hiddendir/inside.txt" << true;
    QTest::newRow("empty name") << "" << false;
    QTest::newRow("current folder") << "." << false;
    QTest::newRow("missing folder") << "nowhere/Halvoren.mdb" << false;
    QTest::newRow("through a file") << "notes.txt/x" << false;
    // The part before the NUL names a file that exists, so a check that cut the name there would
    // wrongly answer true.
    QTest::newRow("NUL in name") << QStringLiteral("Halvoren.mdb") + QChar(0) << false;
    QTest::newRow("pattern star") << "*.mdb" << true;
    // Matches x.mdb, the one file whose name has a single character before the ending.
    QTest::newRow("pattern question mark") << "?.mdb" << true;
    QTest::newRow("pattern with folder") << QStringLiteral("%1/*.txt") << true;
    // The bracket opens no character set here; it stands for itself and the star takes the rest of
    // a[1].txt.
    QTest::newRow("pattern with bracket") << "a[*" << true;
    QTest::newRow("pattern no match") << "*.xyz" << false;
    // The folder holds only sub.mdb, which is a directory, so a match by name alone is not enough.
    QTest::newRow("pattern only directories") << "only-dirs/*.mdb" << false;
    QTest::newRow("pattern only hidden") << "only-hidden/*" << false;
    QTest::newRow("pattern in missing folder") << "nowhere/*" << false;
    QTest::newRow("pattern star alone") << "*" << true;
}

void TestVelFile::bFileExists()
{
    QFETCH(QString, name);
    QFETCH(bool, expected);
    if (name.contains(QLatin1String("%1"))) {
        name = name.arg(m_sandbox->path());
    }
    QCOMPARE(VelFile::bFileExists(name), expected);
}

void TestVelFile::unreadableFolder()
{
    // Permissions do not stop the superuser, so both lookups would succeed and the test would
    // prove nothing.
    if (geteuid() == 0) {
        QSKIP("the superuser reads every folder");
    }
    const QString folder = path(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    TestSupport::writeFile(folder + QStringLiteral("/in.mdb"), "x");
    // With no permissions left, the folder can be neither listed, which the pattern needs, nor
    // entered, which the direct name needs.
    QFile::setPermissions(folder, QFileDevice::Permissions());
    const bool direct = VelFile::bFileExists(folder + QStringLiteral("/in.mdb"));
    const bool pattern = VelFile::bFileExists(folder + QStringLiteral("/*.mdb"));
    // Give the rights back before any check, because a failing QVERIFY returns at once and would
    // leave a locked folder that cannot be emptied.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!direct);
    QVERIFY(!pattern);
}

void TestVelFile::wildcard_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("star empty") << "*"
                                << "" << true;
    QTest::newRow("star middle") << "a*c"
                                 << "abbbc" << true;
    // The first star takes "x" and the second "yab", which leaves "cd" to match at the very end.
    QTest::newRow("star backtrack") << "*ab*cd"
                                    << "xabyabcd" << true;
    QTest::newRow("question one") << "a?c"
                                  << "abc" << true;
    QTest::newRow("question needs one") << "a?c"
                                        << "ac" << false;
    QTest::newRow("case matters") << "*.MDB"
                                  << "x.mdb" << false;
    QTest::newRow("literal rest") << "a[b]"
                                  << "a[b]" << true;
    // The pattern must cover the whole text: "ab" matches, but the "c" left over makes it fail.
    QTest::newRow("trailing text") << "a*b"
                                   << "abc" << false;
    QTest::newRow("many stars") << "**a**"
                                << "bab" << true;
    // Trying every placement of the four a's among 200 would mean about 65 million attempts, so
    // this row also shows up a matcher that backtracks without limit.
    QTest::newRow("long no match") << "*a*a*a*a*b" << QString(200, QLatin1Char('a')) << false;
}

void TestVelFile::wildcard()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(VelFile::matchesWildcard(pattern, text), expected);
}

void TestVelFile::getFileInfo()
{
    const QString file = path(QStringLiteral("stamp.txt"));
    TestSupport::writeFile(file, "x");
    QFile handle(file);
    QVERIFY(handle.open(QIODevice::ReadWrite));
    // An odd second with milliseconds makes the rounding visible: 13:05:09.700 has to come back as
    // 13:05:08.
    const QDateTime written(QDate(2024, 2, 29), QTime(13, 5, 9, 700));
    QVERIFY(handle.setFileTime(written, QFileDevice::FileModificationTime));
    handle.close();

    // A name relative to the current folder gives the full path, ".." resolved.
    QString fullPath;
    QDateTime lastWrite;
    VelFile::GetFileInfo(QStringLiteral("folder.mdb/../stamp.txt"), fullPath, lastWrite);
    // The expected folder is canonical because the current folder is reported with links resolved,
    // while the temporary path may run through one.
    QCOMPARE(fullPath, QDir(m_sandbox->path()).canonicalPath() + QStringLiteral("/stamp.txt"));
    // Two-second steps, rounded down as the old file times were.
    QCOMPARE(lastWrite, QDateTime(QDate(2024, 2, 29), QTime(13, 5, 8)));

    VelFile::GetFileInfo(file, fullPath, lastWrite);
    QCOMPARE(fullPath, file);
}

void TestVelFile::getFileInfoMissing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << "missing.txt";
    QTest::newRow("empty") << "";
    QTest::newRow("directory") << "folder.mdb";
    QTest::newRow("broken link") << "broken.mdb";
}

void TestVelFile::getFileInfoMissing()
{
    QFETCH(QString, name);
    // Both outputs start with stale values, so the checks show that a failed lookup overwrites
    // them instead of leaving them alone.
    QString fullPath = QStringLiteral("previous");
    QDateTime lastWrite = QDateTime::currentDateTime();
    VelFile::GetFileInfo(name, fullPath, lastWrite);
    QVERIFY(fullPath.isEmpty());
    // No file time is reported as 30 December 1899 at midnight, the date whose numeric value is 0.
    QCOMPARE(lastWrite, QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    QCOMPARE(OleDate::fromDateTime(lastWrite), 0.0);
}

QTEST_GUILESS_MAIN(TestVelFile)
#include "tst_velfile.moc"
