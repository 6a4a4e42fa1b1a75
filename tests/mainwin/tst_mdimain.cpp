// The frame through the real window on the offscreen platform: start, restart, close, the menu
// tree, the toolbar and the commands that stay inside the frame.
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "base/Twips.h"
#include "core/Committable.h"
#include "core/Globals.h"
#include "core/Main.h"
#include "core/Settings.h"
#include "core/SettingsProfile.h"
#include "mainwin/fDummy.h"
#include "mainwin/mdiMain.h"
#include "platform/Forms.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolBar>

#include <memory>

namespace {

// The program looks for its database beside its own executable, so this path is also what
// Globals::gsDbase must hold when the settings name no usable default.
QString sample()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Halvoren.mdb");
}

// Reads the settings file again on each call, so a check sees what the program has written by
// then. An absent key comes back as "<missing>", which tells it apart from a key stored with an
// empty value.
QString ini(const QString& section, const QString& key)
{
    return Globals::SettingsProfile::lookup(TestSupport::readFile(Globals::gsIniFile), section, key)
        .value_or(QStringLiteral("<missing>"));
}

// A child window with work it will not give up.
class Refusing : public QWidget, public Globals::Committable
{
public:
    // The count shows how often the frame asked, and the scripted answer decides the close: false
    // must keep the frame open, true lets it go. closeAsksPendingWork switches the answer between
    // two attempts on the same child.
    bool commitPendingWork() override
    {
        ++asked;
        return answer;
    }
    int asked = 0;
    bool answer = false;
};

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so a row starts
// with a fresh sandbox and an empty record of service calls. The sample database is the exception:
// it is copied once for the whole run, and a test that moves it must put it back. Tests that need
// the loaded program go through start(); those that check the frame as designed construct mdiMain
// directly and skip load().
class tst_mdiMain : public QObject
{
    Q_OBJECT

private:
    // Starts the program the way main() does: Main loads and shows the frame.
    void start(std::unique_ptr<mdiMain>& frame)
    {
        // The frame is built inside the callback, and the caller's pointer is assigned before
        // load() runs. Code that is called back during load() can therefore already reach the
        // frame through that variable.
        const bool started = Globals::Main(&fDummy::create, [&] {
            frame = std::make_unique<mdiMain>();
            frame->load();
            frame->show();
        });
        QVERIFY(started);
        QVERIFY(frame);
        // Showing a window is asynchronous. Waiting here lets the callers check geometry and
        // visibility without each having to wait for the window first.
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    }

    // The values go into the file exactly as given, without conversion, so rows with leading
    // spaces, signs, exponents or plain garbage reach the program's own parser. The unit is the
    // twip, 15 to the pixel in these tests.
    void writePosition(const QByteArray& left, const QByteArray& top, const QByteArray& width,
                       const QByteArray& height)
    {
        TestSupport::writeFile(m_sandbox->path(QStringLiteral("Halvoren.ini")),
                               "[Position]\nLeft=" + left + "\nTop=" + top + "\nWidth=" + width +
                                   "\nHeight=" + height + "\n");
    }

    // Holds the folder that the tests write Halvoren.ini into. It is replaced for each test, so
    // settings saved by one close do not leak into the next start.
    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    // Stands in for message boxes, the help window and the clock, and records the calls so that a
    // test can inspect them afterwards.
    std::unique_ptr<Platform::ScriptedServices> m_services;

private slots:
    void initTestCase()
    {
        // The sample database lies in the program's folder, as after installation.
        QFile::remove(sample());
        // QFile::copy does not overwrite an existing file and returns false instead. That is why a
        // copy left over from an interrupted run is removed first.
        QVERIFY(QFile::copy(TestSupport::binDir() + QStringLiteral("/Halvoren.mdb"), sample()));
    }

    void cleanupTestCase() { QFile::remove(sample()); }

    void init()
    {
        m_sandbox = std::make_unique<TestSupport::Sandbox>();
        m_services = std::make_unique<Platform::ScriptedServices>();
    }

