// Values through the real grid on the offscreen platform: what a cell shows, what its editor
// writes back, and a value of the wrong kind for its field.
#include "ListSearchSupport.h"

#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using TestSupport::editCell;
using TestSupport::execSql;
using TestSupport::querySql;

// Makes Qt::Key usable as a test data column: addColumn<Qt::Key> and the matching QFETCH in
// oneCurrentCellAfterGoingBack() go through Qt's meta-type system.
Q_DECLARE_METATYPE(Qt::Key)

namespace {

// The grid's columns over a table whose fields have every declared kind.
enum Column
{
    // The values are zero-based grid columns in the order of CREATE TABLE in makeTypedDb():
    // "Customer Id" is 0, "Customer Name" 1, "Contact details" 2, and so on to Telephone at 7.
    // Changing the order of the fields there means renumbering here.
    Real = 2,
    Integer = 3,
    Numeric = 4,
    Untyped = 5,
    Text = 7
};

// The result is spliced into SQL as it stands, so a name with a blank carries its own double
// quotes. Text has no case of its own and is served by the default.
const char* fieldOf(int column)
{
    switch (column) {
    case Real:
        return "\"Contact details\"";
    case Integer:
        return "Addr1";
    case Numeric:
        return "Addr2";
    case Untyped:
        return "Addr3";
    default:
        return "Telephone";
    }
}

// One row, "Customer Id" 1, with value (an SQL expression) in the field of column.
void makeTypedDb(const QString& path, int column, const QString& value)
{
    // The value is part of the statement and not bound, so its SQL form decides the kind that is
    // stored: '007' is text, 0.1 + 0.2 is computed by SQLite, NULL is no value. The id is left
    // out, and SQLite gives the first row of an empty table the id 1, which holds() relies on.
    execSql(path,
            QStringLiteral("CREATE TABLE Customers (\"Customer Id\" INTEGER PRIMARY KEY,"
                           " \"Customer Name\" TEXT, \"Contact details\" REAL,"
                           " Addr1 INTEGER, Addr2 NUMERIC, Addr3, Addr4 TEXT,"
                           " Telephone TEXT, Fax TEXT);"
                           "INSERT INTO Customers (\"Customer Name\", %1) VALUES ('Row', %2);")
                .arg(QString::fromLatin1(fieldOf(column)), value));
}

// "1" when the field of column holds exactly the value of the SQL expression, of its kind.
QString holds(const QString& path, int column, const QString& expected)
{
    // Both halves are needed. SQLite finds 42 equal to 42.0, so only typeof tells an integer from
    // a real; and IS gives 1 for two nulls where = would give NULL. Without a row 1 the result is
    // an empty string, which fails against "1" too.
    const QString field = QString::fromLatin1(fieldOf(column));
    return querySql(path, QStringLiteral("SELECT typeof(%1) = typeof(%2) AND %1 IS %2 FROM "
                                         "Customers WHERE rowid = 1")
                              .arg(field, expected))
        .value(0);
}

} // namespace

// Each test builds a one-field database, opens the window on it, works the grid by keys or mouse,
// and then checks three places: the messages shown, the value in the file and the text in the
// cell. The order is fixed: makeTypedDb() has to come before run().show(), and an answer has to be
// queued before the action that brings up the question.
class TestGridValues : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every data row, not once per function, so no row sees the
    // database, window or messages of the one before.
    void init() { m_run = std::make_unique<TestSupport::ListSearchRun>(); }
    void cleanup() { m_run.reset(); }

    void openingAnEditorWritesNothing_data();
    void openingAnEditorWritesNothing();
    void typedValueIsStoredExactly_data();
    void typedValueIsStoredExactly();
    void numbersShowAsTheSearchMatches_data();
    void numbersShowAsTheSearchMatches();
    void wrongKindIsRefused_data();
    void wrongKindIsRefused();
    void wrongKindOnTheNewRow();
    void oneCurrentCellAfterGoingBack_data();
    void oneCurrentCellAfterGoingBack();

