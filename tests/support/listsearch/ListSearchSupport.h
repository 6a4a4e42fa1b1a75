#pragma once

#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"

#include <QList>
#include <QLocale>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace ListSearch {
class DBGrid;
}
class fDbEdit;
class QMdiArea;
class QWidget;

// What the list-search window's suites share.
namespace TestSupport {

// Keys as a keyboard delivers them, letters beyond Latin-1 included.
void typeInto(QWidget* widget, const QString& text);

// The list-search window a test opened; throws when it is not open (any more).
fDbEdit* openForm(const QPointer<fDbEdit>& form);

// Shows the list-search window as the Edit command does and waits while its rows are opened on
// a job (a server table's are): the window, or null when it could not be shown.
fDbEdit* showListSearch(QMdiArea& area);

// Types into a cell of the grid as the user does: the first key starts the cell's editor. A
// save still running apart is waited for first, as the user sees it end before typing on.
void editCell(ListSearch::DBGrid& grid, int row, int column, const QString& text);

// Waits while the grid's row being edited is saved apart; its outcome, and any question it
// asks, are then through.
void awaitSave(ListSearch::DBGrid& grid);

// Customers whose names make searching hard, in table order: (name, contact) pairs for
// makeCustomersDb.
const QList<QStringList>& awkwardCustomers();

// Searches in awkwardCustomers(), as a test's data table: the search column's item, the text
// typed into the search box, the row that becomes current.
void addSearchCases();

// A suite of tests that open list-search windows themselves (a server table's, for one): each
// test's sandbox, scripted stand-in and stand-in frame, made by beginWindows() from init() and
// gone with endWindows() from cleanup().
class WindowSuite : public QObject
{
protected:
    // The frame shown and active; the current database named file in the sandbox.
    void beginWindows(const QString& file);
    // Unloads the test's window if it is still open (a failed save discarded), then the frame,
    // the stand-in and the sandbox go, with any other window still in the frame.
    void endWindows(const QPointer<fDbEdit>& form);

    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<Platform::ScriptedServices> m_services;
    std::unique_ptr<TestFrame> m_frame;
};

// One test's list-search window: a sandbox, the scripted stand-in, a stand-in frame shown and
// active, and the window opened by show() over the database at database(). The end unloads the
// window (a failed save discarded) and puts the user's locale back.
class ListSearchRun
{
public:
    ListSearchRun();
    ~ListSearchRun();
    ListSearchRun(const ListSearchRun&) = delete;
    ListSearchRun& operator=(const ListSearchRun&) = delete;

    QString database() const;
    // Opens the window over database() and waits until the search box has the focus.
    void show();
    fDbEdit* form() const { return openForm(m_form); }
    ListSearch::DBGrid& grid() const;
    QModelIndex cell(int row, int column) const;
    // The text the cell shows, as its delegate draws it.
    QString shown(int row, int column) const;
    int currentRow() const;

    Sandbox sandbox;
    Platform::ScriptedServices services;
    TestFrame frame;

private:
    QPointer<fDbEdit> m_form;
    QLocale m_locale;
};

} // namespace TestSupport