    void cleanup()
    {
        // The services go before the sandbox, the reverse of the order in init().
        m_services.reset();
        m_sandbox.reset();
    }

    // Covers a full round trip: defaults without a settings file, a move and resize, the values
    // saved on close, and a second start that must come back to the same outer rectangle.
    void firstStartThenRestart()
    {
        std::unique_ptr<mdiMain> frame;
        start(frame);
        // Starting alone must not create the settings file; it is written on close. The next
        // checks therefore see built-in defaults and not stored values.
        QVERIFY(!QFile::exists(Globals::gsIniFile));
        QCOMPARE(frame->frameGeometry(), QRect(0, 0, 640, 480));
        QCOMPARE(frame->windowTitle(), QStringLiteral("Halvore for Windows 95  1.0"));
        QCOMPARE(frame->panelText(1), QStringLiteral("Ver 1.0.0"));
        QCOMPARE(frame->panelText(2), QStringLiteral("Ready"));
        // The panel stays empty although gsDbase already holds the sample path. It names a
        // database only when one was set as default, as storedDefaultKeepsItsCase shows.
        QCOMPARE(frame->panelText(3), QString());
        QCOMPARE(Globals::gsDbase, sample());
        QVERIFY(m_services->messages().isEmpty());
        QVERIFY(!frame->button(QStringLiteral("Print"))->isEnabled());
        // Save is enabled in the frame as constructed, as toolbar() checks, so this state comes
        // from the start sequence. Print is disabled from the beginning.
        QVERIFY(!frame->button(QStringLiteral("Save"))->isEnabled());
        for (const char* key : {"New", "Open", "Help"}) {
            QVERIFY2(frame->button(QString::fromLatin1(key))->isEnabled(), key);
        }
        QVERIFY(frame->findChild<QAction*>(QStringLiteral("mnuEditListSearch"))->isEnabled());
        QCOMPARE(Globals::frame(), frame.get());

        frame->move(45, 30);
        frame->resize(600, 420);
        // The window system may apply the move later, so the position is polled. At 15 twips to
        // the pixel, 45 becomes 675 and 30 becomes 450, the numbers expected in the file below.
        QTRY_COMPARE(frame->pos(), QPoint(45, 30));
        // The settings keep the outer size, decoration included.
        const QRect outer = frame->frameGeometry();
        QVERIFY(frame->close());
        QCOMPARE(ini(QStringLiteral("Position"), QStringLiteral("Left")), QStringLiteral("675"));
        QCOMPARE(ini(QStringLiteral("Position"), QStringLiteral("Top")), QStringLiteral("450"));
        QCOMPARE(ini(QStringLiteral("Position"), QStringLiteral("Width")),
                 QString::number(outer.width() * 15));
        QCOMPARE(ini(QStringLiteral("Position"), QStringLiteral("Height")),
                 QString::number(outer.height() * 15));
        // Checks the raw text because ini() hides the detail: a positive number is stored with a
        // leading space, and the lookup strips it, which is why the comparisons above see "675".
        QVERIFY(TestSupport::readFile(Globals::gsIniFile).contains("Left= 675\n"));
        // The help window is closed on the way out.
        QCOMPARE(m_services->calls(QStringLiteral("help")).constLast().text,
                 QStringLiteral("Quit"));
        // The first frame must be gone before the second start. Assigning a new one to the pointer
        // would destroy the old frame only after its successor had been constructed, and both
        // would exist for a moment.
        frame.reset();

        start(frame);
        QCOMPARE(frame->frameGeometry(), outer);
    }