private:
    // Leaves the row for the row of new entries, which saves it.
    void leaveRow(int column)
    {
        // Index 1 is the row of new entries only while the table holds a single record, so this
        // helper suits the tests that add no further rows.
        run().grid().setCurrentIndex(run().cell(1, column));
        TestSupport::awaitSave(run().grid());
    }
    // Valid between init() and cleanup() only; outside of them m_run is null.
    TestSupport::ListSearchRun& run() { return *m_run; }
    std::unique_ptr<TestSupport::ListSearchRun> m_run;
};

void TestGridValues::openingAnEditorWritesNothing_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("stored");
    // The reals are chosen so that a detour through a shortened text would change them: with two
    // decimals 1.2345e-05 would come back as 0 and 1234567.891 as 1234567.89.
    QTest::newRow("tiny real") << int(Real) << "1.2345e-05";
    QTest::newRow("real with three decimals") << int(Real) << "1234567.891";
    QTest::newRow("real that two decimals round up") << int(Real) << "0.125";
    // This is the double next to 0.3 and needs all 17 significant digits; with 15 it would come
    // back as 0.3.
    QTest::newRow("real that is no tenth") << int(Real) << "0.30000000000000004";
    QTest::newRow("large real") << int(Real) << "1e20";
    // A REAL field in SQLite keeps text that does not read as a number. The value is already of
    // the wrong kind, yet opening and closing its editor must neither refuse nor change it.
    QTest::newRow("text in a real field") << int(Real) << "'n/a'";
    // This is 2 to the power of 53, plus 1. A double cannot hold it and would turn it into
    // 9007199254740992.
    QTest::newRow("integer beyond a double's digits") << int(Integer) << "9007199254740993";
    QTest::newRow("numeric") << int(Numeric) << "12";
    // A field without a declared type converts nothing, so '007' is stored as text; read as a
    // number on the way back it would become 7.
    QTest::newRow("untyped text of digits") << int(Untyped) << "'007'";
    QTest::newRow("blanks around a text") << int(Text) << "'  padded  '";
    QTest::newRow("text of two lines") << int(Text) << "'two' || char(10) || 'lines'";
    // The blob of 20000 bytes gives 40000 hex digits, more than the 32767 characters a QLineEdit
    // takes by default, so an editor that cut the text would show up as a changed value.
    QTest::newRow("text longer than a line editor holds") << int(Text) << "hex(zeroblob(20000))";
    QTest::newRow("no value") << int(Real) << "NULL";
}

void TestGridValues::openingAnEditorWritesNothing()
{
    QFETCH(int, column);
    QFETCH(QString, stored);
    makeTypedDb(run().database(), column, stored);
    run().show();
    // Read after the window is open, so that the comparison at the end covers the editing and the
    // closing but nothing that opening itself may do to the file.
    const QByteArray before = TestSupport::readFile(run().database());
    ListSearch::DBGrid& grid = run().grid();
    grid.setFocus();
    grid.setCurrentIndex(run().cell(0, column));
    QTest::keyClick(&grid, Qt::Key_F2);
    QVERIFY(grid.editing());
    // The key goes to whichever widget has the focus, which is the open editor here and not the
    // grid.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!grid.editing());
    leaveRow(column);
    // The window is closed before the file is compared, so that a write made on closing would be
    // noticed as well.
    QVERIFY(Platform::Forms::unload(run().form()));
    QCOMPARE(run().services.messages(), QStringList());
    QCOMPARE(holds(run().database(), column, stored), QStringLiteral("1"));
    QVERIFY(TestSupport::readFile(run().database()) == before); // not even the same value again
}

