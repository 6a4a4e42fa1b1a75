/*
 * Runs the whole program inside a test: start() goes through Globals::Main and keeps the main
 * window, the menu methods work it with real mouse clicks, and end() takes it down. The menu
 * methods use the window unchecked, so start() must have made it first. storeDefaultDatabase()
 * prepares a database and the settings file that names it.
 */
#include "ProgramSession.h"

#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Main.h"
#include "mainwin/StartUp.h"
#include "mainwin/fDummy.h"
#include "mainwin/mdiMain.h"
#include "platform/Forms.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace TestSupport {

QString storeDefaultDatabase(const Sandbox& sandbox, const QList<QStringList>& rows)
{
    const QString folder = sandbox.path(QStringLiteral("Data"));
    if (!QDir().mkpath(folder)) {
        QTest::qFail(qPrintable(QStringLiteral("cannot make ") + folder), __FILE__, __LINE__);
    }
    const QString database = sandbox.path(QStringLiteral("Data/Halvoren.mdb"));
    makeCustomersDb(database, rows);
    writeFile(sandbox.path(QStringLiteral("Halvoren.ini")),
              "[Database]\nDefault=" + database.toUtf8() + "\n");
    return database;
}

ProgramSession::ProgramSession() = default;

ProgramSession::~ProgramSession()
{
    end();
}

bool ProgramSession::start(const QString& file)
{
    return Globals::Main(&fDummy::create, [&] { m_frame = showMainWindow(file); });
}

void ProgramSession::openMenu(const QString& menu)
{
    auto* shown = m_frame->findChild<QMenu*>(menu);
    QVERIFY(shown != nullptr);
    QMenuBar* bar = m_frame->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(shown->menuAction()).center());
    QTRY_COMPARE(QApplication::activePopupWidget(), shown);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
}

void ProgramSession::choose(const QString& menu, const QString& item)
{
    openMenu(menu);
    // A failed QVERIFY in openMenu() only returns from openMenu(), so the failure has to be asked
    // for here before clicking in a menu that may not be open.
    if (QTest::currentTestFailed()) {
        return;
    }
    auto* shown = m_frame->findChild<QMenu*>(menu);
    auto* action = m_frame->findChild<QAction*>(item);
    QVERIFY(action != nullptr);
    QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(action).center());
    // The popup closes once the click has been taken, so the next step does not meet an open menu.
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
}

void ProgramSession::giveActivationBack()
{
    QTest::qWait(10);
    m_frame->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_frame.get());
}

void ProgramSession::end()
{
    // The main window goes before the remaining forms are discarded. The destructor calls this
    // too, so it can run twice.
    m_frame.reset();
    Platform::Forms::discardAll();
}

} // namespace TestSupport
