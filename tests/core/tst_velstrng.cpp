// The string routines: NUL-padded buffers, comma lists and arrays with bounds, and replacing text
// without regard to letter case.
#include "CoreSupport.h"
#include "ScriptedServices.h"
#include "base/Error.h"
#include "core/ErrorTags.h"
#include "core/VelStrng.h"

#include <QTest>

#include <functional>
#include <memory>

using VelStrng::StringArray;

namespace {

// The upper bound is derived from the item count, so three items from 5 give bounds 5 to 7. With
// no items it falls one below the lower bound, 0 to -1, and the loop stores nothing; that is still
// an array with bounds, unlike a default-constructed one.
StringArray arrayOf(int lower, const QStringList& items)
{
    StringArray array(lower, lower + static_cast<int>(items.size()) - 1);
    for (int i = 0; i < items.size(); ++i) {
        array[lower + i] = items.at(i);
    }
    return array;
}

// Needs an array that has bounds, because lBound() and uBound() throw on one that never had any.
// The result always counts from 0, so callers have to check the bounds separately.
QStringList elements(const StringArray& array)
{
    QStringList result;
    for (int i = array.lBound(); i <= array.uBound(); ++i) {
        result << array.at(i);
    }
    return result;
}

} // namespace

// Qt Test pairs each test with the _data function of the same name and runs it once per row, with
// init() and cleanup() around every run. Every test is also checked for silence: cleanup() fails
// it if a routine reported an error through the scripted services, unless the test announced that
// beforehand.
class TestVelStrng : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_sandbox = std::make_unique<TestSupport::Sandbox>();
        m_services = std::make_unique<Platform::ScriptedServices>();
    }
    void cleanup()
    {
        // Has to come before the services are reset, since the recorded messages are read from
        // them. The joined messages become the failure text.
        QVERIFY2(m_services->messages().isEmpty() || m_expectReport,
                 qPrintable(m_services->messages().join(QLatin1Char('|'))));
        // Back to strict, so that a permitted report in one test does not excuse the next one.
        m_expectReport = false;
        m_services.reset();
        m_sandbox.reset();
    }

    void sNullTrim_data();
    void sNullTrim();
    void arrayToString_data();
    void arrayToString();
    void arrayToStringWithoutBounds();
    void stringToArray_data();
    void stringToArray();
    void roundTrip_data();
    void roundTrip();
    void searchReplace_data();
    void searchReplace();
    void arrayBounds();
    void tags_data();
    void tags();

private:
    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<Platform::ScriptedServices> m_services;
    // Set by a test before it makes a call that is meant to report an error; cleanup() clears it
    // again.
    bool m_expectReport = false;
};

// The rows fix two steps: cut at the first NUL, then strip blanks from both ends. Only the
// ordinary space counts as a blank.
void TestVelStrng::sNullTrim_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QChar nul(0);
    QTest::newRow("cut at NUL") << QStringLiteral("abc") + nul + QStringLiteral("xyz") << "abc";
    QTest::newRow("blanks both ends") << "  abc  "
                                      << "abc";
    QTest::newRow("only blanks") << "     "
                                 << "";
    QTest::newRow("starts with NUL") << nul + QStringLiteral("abc") << "";
    QTest::newRow("tabs are kept") << "\tabc\t"
                                   << "\tabc\t";
    // Shows why the cut comes first: it leaves " ab ", which trims to "ab". Trimming first would
    // leave the blank in front of the NUL in the result.
    QTest::newRow("blanks before NUL")
        << QStringLiteral(" ab ") + nul + QStringLiteral(" ") << "ab";
    // Ten characters of path plus 245 NULs make a buffer of 255 characters, of which only the path
    // may remain.
    QTest::newRow("NUL padding") << QStringLiteral("C:\\WINDOWS") + QString(245, nul)
                                 << "C:\\WINDOWS";
    QTest::newRow("inner blanks kept") << " a  b "
                                       << "a  b";
    // No-break spaces must survive, so QString::trimmed(), which removes them along with tabs,
    // would not do here.
    QTest::newRow("other spaces kept") << QStringLiteral("\u00A0a\u00A0") << "\u00A0a\u00A0";
    QTest::newRow("empty") << ""
                           << "";
}

void TestVelStrng::sNullTrim()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString before = text;
    QCOMPARE(VelStrng::sNullTrim(text), expected);
    // The argument must come through unchanged; the trimmed text is only returned.
    QCOMPARE(text, before);
}