// For each row, "typed" is what goes into the editor under the given locale, "expected" is the
// stored value as holds() compares it, and "shown" is the cell's text afterwards.
void TestGridValues::typedValueIsStoredExactly_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // as SQL
    QTest::addColumn<QString>("shown");
    QTest::newRow("five decimals") << int(Real) << "C"
                                   << "3.14159"
                                   << "3.14159"
                                   << "3.14159";
    QTest::newRow("three decimals of a large number") << int(Real) << "C"
                                                      << "1234567.891"
                                                      << "1234567.891"
                                                      << "1234567.891";
    QTest::newRow("exponent") << int(Real) << "C"
                              << "1.2345e-05"
                              << "1.2345e-05"
                              << "1.2345e-05";
    // The expected value has to be written 42.0: the REAL field stores a real, and holds() would
    // reject a plain 42 as an integer. The cell drops the empty fraction.
    QTest::newRow("whole number into a real field") << int(Real) << "C"
                                                    << "42"
                                                    << "42.0"
                                                    << "42";
    QTest::newRow("decimal comma of the user's language") << int(Real) << "de_DE"
                                                          << "3,5"
                                                          << "3.5"
                                                          << "3.5";
    QTest::newRow("grouping of the user's language") << int(Real) << "de_DE"
                                                     << "1.234,5"
                                                     << "1234.5"
                                                     << "1234.5";
    // In German the point groups thousands, so this text could be misread as 125. It has to stay
    // one eighth, because it is the form in which the grid itself shows the value.
    QTest::newRow("the shown form in a comma language") << int(Real) << "de_DE"
                                                        << "0.125"
                                                        << "0.125"
                                                        << "0.125";
    QTest::newRow("integer") << int(Integer) << "C"
                             << "-17"
                             << "-17"
                             << "-17";
    QTest::newRow("integer beyond a double's digits") << int(Integer) << "C"
                                                      << "9007199254740993"
                                                      << "9007199254740993"
                                                      << "9007199254740993";
    // A real without a fraction counts as a whole number, while 2.5 is refused for the same field
    // in wrongKindIsRefused().
    QTest::newRow("whole real into an integer field") << int(Integer) << "C"
                                                      << "3.0"
                                                      << "3"
                                                      << "3";
    QTest::newRow("numeric whole") << int(Numeric) << "C"
                                   << "12"
                                   << "12"
                                   << "12";
    QTest::newRow("numeric fraction") << int(Numeric) << "de_DE"
                                      << "2,5"
                                      << "2.5"
                                      << "2.5";
    // The leading zeros tell text from number here: the digits must arrive as '007' and not as 7.
    QTest::newRow("digits into a text field") << int(Text) << "C"
                                              << "007"
                                              << "'007'"
                                              << "007";
    QTest::newRow("digits into an untyped field") << int(Untyped) << "C"
                                                  << "007"
                                                  << "'007'"
                                                  << "007";
}

void TestGridValues::typedValueIsStoredExactly()
{
    QFETCH(int, column);
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(QString, shown);
    // The default locale belongs to the whole process, so the rows that need "C" name it too and
    // do not depend on what an earlier row set.
    QLocale::setDefault(QLocale(locale));
    // Starting from NULL means that the expected value can only come from the typing.
    makeTypedDb(run().database(), column, QStringLiteral("NULL"));
    run().show();
    editCell(run().grid(), 0, column, typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!run().grid().editing());
    leaveRow(column);
    QCOMPARE(run().services.messages(), QStringList());
    QCOMPARE(holds(run().database(), column, expected), QStringLiteral("1"));
    QCOMPARE(run().shown(0, column), shown);
}

void TestGridValues::numbersShowAsTheSearchMatches_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("seven digits before the point") << int(Real) << "1234567.89"
                                                   << "1234567.89";
    QTest::newRow("tiny") << int(Real) << "1.2345e-05"
                          << "1.2345e-05";
    // SQLite works out the sum when the row is inserted. The result is not 0.3, and the cell has
    // to show the digits that tell the two apart.
    QTest::newRow("no tenth") << int(Real) << "0.1 + 0.2"
                              << "0.30000000000000004";
    // The stored literal and the shown text differ on purpose: 1e20 appears as 1e+20, and it is
    // this shown form that is typed into the search.
    QTest::newRow("large") << int(Real) << "1e20"
                           << "1e+20";
    QTest::newRow("whole real") << int(Real) << "2.0"
                                << "2";
    QTest::newRow("integer") << int(Integer) << "9007199254740993"
                             << "9007199254740993";
    QTest::newRow("numeric fraction") << int(Numeric) << "0.125"
                                      << "0.125";
}

