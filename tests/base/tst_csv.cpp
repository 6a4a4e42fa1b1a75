// Delimited text read and written: quotes, line ends inside fields, a byte order mark, the
// delimiters, malformed files with the line and field named, and text fed in pieces of any size.
#include "base/Csv.h"
#include "base/Error.h"

#include <QTest>

namespace {

// Records as one line each: fields joined by "|", a quoted field in brackets.
QStringList shown(const std::vector<Csv::Record>& records)
{
    QStringList lines;
    for (const Csv::Record& record : records) {
        QStringList fields;
        // The quoted flags run parallel to the fields, so both are read at the same position.
        for (qsizetype i = 0; i < record.fields.size(); ++i) {
            fields << (record.quoted.at(static_cast<std::size_t>(i))
                           ? QLatin1Char('[') + record.fields.at(i) + QLatin1Char(']')
                           : record.fields.at(i));
        }
        // The number in front is the line on which the record starts, counted from 1.
        lines << QString::number(record.line) + QLatin1Char(':') + fields.join(QLatin1Char('|'));
    }
    return lines;
}

} // namespace

// Qt Test runs each test once for every row of the slot with the same name and "_data". QFETCH
// finds a column by its name, so the names and types in both must agree.
class TestCsv : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void malformed_data();
    void malformed();
    void writesWhatReadsBack_data();
    void writesWhatReadsBack();
    void guessesTheDelimiter_data();
    void guessesTheDelimiter();
};

void TestCsv::reads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("delimiter");
    QTest::addColumn<QStringList>("records");
    QTest::newRow("plain, CR LF") << QByteArray("a,b\r\nc,d\r\n") << ','
                                  << QStringList{"1:a|b", "2:c|d"};
    QTest::newRow("LF, no end on the last line")
        << QByteArray("a,b\nc,d") << ',' << QStringList{"1:a|b", "2:c|d"};
    QTest::newRow("quotes around delimiters and doubled quotes")
        << QByteArray("\"x,y\",\"say \"\"hi\"\"\"\n") << ',' << QStringList{"1:[x,y]|[say \"hi\"]"};
    QTest::newRow("a line end inside quotes, lines counted on")
        << QByteArray("\"two\r\nlines\",b\r\nc,d\r\n") << ','
        << QStringList{"1:[two\r\nlines]|b", "3:c|d"};
    // Two commas make three fields: one with nothing in it, one of two quotes shown as [], and one
    // with nothing after the last comma.
    QTest::newRow("empty fields: none and an empty text")
        << QByteArray(",\"\",\n") << ',' << QStringList{"1:|[]|"};
    QTest::newRow("byte order mark")
        << QByteArray("\xEF\xBB\xBFname\nAnn\n") << ',' << QStringList{"1:name", "2:Ann"};
    QTest::newRow("semicolons") << QByteArray("a;b,c\n") << ';' << QStringList{"1:a|b,c"};
    QTest::newRow("tabs") << QByteArray("a\tb c\n") << '\t' << QStringList{"1:a|b c"};
    // A quote opens a quoted field only as the field's first character.
    QTest::newRow("a quote inside an unquoted field is text")
        << QByteArray("5\" disk,b\n") << ',' << QStringList{"1:5\" disk|b"};
    // A blank line is not skipped: it gives a record with one empty field, shown as "2:".
    QTest::newRow("blank line") << QByteArray("a\n\nb\n") << ',' << QStringList{"1:a", "2:", "3:b"};
    QTest::newRow("UTF-8") << QByteArray("Zoë,Ærø\n") << ',' << QStringList{"1:Zoë|Ærø"};
    QTest::newRow("empty file") << QByteArray() << ',' << QStringList{};
    QTest::newRow("only a byte order mark") << QByteArray("\xEF\xBB\xBF") << ',' << QStringList{};
    // Only two of the mark's three bytes are there. reads() does not compare this row with its
    // records column but checks the field directly.
    QTest::newRow("what starts like a byte order mark is text")
        << QByteArray("\xEF\xBB") << ',' << QStringList{"1:" + QString::fromLatin1("\xEF\xBB")};
    // The literals are split after \xBF because a hex escape takes in every hex digit that
    // follows, and the "b" would become part of it.
    QTest::newRow("a mark inside the text is text")
        << QByteArray("a\n\xEF\xBB\xBF"
                      "b,\"\xEF\xBB\xBF\"\n")
        << ','
        << QStringList{"1:a", QString::fromUtf8("2:\xEF\xBB\xBF"
                                                "b|[\xEF\xBB\xBF]")};
    QTest::newRow("lone CR ends a line")
        << QByteArray("a\rb\r") << ',' << QStringList{"1:a", "2:b"};
}

