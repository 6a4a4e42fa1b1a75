/*
 * Drives the list-search window for tests: opens or finds it, types into its widgets, reads cells
 * back, and supplies customers and search cases that are tied together by row number. A test
 * either opens windows itself between beginWindows() and endWindows(), or lets a ListSearchRun
 * hold one window for its lifetime. Both point Globals::gsDbase at a file in the sandbox before a
 * window opens, and unload the window while the scripted services and the sandbox still exist.
 */
#include "ListSearchSupport.h"

#include "core/Globals.h"
#include "listsearch/DBGrid.h"
#include "listsearch/ListSearch.h"
#include "listsearch/fDbEdit.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QStyledItemDelegate>
#include <QTest>

#include <stdexcept>

namespace TestSupport {

void typeInto(QWidget* widget, const QString& text)
{
    // sendEvent() handles each key before it returns, so the effect of one character is in place
    // when the next is sent. The key code is unknown throughout; only the event's text carries the
    // character.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

fDbEdit* showListSearch(QMdiArea& area)
{
    ListSearch::showListSearchWindow(area);
    (void)QTest::qWaitFor([] { return !ListSearch::listSearchWindowOpening(); }, 60000);
    return area.findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
}

fDbEdit* openForm(const QPointer<fDbEdit>& form)
{
    fDbEdit* shown = form.data();
    // Throws because QVERIFY returns without a value, which a function with a result cannot do.
    if (shown == nullptr) {
        throw std::logic_error("the list-search window is not open");
    }
    return shown;
}

void awaitSave(ListSearch::DBGrid& grid)
{
    QWidget* window = grid.parentWidget();
    while (window != nullptr && qobject_cast<fDbEdit*>(window) == nullptr) {
        window = window->parentWidget();
    }
    // A QPointer, since the window may be deleted while the wait below runs the event loop; that
    // ends the wait just as a finished save does.
    const QPointer<fDbEdit> form = qobject_cast<fDbEdit*>(window);
    QVERIFY(form != nullptr);
    QVERIFY(QTest::qWaitFor([form] { return form.isNull() || !form->saving(); }, 30000));
}

void editCell(ListSearch::DBGrid& grid, int row, int column, const QString& text)
{
    awaitSave(grid);
    grid.setFocus();
    grid.setCurrentIndex(grid.model()->index(row, column));
    // The first character goes to the grid and opens the editor, which then has the focus and gets
    // the rest: for "Alpha", "A" and then "lpha". An empty text sends no key and so starts no
    // editor. The edit is left open, not committed.
    typeInto(&grid, text.left(1));
    QVERIFY(grid.editing());
    typeInto(QApplication::focusWidget(), text.mid(1));
}

const QList<QStringList>& awkwardCustomers()
{
    // Positions matter: addSearchCases() names its expected rows by them, so a new customer
    // belongs at the end.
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
    // "b" stops at row 3, the first name that starts with it, while "BR" passes "bakery" and
    // reaches "Brook Mill" at 7. "star*" must give 6: read as a wildcard it would already match
    // "Starlight Gazers" at 5.
    QTest::newRow("b finds the lower-case b") << 0 << "b" << 3;
    QTest::newRow("br lies further down") << 0 << "BR" << 7;
    QTest::newRow("apostrophe") << 0 << "o'b" << 4;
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

void WindowSuite::beginWindows(const QString& file)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_services = std::make_unique<Platform::ScriptedServices>();
    m_frame = std::make_unique<TestFrame>();
    Globals::gsDbase = m_sandbox->path(file);
    m_frame->window.show();
    QVERIFY(QTest::qWaitForWindowActive(&m_frame->window));
}

void WindowSuite::endWindows(const QPointer<fDbEdit>& form)
{
    if (form) {
        // Answers the question a failed save may ask during the unload. If none is asked, the
        // answer goes unused with the services below.
        m_services->queueAnswer(Platform::Answer::Cancel);
        Platform::Forms::unload(form);
        // Deferred deletions otherwise wait for the event loop; delivered here, they run before
        // the services and the sandbox go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    m_frame.reset();
    m_services.reset();
    m_sandbox.reset();
}

ListSearchRun::ListSearchRun()
{
    Globals::gsDbase = database();
    frame.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&frame.window));
}

ListSearchRun::~ListSearchRun()
{
    if (m_form) {
        services.queueAnswer(Platform::Answer::Cancel);
        Platform::Forms::unload(m_form);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // m_locale was default-constructed with the run, so it holds the default locale from before
    // the test changed it.
    QLocale::setDefault(m_locale);
}

QString ListSearchRun::database() const
{
    return sandbox.path(QStringLiteral("CUSTOMERS.MDB"));
}

void ListSearchRun::show()
{
    ListSearch::showListSearchWindow(*frame.area);
    m_form = frame.area->findChild<fDbEdit*>(QStringLiteral("fDbEdit"));
    QVERIFY(m_form);
    // Each try calls form() again, so a window that closes meanwhile throws instead of leaving a
    // dangling pointer.
    QTRY_VERIFY(form()->txtSearch()->hasFocus());
}

ListSearch::DBGrid& ListSearchRun::grid() const
{
    return *form()->DBGList();
}

QModelIndex ListSearchRun::cell(int row, int column) const
{
    return grid().model()->index(row, column);
}

QString ListSearchRun::shown(int row, int column) const
{
    const QModelIndex index = cell(row, column);
    const auto* delegate = qobject_cast<QStyledItemDelegate*>(grid().itemDelegateForIndex(index));
    if (delegate == nullptr) {
        throw std::logic_error("the grid has no styled delegate");
    }
    // Goes through the delegate with the grid's locale, because the model's raw value can differ
    // from the formatted text.
    return delegate->displayText(index.data(Qt::DisplayRole), grid().locale());
}

int ListSearchRun::currentRow() const
{
    // Gives -1 when the grid has no current cell.
    return grid().currentIndex().row();
}

} // namespace TestSupport