void TestGridValues::numbersShowAsTheSearchMatches()
{
    QFETCH(int, column);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QLocale::setDefault(QLocale(QStringLiteral("de_DE"))); // the screen does not follow it
    // The record starts with id 1. The statements after this move it to id 2 and put one with the
    // value -1 in front, so finding grid row 1 proves a match and not just the row that was
    // current at the start.
    makeTypedDb(run().database(), column, stored);
    // A row before it that the text must pass over.
    execSql(run().database(), QStringLiteral("UPDATE Customers SET rowid = 2;"
                                             "INSERT INTO Customers (rowid, %1) VALUES (1, -1);")
                                  .arg(QString::fromLatin1(fieldOf(column))));
    run().show();
    QCOMPARE(run().shown(1, column), shown);
    // The search list leaves out "Customer Id", so its items are one behind the grid columns:
    // Real, column 2, is item 1.
    run().form()->cboSearch()->setCurrentIndex(column - 1);
    TestSupport::typeInto(run().form()->txtSearch(), shown);
    QCOMPARE(run().currentRow(), 1);
}

void TestGridValues::wrongKindIsRefused_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("letters into an integer field")
        << int(Integer) << "abc"
        << "The field \"Addr1\" takes whole numbers only";
    QTest::newRow("a fraction into an integer field")
        << int(Integer) << "2.5"
        << "The field \"Addr1\" takes whole numbers only";
    // The largest signed 64-bit integer is 9223372036854775807, so these twenty digits are whole
    // but do not fit the field. They must be refused, not rounded to a real.
    QTest::newRow("a whole number beyond the field's range")
        << int(Integer) << "99999999999999999999"
        << "The field \"Addr1\" takes whole numbers only";
    QTest::newRow("letters after digits into a real field")
        << int(Real) << "12x"
        << "The field \"Contact details\" takes numbers only";
    // Number parsing in Qt accepts "inf" as a valid double, so being parsable is not enough for a
    // value to be taken.
    QTest::newRow("infinity into a real field")
        << int(Real) << "inf"
        << "The field \"Contact details\" takes numbers only";
    QTest::newRow("letters into a numeric field") << int(Numeric) << "abc"
                                                  << "The field \"Addr2\" takes numbers only";
}

void TestGridValues::wrongKindIsRefused()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    makeTypedDb(run().database(), column, QStringLiteral("1"));
    const QString field = QString::fromLatin1(fieldOf(column));
    // quote() writes a value as an SQL literal, so 1, 1.0 and '1' come out differently, and
    // comparing the two results checks the kind along with the value.
    const QString query = QStringLiteral("SELECT quote(%1) FROM Customers").arg(field);
    const QStringList before = querySql(run().database(), query);
    run().show();
    editCell(run().grid(), 0, column, typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!run().grid().editing());

    // Queued before the row is left, because the question comes up while leaveRow() is still
    // running.
    run().services.queueAnswer(Platform::Answer::Ok); // go back to the row
    leaveRow(column);
    QCOMPARE(run().services.messages().size(), 1);
    QVERIFY2(run().services.messages().at(0).contains(message),
             qPrintable(run().services.messages().at(0)));
    QCOMPARE(run().currentRow(), 0);
    QCOMPARE(run().shown(0, column), typed); // what was typed is kept
    QCOMPARE(querySql(run().database(), query), before);

    // The refused text is still pending, so leaving the row asks a second time. Cancel drops the
    // text, the move to row 1 goes through, and the cell shows the stored value again.
    run().services.queueAnswer(Platform::Answer::Cancel); // discard it
    leaveRow(column);
    QCOMPARE(run().currentRow(), 1);
    QCOMPARE(run().shown(0, column), QStringLiteral("1"));
    QCOMPARE(querySql(run().database(), query), before);
}