    void startLoadOrder()
    {
        // Status "Retrieving defaults" is shown before the default database is looked up.
        std::unique_ptr<mdiMain> frame;
        QStringList panel2;
        // The hook runs while the message box is being "shown", so it captures the status text at
        // that very moment. Checking after start() would be too late, as the panel already reads
        // "Ready" by then.
        m_services->setOnMsgBox(
            [&](const Platform::ScriptedServices::Call&) { panel2 << frame->panelText(2); });
        TestSupport::writeFile(m_sandbox->path(QStringLiteral("Halvoren.ini")),
                               "[Database]\nDefault=/nowhere/HALVOREN.MDB\n");
        const bool started = Globals::Main(&fDummy::create, [&] {
            frame = std::make_unique<mdiMain>();
            frame->load();
            frame->show();
        });
        QVERIFY(started);
        // One box, not two: the stored default is reported as missing, then the sample is found
        // and used without a further message. Compare missingSampleDatabase, where the second step
        // fails as well.
        QCOMPARE(m_services->messages().size(), 1);
        QVERIFY(m_services->messages().first().endsWith(
            QStringLiteral("\r\n/nowhere/HALVOREN.MDB cannot be found.")));
        QCOMPARE(panel2, QStringList{QStringLiteral("Retrieving defaults")});
        QCOMPARE(Globals::gsDbase, sample());
        QCOMPARE(frame->panelText(2), QStringLiteral("Ready"));
    }

    void storedDefaultKeepsItsCase()
    {
        // The mixed-case file name matters on a case-sensitive file system: had the program
        // changed the case of the path, it would not find the file and would show a message.
        const QString stored = m_sandbox->path(QStringLiteral("Data/halvoren.Mdb"));
        QDir().mkpath(m_sandbox->path(QStringLiteral("Data")));
        TestSupport::makeCustomersDb(stored);
        // Section and key are in lower case and the value has blanks on both sides. The lookup
        // must ignore case in the names and trim the value, yet leave the case of the path itself
        // alone.
        TestSupport::writeFile(m_sandbox->path(QStringLiteral("Halvoren.ini")),
                               "[database]\ndefault =  " + stored.toUtf8() + "  \n");
        std::unique_ptr<mdiMain> frame;
        start(frame);
        QCOMPARE(Globals::gsDbase, stored);
        QCOMPARE(frame->panelText(3), stored);
        QVERIFY(m_services->messages().isEmpty());
    }

