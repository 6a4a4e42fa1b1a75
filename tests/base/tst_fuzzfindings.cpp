// Inputs that the fuzz targets (fuzz/) once broke, each kept as a plain case; the raw inputs
// themselves are replayed from fuzz/regressions/ as well.
#include "base/VelFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestFuzzFindings : public QObject
{
    Q_OBJECT

private slots:
    void wildcard_data();
    void wildcard();
    void starInFileName();
};

void TestFuzzFindings::wildcard_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");

    // A star in the pattern that meets a star in the name was taken as a plain character, so the
    // pattern lost its wildcard there.
    QTest::newRow("star meets star") << "a*a*a*a*a*a"
                                     << "a*b" + QString(20, QLatin1Char('a')) << true;
    QTest::newRow("star meets star, then more") << "*x"
                                                << "*ax" << true;
    QTest::newRow("star meets star at the end") << "a*"
                                                << "a*" << true;
    QTest::newRow("star meets star, no match") << "*a*"
                                               << "*b*" << false;
}

void TestFuzzFindings::wildcard()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    QCOMPARE(VelFile::matchesWildcard(pattern, text), matches);
}

// The same through the file system: a file whose name holds a star is found by a pattern.
void TestFuzzFindings::starInFileName()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a*b.mdb")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(VelFile::bFileExists(dir.filePath(QStringLiteral("a*.mdb"))));
    QVERIFY(!VelFile::bFileExists(dir.filePath(QStringLiteral("a*.txt"))));
}

QTEST_GUILESS_MAIN(TestFuzzFindings)
#include "tst_fuzzfindings.moc"
