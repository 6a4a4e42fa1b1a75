/*
 * Sends text to widgets as key events and supplies the rows and search cases that the list-search
 * suites run on. editCell types through typeInto, first at the grid and then at the editor that
 * opens. The expected numbers in addSearchCases are positions in awkwardCustomers, so the two
 * tables must change together.
 */
#include "ListSearchSupport.h"

#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <stdexcept>

namespace TestSupport {

void typeInto(QWidget* widget, const QString& text)
{
    // The letter travels in the event's text alone, without a key code. Each QChar is one UTF-16
    // unit, so a character needing two would arrive as two key presses.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

fDbEdit* openForm(const QPointer<fDbEdit>& form)
{
    // QPointer turns null when the window is destroyed, so a closed form throws here instead of
    // leaving a dangling pointer.
    fDbEdit* shown = form.data();
    if (shown == nullptr) {
        throw std::logic_error("the list-search window is not open");
    }
    return shown;
}

void editCell(DBGrid& grid, int row, int column, const QString& text)
{
    grid.setFocus();
    grid.setCurrentIndex(grid.model()->index(row, column));
    // For "Abc" the grid gets "A" and the editor "bc". The editor must hold the focus by then,
    // since the rest goes to the focus widget.
    typeInto(&grid, text.left(1));
    QVERIFY(grid.editing());
    typeInto(QApplication::focusWidget(), text.mid(1));
}

const QList<QStringList>& awkwardCustomers()
{
    static const QList<QStringList> rows{
        {QString(), "Nobody"},                               // 0: no name at all
        {QString(QLatin1String("")), "Empty"},               // 1: an empty name
        {"Alpha", "A. Person"},                              // 2
        {"bakery", "B. Baker"},                              // 3
        {"O'Brien & Daughters", "M. O'Brien"},               // 4
        {"Starlight Gazers", "S. Gaze"},                     // 5
        {"Star*Light Lamps", "S. Lumen"},                    // 6
        {"Brook Mill", "B. Rook"},                           // 7
        {"\u00C5ngstr\u00F6m Optik", "\u00C5. Lind"},        // 8
        {"\u00E9cole de Cuisine", "\u00C9. Blanc"},          // 9
        {"\u03A3\u03BF\u03C6\u03AF\u03B1", "\u03A3. Nikou"}, // 10
        {"\u0416\u0443\u043A", "\u0416. Petrova"},           // 11
        {"What? Gifts", "W. Query"},                         // 12
        {"#1 Plumbing", "P. Pipe"},                          // 13
        {"[Bracket] Joinery", "J. Square"},                  // 14
        {"Whatnot", "Zed Contact"},                          // 15
    };
    return rows;
}

void addSearchCases()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // "b" expects row 3, "bakery", because it comes before row 7, "Brook Mill".
    QTest::newRow("b finds the lower-case b") << 0 << "b" << 3;
    QTest::newRow("br lies further down") << 0 << "BR" << 7;
    QTest::newRow("apostrophe") << 0 << "o'b" << 4;
    // Read as a wildcard, "star*" would stop at row 5, "Starlight Gazers".
    QTest::newRow("asterisk as itself") << 0 << "star*" << 6;
    QTest::newRow("question mark as itself") << 0 << "what?" << 12;
    QTest::newRow("number sign") << 0 << "#" << 13;
    QTest::newRow("bracket") << 0 << "[b" << 14;
    QTest::newRow("A ring, lower-case typed") << 0 << "\u00E5ng" << 8;
    QTest::newRow("e acute, upper-case typed") << 0 << "\u00C9C" << 9;
    QTest::newRow("sigma, lower-case typed") << 0 << "\u03C3\u03BF" << 10;
    QTest::newRow("zhe, lower-case typed") << 0 << "\u0436" << 11;
    QTest::newRow("other column") << 1 << "zed" << 15;
    QTest::newRow("no match stays") << 0 << "qqq" << 0;
}

} // namespace TestSupport