void TestGridValues::wrongKindOnTheNewRow()
{
    // Down on the row for new entries saves it; a value of the wrong kind keeps it there.
    makeTypedDb(run().database(), Integer, QStringLiteral("1"));
    run().show();
    // With one record in the table, grid row 1 is the row for new entries, so the refused save is
    // an insert and not an update.
    editCell(run().grid(), 1, Integer, QStringLiteral("abc"));
    run().services.queueAnswer(Platform::Answer::Ok); // go back to the row
    // The editor is still open, so this one key has to close it, try the save and bring up the
    // message. The checks that follow do not wait for anything.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(run().services.messages().size(), 1);
    QVERIFY(run().services.messages().at(0).contains(QStringLiteral("\"Addr1\"")));
    QCOMPARE(run().currentRow(), 1);
    QCOMPARE(run().shown(1, Integer), QStringLiteral("abc"));
    // The message alone does not prove that nothing was inserted, so the records in the file are
    // counted.
    QCOMPARE(querySql(run().database(), QStringLiteral("SELECT count(*) FROM Customers")),
             QStringList{"1"});

    run().services.queueAnswer(Platform::Answer::Cancel); // discard it
    QTest::keyClick(&run().grid(), Qt::Key_Down);
    QCOMPARE(run().currentRow(), 1);
    QCOMPARE(run().shown(1, Integer), QString());
    // One record and the row for new entries: discarding must neither add a row nor take one away.
    QCOMPARE(run().grid().model()->rowCount(), 2);
}

void TestGridValues::oneCurrentCellAfterGoingBack_data()
{
    QTest::addColumn<bool>("enterFirst"); // the editor closed by Enter before the row is left
    QTest::addColumn<Qt::Key>("key");     // how the row is left; no key: a click on row 3
    QTest::newRow("down in the editor") << false << Qt::Key_Down;
    QTest::newRow("down after enter") << true << Qt::Key_Down;
    QTest::newRow("up in the editor") << false << Qt::Key_Up;
    // Qt::Key_unknown is no key to press here but the mark by which the test chooses the mouse
    // click.
    QTest::newRow("click on another row") << true << Qt::Key_unknown;
}

void TestGridValues::oneCurrentCellAfterGoingBack()
{
    // After a refused save and OK, the row being edited is the only one marked: no other cell
    // stays highlighted as if current.
    QFETCH(bool, enterFirst);
    QFETCH(Qt::Key, key);
    makeTypedDb(run().database(), Integer, QStringLiteral("1"));
    // Three records give the edited row, index 1, a neighbour on both sides, so that Up, Down and
    // the click each have a real row to go to.
    execSql(run().database(), QStringLiteral("INSERT INTO Customers (\"Customer Name\", Addr1) "
                                             "VALUES ('Second', 2), ('Third', 3)"));
    run().show();
    editCell(run().grid(), 1, Integer, QStringLiteral("abc"));
    if (enterFirst) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!run().grid().editing());
        // Puts the current cell back on the edited one wherever Enter left it, so that each
        // variant leaves from the same cell.
        run().grid().setCurrentIndex(run().cell(1, Integer));
    }
    run().services.queueAnswer(Platform::Answer::Ok); // go back to the row
    if (key == Qt::Key_unknown) {
        // Item views receive their mouse events on the viewport, and visualRect() is given in the
        // viewport's coordinates.
        QTest::mouseClick(run().grid().viewport(), Qt::LeftButton, {},
                          run().grid().visualRect(run().cell(2, Integer)).center());
    } else {
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    QCOMPARE(run().services.messages().size(), 1);
    QCOMPARE(run().grid().currentIndex(), run().cell(1, Integer));
    // The current index and the selection are kept separately in a selection model, so the check
    // on currentIndex() would miss a cell that stayed highlighted. Comparing the whole list rules
    // out any second cell.
    QCOMPARE(run().grid().selectionModel()->selectedIndexes(),
             QModelIndexList{run().cell(1, Integer)});
    QCOMPARE(run().shown(1, Integer), QStringLiteral("abc"));
    // Typing goes on in the row being edited.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The value 2 is the stored one of the second record: Escape drops the refused "abc".
    QTRY_COMPARE(run().shown(1, Integer), QStringLiteral("2"));
    QCOMPARE(run().grid().selectionModel()->selectedIndexes(),
             QModelIndexList{run().cell(1, Integer)});
}

// QTEST_MAIN supplies a main() with a QApplication, which the widgets need. Because the test class
// is declared in this source file, its moc output has to be included here as well.
QTEST_MAIN(TestGridValues)
#include "tst_gridvalues.moc"