// Empty elements add neither text nor a comma, wherever they stand, while an element holding just
// a blank counts as an item.
void TestVelStrng::arrayToString_data()
{
    QTest::addColumn<int>("lower");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty skipped") << 0 << QStringList{"a", "", "b"} << "a,b";
    QTest::newRow("all empty") << 0 << QStringList{"", "", ""} << "";
    QTest::newRow("bounds 5 to 7") << 5 << QStringList{"x", "y", "z"} << "x,y,z";
    QTest::newRow("leading and trailing empties") << 1 << QStringList{"", "a", ""} << "a";
    QTest::newRow("blanks are items") << 0 << QStringList{" ", "b "} << " ,b ";
    QTest::newRow("negative bounds") << -2 << QStringList{"m", "n"} << "m,n";
    QTest::newRow("no elements") << 0 << QStringList{} << "";
    QTest::newRow("one element") << 0 << QStringList{"only"} << "only";
}

void TestVelStrng::arrayToString()
{
    QFETCH(int, lower);
    QFETCH(QStringList, items);
    QFETCH(QString, expected);
    // Starts with text so that the rows expecting an empty list prove the old value is
    // overwritten, not merely left alone.
    QString list = QStringLiteral("previous");
    VelStrng::ArrayToString(arrayOf(lower, items), list);
    QCOMPARE(list, expected);
}

// An array without bounds makes the routine report the error itself instead of letting it reach
// the caller, and the output string keeps its old value. This differs from an array with bounds
// but no elements, which gives an empty list and no report.
void TestVelStrng::arrayToStringWithoutBounds()
{
    m_expectReport = true;
    QString list = QStringLiteral("kept");
    const StringArray never;
    VelStrng::ArrayToString(never, list);
    QCOMPARE(list, QStringLiteral("kept"));
    // Number 9 is the same one that arrayBounds() expects when such an array is read directly.
    QCOMPARE(m_services->messages(),
             QStringList{QStringLiteral("Error no. 9 in VelStrng - ArrayToString().\r\n"
                                        "Subscript out of range")});
    QCOMPARE(m_services->calls(QStringLiteral("msgBox")).value(0).style, 48);
}

// Items are stored from index 1, with an empty string at index 0. Empty items are skipped, so
// ",a,,b," gives "", "a", "b" with upper bound 2, and a list without items still leaves the one
// element at index 0.
void TestVelStrng::stringToArray_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("expected"); // from index 0
    QTest::newRow("three items") << "a,b,c" << QStringList{"", "a", "b", "c"};
    QTest::newRow("one item") << "abc" << QStringList{"", "abc"};
    QTest::newRow("short last item") << "x,y" << QStringList{"", "x", "y"};
    QTest::newRow("empty items skipped") << ",a,,b," << QStringList{"", "a", "b"};
    QTest::newRow("empty list") << "" << QStringList{""};
    QTest::newRow("only commas") << ",,," << QStringList{""};
    QTest::newRow("blanks kept") << " a , b" << QStringList{"", " a ", " b"};
    QTest::newRow("quotes are plain") << "\"a,b\"" << QStringList{"", "\"a", "b\""};
    QTest::newRow("non-ASCII") << "Ångström,Σοφία,Жук"
                               << QStringList{"", "Ångström", "Σοφία", "Жук"};
}

void TestVelStrng::stringToArray()
{
    QFETCH(QString, list);
    QFETCH(QStringList, expected);
    // Bounds 3 to 4 and old content go in, so the checks show that the call replaces both.
    StringArray items = arrayOf(3, {"old", "content"});
    VelStrng::StringToArray(list, items);
    QCOMPARE(items.lBound(), 0);
    QCOMPARE(items.uBound(), expected.size() - 1);
    QCOMPARE(elements(items), expected);
}

void TestVelStrng::roundTrip_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("expected");
    QTest::newRow("clean") << "a,b,c"
                           << "a,b,c";
    QTest::newRow("empties dropped") << ",a,,b,"
                                     << "a,b";
    QTest::newRow("empty") << ""
                           << "";
}

// The empty element that StringToArray() puts at index 0 vanishes again because ArrayToString()
// skips empties. For the empty list the comparison alone would pass even if no bounds had been
// set, but ArrayToString() would then report an error and cleanup() would fail the test.
void TestVelStrng::roundTrip()
{
    QFETCH(QString, list);
    QFETCH(QString, expected);
    StringArray items;
    VelStrng::StringToArray(list, items);
    QString back;
    VelStrng::ArrayToString(items, back);
    QCOMPARE(back, expected);
}

