// The sample database the build generates: the table the list-search window shows, with the
// awkward values a search must cope with.
#include "EngineSupport.h"
#include "engine/files/Engine.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

// Checks a generated database file by querying it, without writing to it. The path is worked out
// once in initTestCase, which Qt Test runs before the other slots, and kept in m_path, so the
// tests need no order among themselves. Most conditions go through count(), which turns an SQL
// condition into a number of matching rows.
class TestSampleDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opensAsDatabase();
    void fields();
    void rowCount();
    void awkwardNames_data();
    void awkwardNames();
    void nullsAndEmptyTexts();

private:
    QString count(const QString& where) const
    {
        // The condition is pasted into the statement as it stands, so column names with spaces
        // must come already quoted; "1" is true for each row and counts the whole table.
        return TestSupport::querySql(
                   m_path, QStringLiteral("SELECT count(*) FROM Customers WHERE ") + where)
            .value(0);
    }

    QString m_path;
};

void TestSampleDb::initTestCase()
{
    m_path = TestSupport::binDir() + QStringLiteral("/Halvoren.mdb");
    QVERIFY2(QFileInfo(m_path).isFile(), qPrintable(m_path));
}

void TestSampleDb::opensAsDatabase()
{
    const auto db = Engine::OpenDatabase(m_path);
    QVERIFY(db->isOpen());
}

void TestSampleDb::fields()
{
    // Ordering by cid makes this a check of the column order as well as the names.
    QCOMPARE(TestSupport::querySql(m_path,
                                   QStringLiteral("SELECT name FROM pragma_table_info('Customers') "
                                                  "ORDER BY cid")),
             (QStringList{"Customer Id", "Customer Name", "Contact details", "Addr1", "Addr2",
                          "Addr3", "Addr4", "Telephone", "Fax"}));
    // "Customer Id" is the integer key.
    QCOMPARE(TestSupport::querySql(m_path, QStringLiteral("SELECT type || ':' || pk FROM "
                                                          "pragma_table_info('Customers') WHERE "
                                                          "name = 'Customer Id'")),
             QStringList{QStringLiteral("INTEGER:1")});
}

void TestSampleDb::rowCount()
{
    const int rows = count(QStringLiteral("1")).toInt();
    // A range, so the sample may grow or shrink a little without breaking the test.
    QVERIFY2(rows >= 180 && rows <= 220, qPrintable(QString::number(rows)));
    QCOMPARE(count(QStringLiteral("\"Customer Id\" IS NULL")), QStringLiteral("0"));
}

void TestSampleDb::awkwardNames_data()
{
    QTest::addColumn<QString>("where");
    // The doubled apostrophe is SQL's way to write one, so the pattern is %'%.
    QTest::newRow("apostrophe") << "\"Customer Name\" LIKE '%''%'";
    // instr takes the character literally, where GLOB would read a star, a question mark or a
    // bracket as part of a pattern.
    QTest::newRow("star") << "instr(\"Customer Name\", '*') > 0";
    QTest::newRow("question mark") << "instr(\"Customer Name\", '?') > 0";
    QTest::newRow("hash") << "instr(\"Customer Name\", '#') > 0";
    QTest::newRow("bracket") << "instr(\"Customer Name\", '[') > 0";
    QTest::newRow("accented")
        << "\"Customer Name\" GLOB '*[ÀÁÂÃÄÅÇÈÉÊËÍÎÏÑÓÔÖØÚÜàáâãäåçèéêëíîïñóôöøúüß]*'";
    QTest::newRow("Greek") << "\"Customer Name\" GLOB '*[Α-Ωα-ω]*'";
    QTest::newRow("Cyrillic") << "\"Customer Name\" GLOB '*[А-Яа-я]*'";
    // With no star in front, the class must match the first character, and GLOB tells capitals
    // from small letters.
    QTest::newRow("lower-case first letter") << "\"Customer Name\" GLOB '[a-z]*'";
}

void TestSampleDb::awkwardNames()
{
    QFETCH(QString, where);
    QVERIFY2(count(where).toInt() > 0, qPrintable(where));
}

void TestSampleDb::nullsAndEmptyTexts()
{
    // In SQL a NULL is not equal to '', so each of the two needs a count of its own.
    QVERIFY(count(QStringLiteral("\"Customer Name\" IS NULL")).toInt() > 0);
    QVERIFY(count(QStringLiteral("\"Customer Name\" = ''")).toInt() > 0);
    QVERIFY(count(QStringLiteral("Fax IS NULL")).toInt() > 0);
    QVERIFY(count(QStringLiteral("Addr4 = ''")).toInt() > 0);
}

QTEST_GUILESS_MAIN(TestSampleDb)
#include "tst_sampledb.moc"