    void missingSampleDatabase()
    {
        const QString away = sample() + QStringLiteral(".away");
        QVERIFY(QFile::rename(sample(), away));
        std::unique_ptr<mdiMain> frame;
        start(frame);
        // The file is put back before the checks. A failing QVERIFY or QCOMPARE returns from the
        // function at once, and the later tests would then run without their database.
        QVERIFY(QFile::rename(away, sample()));
        const auto boxes = m_services->calls(QStringLiteral("msgBox"));
        // The first box comes from the search for the database, the second from giving up on it.
        // The frame still opens, only without a database and with the list-search command
        // disabled.
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes.at(0).text.endsWith(sample() + QStringLiteral(" cannot be found.")));
        QCOMPARE(boxes.at(1).text, QStringLiteral("Cannot find ") + sample());
        QCOMPARE(boxes.at(1).style, 0);
        QCOMPARE(boxes.at(1).title, Globals::gsAppTitle);
        QVERIFY(!frame->findChild<QAction*>(QStringLiteral("mnuEditListSearch"))->isEnabled());
        QVERIFY(frame->isVisible());
        QCOMPARE(frame->panelText(3), QString());
    }

    void impossiblePositions_data()
    {
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<QByteArray>("top");
        QTest::addColumn<QByteArray>("width");
        QTest::addColumn<QByteArray>("height");
        QTest::addColumn<QRect>("expected");
        // Divided by 15, the stored numbers give left 100, top 50, width 400 and height 300. The
        // rows below each spoil part of this set.
        QTest::newRow("usable") << QByteArray(" 1500") << QByteArray(" 750") << QByteArray(" 6000")
                                << QByteArray(" 4500") << QRect(100, 50, 400, 300);
        // -600 twips are -40 pixels. A window 400 wide then still reaches to 360, so it is partly
        // visible and its position is accepted.
        QTest::newRow("negative edge is kept")
            << QByteArray("-600") << QByteArray(" 0") << QByteArray(" 6000") << QByteArray(" 4500")
            << QRect(-40, 0, 400, 300);
        // One unusable dimension discards both: the height of 4500 twips would be fine, but the
        // size falls back to 640 by 480 as a pair. The position is judged separately and survives.
        QTest::newRow("zero width") << QByteArray(" 1500") << QByteArray(" 750") << QByteArray(" 0")
                                    << QByteArray(" 4500") << QRect(100, 50, 640, 480);
        QTest::newRow("negative height")
            << QByteArray(" 1500") << QByteArray(" 750") << QByteArray(" 6000")
            << QByteArray("-4500") << QRect(100, 50, 640, 480);
        // 999999 twips are about 66667 pixels, so the size falls back to the default while the
        // position stays.
        QTest::newRow("larger than any screen")
            << QByteArray(" 0") << QByteArray(" 0") << QByteArray(" 999999") << QByteArray(" 4500")
            << QRect(0, 0, 640, 480);
        // 900000 twips are 60000 pixels, beyond the screen. Both coordinates return to 0, although
        // the top of 750 twips would have been usable alone, and the valid size of 400 by 300 is
        // kept.
        QTest::newRow("off every screen")
            << QByteArray(" 900000") << QByteArray(" 750") << QByteArray(" 6000")
            << QByteArray(" 4500") << QRect(0, 0, 400, 300);
        // Numbers of this magnitude do not fit an int, so the program has to reject them before or
        // during the conversion to pixels. The result is the same as for a window off the screen.
        QTest::newRow("beyond any coordinate")
            << QByteArray("1e300") << QByteArray("-1e300") << QByteArray(" 6000")
            << QByteArray(" 4500") << QRect(0, 0, 400, 300);
        // "12abc" is 12 twips, which rounds to one pixel.
        QTest::newRow("garbage") << QByteArray("abc") << QByteArray("12abc") << QByteArray("x")
                                 << QByteArray("") << QRect(0, 1, 640, 480);
    }

    void impossiblePositions()
    {
        QFETCH(QByteArray, left);
        QFETCH(QByteArray, top);
        QFETCH(QByteArray, width);
        QFETCH(QByteArray, height);
        QFETCH(QRect, expected);
        writePosition(left, top, width, height);
        std::unique_ptr<mdiMain> frame;
        start(frame);
        // For a negative edge only the sign and the size are firm; the exact offset is left to the
        // window system.
        if (expected.left() < 0) {
            // The window system may pull a window partly off the screen back a little.
            QVERIFY(frame->frameGeometry().left() < 0);
            QCOMPARE(frame->frameGeometry().size(), expected.size());
        } else {
            QCOMPARE(frame->frameGeometry(), expected);
        }
    }

    void closeSavesTheReportedPlace_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("maximised: the place it fills") << true;
        QTest::newRow("minimised: the place it returns to") << false;
    }

    void closeSavesTheReportedPlace()
    {
        QFETCH(bool, maximised);
        writePosition(" 1500", " 750", " 6000", " 4500");
        std::unique_ptr<mdiMain> frame;
        start(frame);
        QRect expected(100, 50, 400, 300); // the twips above at 15 to the pixel
        if (maximised) {
            frame->showMaximized();
            // The state flag can change before the new geometry arrives. Waiting for a width above
            // the restored 400 as well makes sure that the expected rectangle is the maximised
            // one.
            QTRY_VERIFY(frame->isMaximized() && frame->frameGeometry().width() > 400);
            expected = frame->frameGeometry();
        } else {
            frame->showMinimized();
            QTRY_VERIFY(frame->isMinimized());
        }
        QVERIFY(frame->close());
        const auto stored = [this](const char* key) {
            return ini(QStringLiteral("Position"), QString::fromLatin1(key)).toDouble();
        };
        // Converts the stored twips back to pixels, since the expected rectangle is in pixels. For
        // the minimised row that is still the rectangle written at the start, not the place of the
        // minimised window.
        QCOMPARE(QRect(Twips::toPixelsX(stored("Left")), Twips::toPixelsY(stored("Top")),
                       Twips::toPixelsX(stored("Width")), Twips::toPixelsY(stored("Height"))),
                 expected);
    }

    void statusPanelsAreHeardAsTheyChange()
    {
        std::unique_ptr<mdiMain> frame;
        start(frame);
        auto* panel = frame->findChild<QLabel*>(QStringLiteral("Panel3"));
        const auto heard = [panel] {
            return QAccessible::queryAccessibleInterface(panel)->text(QAccessible::Name);
        };
        // The whole path is heard, even where the panel cuts it short.
        const QString path = QStringLiteral("/home/ann/a very long folder name/Sales.mdb");
        // A narrow frame leaves the third panel too little room for the path, so the accessible
        // name has to come from the full text and not from what is painted.
        frame->resize(300, 200);
        frame->setPanelText(3, path);
        QCOMPARE(heard(), QStringLiteral("Current database: ") + path);
        frame->setPanelText(3, QString());
        QCOMPARE(heard(), QStringLiteral("Current database"));
    }

    void activeWindowSaysWhereItsRowsAre()
    {
        std::unique_ptr<mdiMain> frame;
        start(frame);
        auto* remote = new QWidget;
        // The frame reads the note from this dynamic property, so a child needs no special class
        // to take part. The other child has no such property.
        remote->setProperty("activityNote", QStringLiteral("Customers on server db/sales"));
        QMdiSubWindow* onServer = frame->mdiArea()->addSubWindow(remote);
        QMdiSubWindow* local = frame->mdiArea()->addSubWindow(new QWidget);
        onServer->show();
        local->show();
        frame->mdiArea()->setActiveSubWindow(onServer);
        QCOMPARE(frame->panelText(2), QStringLiteral("Customers on server db/sales"));
        // Leaving a window with a note puts "Ready" back, because the note no longer applies. The
        // step after this one shows that a message which is not such a note is left alone.
        frame->mdiArea()->setActiveSubWindow(local);
        QCOMPARE(frame->panelText(2), QStringLiteral("Ready"));
        // Another message stays until a window with a note of its own is active again.
        frame->setPanelText(2, QStringLiteral("Compacting"));
        frame->mdiArea()->setActiveSubWindow(nullptr);
        frame->mdiArea()->setActiveSubWindow(local);
        QCOMPARE(frame->panelText(2), QStringLiteral("Compacting"));
        frame->mdiArea()->setActiveSubWindow(onServer);
        QCOMPARE(frame->panelText(2), QStringLiteral("Customers on server db/sales"));
    }

    void closeAsksPendingWork()
    {
        std::unique_ptr<mdiMain> frame;
        start(frame);
        auto* child = new Refusing;
        child->setWindowTitle(QStringLiteral("Pending"));
        frame->mdiArea()->addSubWindow(child)->show();
        Platform::Forms::load(child);
        // Drops the calls recorded during the start, so that the help check below covers the
        // refused close alone.
        m_services->clear();

        // A refusal must stop the close before it has side effects: no settings are saved and the
        // help window is not told to quit. The child is asked once per attempt, hence 1 here and 2
        // after the second.
        QVERIFY(!frame->close());
        QCOMPARE(child->asked, 1);
        QVERIFY(frame->isVisible());
        QVERIFY(!QFile::exists(Globals::gsIniFile));
        QVERIFY(m_services->calls(QStringLiteral("help")).isEmpty());

        child->answer = true;
        QVERIFY(frame->close());
        QCOMPARE(child->asked, 2);
        QVERIFY(QFile::exists(Globals::gsIniFile));
    }

    // The three lists run in parallel and their first element is the menu itself. In the File row,
    // index 7 is mnuFileServerTables, captioned "&Server Tables...", with context 10. A context of
    // 0 also stands for an item without the property, since an invalid QVariant converts to 0.
    void menuTree_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QList<int>>("contexts");
        QTest::newRow("File") << "mnuFile" << QStringList{"mnuFile",        "mnuFileNew",
                                                          "mnuFileOpen",    "mnuFileSepBar1",
                                                          "mnuFileCompact", "mnuFileRepair",
                                                          "mnuFileSepBar3", "mnuFileServerTables",
                                                          "mnuFileSepBar2", "mnuFileExit"}
                              << QStringList{"&File",
                                             "&New...",
                                             "&Open...",
                                             "-",
                                             "&Compact Database...",
                                             "&Repair Database...",
                                             "-",
                                             "&Server Tables...",
                                             "-",
                                             "E&xit"}
                              << QList<int>{4, 5, 6, 0, 7, 8, 0, 10, 0, 9};
        QTest::newRow("Edit") << "mnuEdit"
                              << QStringList{"mnuEdit", "mnuEditListSearch", "mnuEditOpenTable"}
                              << QStringList{"&Edit", "&Example List-Search window ...",
                                             "Open &Table..."}
                              << QList<int>{16, 85, 85};
        QTest::newRow("Window") << "mnuWindow"
                                << QStringList{"mnuWindow", "mnuWindowCascade",
                                               "mnuWindowTileVertical", "mnuWindowTileHorizontal",
                                               "mnuWindowArrange"}
                                << QStringList{"&Window", "&Cascade", "Tile &Vertical",
                                               "Tile &Horizontal", "&Arrange Icons"}
                                << QList<int>{18, 0, 0, 0, 0};
        QTest::newRow("Help") << "mnuHelp"
                              << QStringList{"mnuHelp",        "mnuHelpContents", "mnuHelpSearch",
                                             "mnuHelpSepBar1", "mnuHelpOnHelp",   "mnuHelpSepBar2",
                                             "mnuHelpAbout"}
                              << QStringList{"&Help",    "&Contents...",       "&Search...",
                                             "-",        "&How to use Help..", "-",
                                             "&About..."}
                              << QList<int>{19, 0, 0, 0, 0, 0, 0};
    }

    void menuTree()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, names);
        QFETCH(QStringList, captions);
        QFETCH(QList<int>, contexts);
        // The frame is constructed but not loaded, so the items appear as designed. Each must be
        // enabled here, even the list-search command that a start without a database disables.
        mdiMain frame;
        QCOMPARE(frame.property("helpContext").toInt(), 23);
        QStringList barOrder;
        for (const QAction* action : frame.menuBar()->actions()) {
            barOrder << action->objectName();
        }
        QCOMPARE(barOrder, (QStringList{"mnuFile", "mnuEdit", "mnuWindow", "mnuHelp"}));

        const auto* box = frame.findChild<QMenu*>(menu);
        QVERIFY(box != nullptr);
        QStringList gotNames{box->objectName()};
        QStringList gotCaptions{box->title()};
        QList<int> gotContexts{box->property("helpContext").toInt()};
        // The menu and the action that represents it in the menu bar are separate objects, so the
        // help context has to be set on both.
        QCOMPARE(box->menuAction()->property("helpContext").toInt(), gotContexts.first());
        for (const QAction* item : box->actions()) {
            gotNames << item->objectName();
            // A separator is the item stored as "-"; it shows no text of its own.
            gotCaptions << (item->isSeparator() ? QStringLiteral("-") : item->text());
            gotContexts << item->property("helpContext").toInt();
            QVERIFY(item->shortcut().isEmpty());
            QVERIFY(item->isEnabled());
            QVERIFY(!item->isChecked());
            QVERIFY(item->isSeparator() ? item->text().isEmpty() : !item->text().isEmpty());
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotCaptions, captions);
        QCOMPARE(gotContexts, contexts);
    }

    void toolbar_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("enabledAtDesign");
        QTest::newRow("New") << "New"
                             << "Create New Database" << true;
        QTest::newRow("Open") << "Open"
                              << "Open existing database" << true;
        QTest::newRow("Print") << "Print"
                               << "Print Graph" << false;
        QTest::newRow("Save") << "Save"
                              << "Save changes" << true;
        QTest::newRow("Help") << "Help"
                              << "Show Help" << true;
    }

    void toolbar()
    {
        QFETCH(QString, key);
        QFETCH(QString, tooltip);
        QFETCH(bool, enabledAtDesign);
        mdiMain frame;
        const QToolBar* bar = frame.toolbar();
        QCOMPARE(bar->objectName(), QStringLiteral("tlbarMain"));
        QStringList order;
        for (const QAction* action : bar->actions()) {
            order << action->objectName();
            QVERIFY(!action->isSeparator());
        }
        QCOMPARE(order, (QStringList{"New", "Open", "Print", "Save", "Help"}));
        const QAction* button = frame.button(key);
        QVERIFY(button != nullptr);
        QCOMPARE(button->toolTip(), tooltip);
        QVERIFY(button->text().isEmpty());
        QCOMPARE(button->isEnabled(), enabledAtDesign);
        QVERIFY(!button->icon().pixmap(16, 16).isNull());
    }

    // Runs the same layout check twice, since a style change makes the toolbar lay out its buttons
    // again and could bring back gaps that were removed at the start.
    void toolbarButtonsSitSideBySide_data()
    {
        QTest::addColumn<bool>("styleChanged");
        QTest::newRow("at start") << false;
        QTest::newRow("after a change of style") << true;
    }

    void toolbarButtonsSitSideBySide()
    {
        mdiMain frame;
        frame.resize(640, 480);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QFETCH(bool, styleChanged);
        if (styleChanged) {
            // The program's style changes while it runs (as with a change of desktop theme).
            QApplication::setStyle(QStyleFactory::create(QApplication::style()->name()));
            QTest::qWait(50); // the toolbar lays its buttons out again
        }
        const QList<QAction*> buttons = frame.toolbar()->actions();
        for (qsizetype i = 1; i < buttons.size(); ++i) {
            const QRect left = frame.toolbar()->widgetForAction(buttons.at(i - 1))->geometry();
            const QRect right = frame.toolbar()->widgetForAction(buttons.at(i))->geometry();
            // QRect::right() is left + width - 1, so touching neighbours differ by one: a button
            // 24 pixels wide at 0 has right() 23, and the next must begin at 24.
            QCOMPARE(right.left(), left.right() + 1);
            QCOMPARE(right.top(), left.top());
        }
    }

    // The trigger is the object name of either a menu item or a toolbar button, as both are
    // QActions found by name. An empty command means that no help call may be recorded.
    void helpCommands_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("command");
        QTest::newRow("contents") << "mnuHelpContents"
                                  << "Contents";
        QTest::newRow("search") << "mnuHelpSearch"
                                << "Search";
        QTest::newRow("how to use help") << "mnuHelpOnHelp"
                                         << "HelpOnHelp";
        QTest::newRow("Help button") << "Help"
                                     << "Contents";
        QTest::newRow("Save button does nothing") << "Save"
                                                  << "";
        QTest::newRow("Print button does nothing") << "Print"
                                                   << "";
    }

    void helpCommands()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, command);
        mdiMain frame;
        QAction* action = frame.findChild<QAction*>(trigger);
        QVERIFY(action != nullptr);
        // A disabled QAction ignores trigger(), and Print starts out disabled. Without this line
        // its row would pass without reaching a handler.
        action->setEnabled(true);
        action->trigger();
        QStringList got;
        for (const auto& call : m_services->calls(QStringLiteral("help"))) {
            got << call.text;
            QCOMPARE(call.style, 0);
        }
        QCOMPARE(got, command.isEmpty() ? QStringList() : QStringList{command});
        QVERIFY(m_services->calls(QStringLiteral("msgBox")).isEmpty());
    }

    void exitClosesTheFrame()
    {
        std::unique_ptr<mdiMain> frame;
        start(frame);
        frame->findChild<QAction*>(QStringLiteral("mnuFileExit"))->trigger();
        QVERIFY(!frame->isVisible());
        QVERIFY(QFile::exists(Globals::gsIniFile));
    }

    // The response goes in as 1 and must still be 1 afterwards, while the error is reported in a
    // single message box under the program's title.
    void dataError()
    {
        mdiMain frame;
        int response = 1;
        frame.Data1_Error(3049, response);
        QCOMPARE(response, 1);
        const auto boxes = m_services->calls(QStringLiteral("msgBox"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().style, 48);
        QCOMPARE(boxes.first().title, Globals::gsAppTitle);
        QVERIFY(!boxes.first().text.isEmpty());
        QVERIFY(frame.findChild<QWidget*>(QStringLiteral("Data1"))->isHidden());
    }

    void statusPanels()
    {
        const QDateTime fixed(QDate(2026, 3, 4), QTime(13, 5));
        // The clock is fixed before the frame exists, so the date and time panels cannot pick up
        // the real time first.
        m_services->setNow(fixed);
        mdiMain frame;
        frame.resize(640, 480);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        const QLocale locale = QLocale::system();
        QTRY_COMPARE(frame.panelText(4), locale.toString(fixed.date(), QLocale::ShortFormat));
        QCOMPARE(frame.panelText(5), locale.toString(fixed.time(), QLocale::ShortFormat));
        const int panel3 = frame.findChild<QLabel*>(QStringLiteral("Panel3"))->width();
        frame.resize(400, 480);
        // The third panel absorbs the change in width. At 400 pixels the first two still take
        // their fixed 67 + 133 = 200, and the date and time panels keep at least 27 each.
        QTRY_VERIFY(frame.findChild<QLabel*>(QStringLiteral("Panel3"))->width() < panel3);
        QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("Panel1"))->width(), 67);
        QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("Panel2"))->width(), 133);
        QVERIFY(frame.findChild<QLabel*>(QStringLiteral("Panel4"))->width() >= 27);
        QVERIFY(frame.findChild<QLabel*>(QStringLiteral("Panel5"))->width() >= 27);

        frame.setProgress(40);
        QVERIFY(frame.findChild<QWidget*>(QStringLiteral("progress"))->isVisible());
        // A negative value hides the progress bar; 40 has just made it visible.
        frame.setProgress(-1);
        QVERIFY(!frame.findChild<QWidget*>(QStringLiteral("progress"))->isVisible());
    }

    void windowList()
    {
        mdiMain frame;
        frame.resize(640, 480);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        auto* menu = frame.findChild<QMenu*>(QStringLiteral("mnuWindow"));
        // The window list is rebuilt when the menu is about to open, so the signal is invoked
        // directly instead of popping up the menu. Entries are collected only after
        // mnuWindowArrange has been passed, because the flag is updated at the end of each turn. A
        // checked entry, the active window, is marked with " *".
        auto entries = [&] {
            QMetaObject::invokeMethod(menu, "aboutToShow");
            QStringList result;
            bool below = false;
            for (const QAction* action : menu->actions()) {
                if (below) {
                    result << action->text() + (action->isChecked() ? QStringLiteral(" *") : "");
                }
                below = below || action->objectName() == QLatin1String("mnuWindowArrange");
            }
            return result;
        };
        QCOMPARE(entries(), QStringList());

        auto* first = new QWidget;
        first->setWindowTitle(QStringLiteral("Customers"));
        QMdiSubWindow* one = frame.mdiArea()->addSubWindow(first);
        one->show();
        auto* second = new QWidget;
        second->setWindowTitle(QStringLiteral("R&D"));
        QMdiSubWindow* two = frame.mdiArea()->addSubWindow(second);
        two->show();
        frame.mdiArea()->setActiveSubWindow(two);
        // An ampersand in a menu text marks the shortcut letter, so the title "R&D" must be
        // doubled to "R&&D" to show as written.
        QCOMPARE(entries(), (QStringList{"Customers", "R&&D *"}));

        // Two windows follow the four fixed items, which makes six actions. Index 6 - 2 = 4 is the
        // first window, "Customers", and triggering it must activate that window.
        menu->actions().at(menu->actions().size() - 2)->trigger();
        QCOMPARE(frame.mdiArea()->activeSubWindow(), one);
        QCOMPARE(entries(), (QStringList{"Customers *", "R&&D"}));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because a class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(tst_mdiMain)
#include "tst_mdimain.moc"