void TestVelStrng::searchReplace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("any case") << "Abc abc"
                              << "ABC"
                              << "x"
                              << "x x";
    // The search must go on behind the inserted text. Looking again from the start would find the
    // new "aa" each time and never finish.
    QTest::newRow("replacement holds search") << "aXa"
                                              << "a"
                                              << "aa"
                                              << "aaXaa";
    QTest::newRow("not found") << "hello"
                               << "xyz"
                               << "q"
                               << "hello";
    // Matches are taken from the left: the first two letters become "b" and the single "a" left
    // over no longer matches.
    QTest::newRow("no overlap") << "aaa"
                                << "aa"
                                << "b"
                                << "ba";
    QTest::newRow("delete") << "a-b-c"
                            << "-"
                            << ""
                            << "abc";
    QTest::newRow("whole text") << "ABC"
                                << "abc"
                                << "done"
                                << "done";
    // An empty search text would match at every position, so it has to leave the text as it is.
    QTest::newRow("empty search") << "abc"
                                  << ""
                                  << "x"
                                  << "abc";
    QTest::newRow("empty text") << ""
                                << "a"
                                << "b"
                                << "";
    QTest::newRow("longer search than text") << "ab"
                                             << "abc"
                                             << "x"
                                             << "ab";
    QTest::newRow("accented") << "ÉCOLE école"
                              << "école"
                              << "school"
                              << "school school";
    QTest::newRow("Greek") << "ΣΟΦΊΑ και σοφία"
                           << "Σοφία"
                           << "S"
                           << "S και S";
    QTest::newRow("Cyrillic") << "ЖУК жук Жук"
                              << "жук"
                              << "beetle"
                              << "beetle beetle beetle";
    // These two characters are a case pair, and each takes two QChar units in a QString. Matching
    // has to fold the whole pair, and the replacement must remove both units.
    QTest::newRow("outside the BMP")
        << QStringLiteral("x\U00010400y\U00010428") << QStringLiteral("\U00010428") << "-"
        << "x-y-";
    QTest::newRow("text after last kept") << "one two one three"
                                          << "ONE"
                                          << "1"
                                          << "1 two 1 three";
    // Read as a pattern, ".*" would match the whole text instead of the two literal places.
    QTest::newRow("regex characters plain") << "a.*b a.*b"
                                            << ".*"
                                            << "?"
                                            << "a?b a?b";
}

void TestVelStrng::searchReplace()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    VelStrng::SearchReplace(text, search, replacement);
    QCOMPARE(text, expected);
}

void TestVelStrng::arrayBounds()
{
    const StringArray never;
    QVERIFY(!never.hasBounds());
    // Each lambda has a type of its own, so they are wrapped in std::function to share one list.
    for (const auto& read : {std::function<void()>([&] { (void)never.lBound(); }),
                             std::function<void()>([&] { (void)never.uBound(); }),
                             std::function<void()>([&] { (void)never.at(0); })}) {
        try {
            read();
            // Reached only if the read did not throw; QFAIL then leaves the test function.
            QFAIL("reading an array that never had bounds must fail");
        } catch (const VelError::Error& e) {
            QCOMPARE(e.number(), 9);
        }
    }
    StringArray items(5, 7);
    items[7] = QStringLiteral("z");
    // Only the upper bound moves, from 7 to 8, and the stored elements stay. The reads at 4 and 9
    // below lie just outside the resulting range of 5 to 8.
    items.redimPreserve(8);
    QCOMPARE(items.uBound(), 8);
    QCOMPARE(items.at(7), QStringLiteral("z"));
    QVERIFY_THROWS_EXCEPTION(VelError::Error, (void)items.at(4));
    QVERIFY_THROWS_EXCEPTION(VelError::Error, (void)items.at(9));
}

// These texts are spelled out because they show up in error reports: arrayToStringWithoutBounds()
// expects the ArrayToString one inside its message, so a changed tag has to be changed there too.
void TestVelStrng::tags_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sNullTrim") << QString::fromLatin1(VelError::Tags::VelStrng::sNullTrim)
                               << "VelStrng - sNullTrim()";
    QTest::newRow("ArrayToString") << QString::fromLatin1(VelError::Tags::VelStrng::ArrayToString)
                                   << "VelStrng - ArrayToString()";
    QTest::newRow("StringToArray") << QString::fromLatin1(VelError::Tags::VelStrng::StringToArray)
                                   << "VelStrng - StringToArray()";
    QTest::newRow("SearchReplace") << QString::fromLatin1(VelError::Tags::VelStrng::SearchReplace)
                                   << "VelStrng - SearchReplace()";
}

void TestVelStrng::tags()
{
    QFETCH(QString, tag);
    QFETCH(QString, expected);
    QCOMPARE(tag, expected);
}

// Runs on a QCoreApplication without a GUI, which suffices because message boxes go to the
// scripted services. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestVelStrng)
#include "tst_velstrng.moc"