void TestCsv::reads()
{
    QFETCH(QByteArray, text);
    QFETCH(char, delimiter);
    QFETCH(QStringList, records);
    const std::vector<Csv::Record> whole = Csv::parse(text, delimiter);
    if (QTest::currentDataTag() == QByteArray("what starts like a byte order mark is text")) {
        // Not UTF-8: only its being kept matters.
        QCOMPARE(whole.size(), std::size_t(1));
        QCOMPARE(whole.at(0).fields.at(0), QString::fromUtf8(text));
    } else {
        QCOMPARE(shown(whole), records);
    }
    // One byte at a time gives the same records.
    Csv::Reader reader(delimiter);
    std::vector<Csv::Record> pieces;
    // Single bytes split whatever the reader must recognise across calls: CR LF, doubled quotes,
    // the byte order mark and the two bytes of "ë".
    for (const char c : text) {
        reader.feed(&c, 1, pieces);
    }
    // The end of the text has to be announced, or a last record without a line end, such as "c,d",
    // would not be complete.
    reader.finish(pieces);
    // Compared with the whole parse and not with the column, so it also holds for the row that is
    // not valid UTF-8.
    QCOMPARE(shown(pieces), shown(whole));
    // Every byte counts, line ends and byte order mark included: "a,b\r\nc,d\r\n" gives 10.
    QCOMPARE(reader.consumed(), qint64(text.size()));
}

void TestCsv::malformed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("text after the closing quote")
        << QByteArray("a,b\nc,\"d\"x\n")
        << "Line 2, field 2: there is text after the closing quote.";
    QTest::newRow("a quote never closed")
        << QByteArray("a\nb\n\"open,\nstill\n") << "Line 3, field 1: a quoted field is not closed.";
}

void TestCsv::malformed()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    // QFAIL is reached only if parse returns without throwing. An exception of another type is not
    // caught here.
    try {
        Csv::parse(text, ',');
        QFAIL("no error");
    } catch (const VelError::Error& e) {
        QCOMPARE(e.description(), message);
        QCOMPARE(e.number(), VelError::Number::ExternalFormat);
    }
}

void TestCsv::writesWhatReadsBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("quotedEmpty");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("plain") << "Ann" << false << QByteArray("Ann");
    QTest::newRow("delimiter") << "a,b" << false << QByteArray("\"a,b\"");
    QTest::newRow("quote") << "say \"hi\"" << false << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("line end") << "two\nlines" << false << QByteArray("\"two\nlines\"");
    // No value and an empty text must stay distinct in the file: the first writes nothing, the
    // second writes two quotes when quotedEmpty is set.
    QTest::newRow("no value") << QString() << false << QByteArray();
    QTest::newRow("empty text") << "" << true << QByteArray("\"\"");
    // Blanks alone do not call for quotes, and reading does not trim them.
    QTest::newRow("blanks kept") << "  x  " << false << QByteArray("  x  ");
}

void TestCsv::writesWhatReadsBack()
{
    QFETCH(QString, value);
    QFETCH(bool, quotedEmpty);
    QFETCH(QByteArray, written);
    const QByteArray field = Csv::field(value, ',', quotedEmpty);
    QCOMPARE(field, written);
    // The second field shows that the written one ends where it should: a delimiter or line end
    // left unquoted would change the count of records or the field after it.
    const std::vector<Csv::Record> back = Csv::parse(field + ",end\r\n", ',');
    QCOMPARE(back.size(), std::size_t(1));
    // QString treats null and empty as equal, so the quoted flag compared next is what tells the
    // two apart.
    QCOMPARE(back.at(0).fields.at(0), value.isNull() ? QString() : value);
    QCOMPARE(bool(back.at(0).quoted.at(0)), field.startsWith('"'));
    QCOMPARE(back.at(0).fields.at(1), QStringLiteral("end"));
}

void TestCsv::guessesTheDelimiter_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<char>("delimiter");
    QTest::newRow("comma") << QByteArray("a,b,c\n1;2") << ',';
    QTest::newRow("semicolon") << QByteArray("a;b;c\n") << ';';
    QTest::newRow("tab") << QByteArray("a\tb\n") << '\t';
    // The two commas lie inside quotes, so the single semicolon outside them decides.
    QTest::newRow("commas inside quotes do not count") << QByteArray("\"a,b,c\";d\n") << ';';
    // With no delimiter to count, the guess is a comma.
    QTest::newRow("one column") << QByteArray("name\n") << ',';
}

void TestCsv::guessesTheDelimiter()
{
    QFETCH(QByteArray, start);
    QFETCH(char, delimiter);
    QCOMPARE(Csv::guessDelimiter(start), delimiter);
}

QTEST_MAIN(TestCsv)
#include "tst_csv.moc"
