// The help viewer, the help commands and context help, on the help file the build made.

#include "PlatformSupport.h"

#include "ScriptedServices.h"
#include "platform/ContextHelp.h"
#include "platform/QtServices.h"
#include "platform/desktop/HelpViewer.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <memory>

using Platform::HelpCommand;
using Platform::HelpViewer;
using TestSupport::visibleViewers;

namespace {

// Full path of the help file in the build's binary folder. init() checks that it is there, and
// run() compares the services' help file with it to know whether a load problem counts as a
// failure.
QString builtHelpFile()
{
    return TestSupport::binDir() + QStringLiteral("/Halvoren.qch");
}

// The tab widget is looked up by its object name and used without a null check, so renaming
// "tabHelp" in the viewer crashes the tests instead of failing them. Index 0 is the contents tab
// and 1 the index tab.
int currentTab(const HelpViewer& viewer)
{
    return viewer.findChild<QTabWidget*>(QStringLiteral("tabHelp"))->currentIndex();
}

QLineEdit& keywordField(const HelpViewer& viewer)
{
    return *viewer.findChild<QLineEdit*>(QStringLiteral("txtKeyword"));
}

// Only the last part of the page's address, so a test can compare "index.html" whatever namespace
// and folder the help file puts in front of it.
QString shownPage(const HelpViewer& viewer)
{
    return viewer.browser().source().fileName();
}

QString shownTitle(const HelpViewer& viewer)
{
    return viewer.browser().documentTitle();
}

// The title of the contents tree's current item, once the tree has been filled.
QString contentsSelection(const HelpViewer& viewer)
{
    // With no current item the index is invalid and the result is an empty string, not an error.
    // The selection may follow the page a little later, so callers poll this with QTRY_COMPARE.
    QHelpContentWidget* tree = viewer.engine()->contentWidget();
    return tree->currentIndex().data(Qt::DisplayRole).toString();
}

// A frame carrying help contexts the way the program's main window does.
struct HelpFrame
{
    QMainWindow window;
    QMdiArea* area = new QMdiArea;
    QMenu* file = nullptr;
    QAction* compact = nullptr;
    QMenu* windowMenu = nullptr;
    QAction* cascade = nullptr;

    // Topics are set in the different places the lookup has to cover: 23 on the window, 4 on the
    // File menu itself, 5 and 7 on its items, and 18 on the Window menu's action instead of on the
    // menu. Cascade gets none, so that F1 on it has to fall back to its menu's 18.
    HelpFrame()
    {
        window.setProperty("helpContext", 23);
        window.setCentralWidget(area);
        file = window.menuBar()->addMenu(QStringLiteral("&File"));
        file->setProperty("helpContext", 4);
        file->addAction(QStringLiteral("&New..."))->setProperty("helpContext", 5);
        compact = file->addAction(QStringLiteral("&Compact Database..."));
        compact->setProperty("helpContext", 7);
        windowMenu = window.menuBar()->addMenu(QStringLiteral("&Window"));
        windowMenu->menuAction()->setProperty("helpContext", 18);
        cascade = windowMenu->addAction(QStringLiteral("&Cascade"));
        Platform::installContextHelp(window);
        window.resize(640, 480);
        window.show();
        // Tests wait for this window to become active before they press F1.
        window.activateWindow();
    }

    // Adds and activates a child window whose topic is on the outer widget, while the returned
    // line edit has none. F1 pressed in the field must therefore look upwards for its topic. A
    // context of 0 stands for no topic: the test that passes it expects the frame's 23. The area
    // owns the sub-window, and through it the child and the field.
    QLineEdit* addChild(int context)
    {
        auto* child = new QWidget;
        child->setProperty("helpContext", context);
        auto* box = new QLineEdit(child);
        QMdiSubWindow* sub = area->addSubWindow(child);
        sub->show();
        area->setActiveSubWindow(sub);
        box->setFocus();
        return box;
    }

    // Opens the menu as the user does and highlights one of its items (or none).
    void openMenu(QMenu& menu, QAction* highlighted)
    {
        // popup() returns at once, where exec() would hold the test in the menu's own event loop.
        // A failing QVERIFY returns from this helper only, so a caller that goes on to press keys
        // has to ask QTest::currentTestFailed() first.
        menu.popup(window.mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        // A null action leaves the menu open with nothing highlighted, which is the case where the
        // menu's own topic is wanted.
        menu.setActiveAction(highlighted);
        QCOMPARE(QApplication::activePopupWidget(), &menu);
    }
};

} // namespace

class tst_help : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commands_data();
    void commands();
    void contentsTreeIsTheBuiltFiles();
    void searchStartsWithAnEmptyKeyword();
    void oneViewerIsReused();
    void quitClosesTheViewer();
    void backAndForward();
    void fullTextSearch();
    void unusableHelpFile_data();
    void unusableHelpFile();
    void contextHelpKey_data();
    void contextHelpKey();
    void contextHelpKeyOpensTheItemsTopic();

private:
    // The reference stays good until a Quit command or cleanup(), both of which end the viewer.
    HelpViewer& run(HelpCommand command, int context = 0);

    // Declared before the services, so that it is also destroyed after them if cleanup() has not
    // run: the services may still be using a help file in this folder.
    std::unique_ptr<TestSupport::TempFolder> m_sandbox;
    std::unique_ptr<Platform::QtServices> m_services;
};

// Runs before each test function and again for each data row, so every row begins with new
// services, no viewer and an empty history.
void tst_help::init()
{
    QVERIFY2(QFile::exists(builtHelpFile()), qPrintable(builtHelpFile()));
    m_sandbox = std::make_unique<TestSupport::TempFolder>();
    m_services = std::make_unique<Platform::QtServices>();
    m_services->setHelpFile(builtHelpFile());
    Platform::setServices(m_services.get());
}

// The global pointer is cleared before the services it points to are destroyed. The closing check
// shows that a viewer which a test left open went away together with its services.
void tst_help::cleanup()
{
    Platform::setServices(nullptr);
    m_services.reset();
    m_sandbox.reset();
    QVERIFY(visibleViewers().isEmpty());
}

// Sends the command through the global services, as the program does, and then fetches the viewer
// from the test's own object. It has to return a reference and so cannot leave early as QVERIFY
// would; qFatal ends the whole run instead.
HelpViewer& tst_help::run(HelpCommand command, int context)
{
    Platform::services().help(command, context);
    auto* viewer = dynamic_cast<HelpViewer*>(m_services->helpViewer());
    if (viewer == nullptr) {
        qFatal("no help viewer after a help command");
    }
    // A load problem is fatal only with the built help file. unusableHelpFile() sets another path
    // and wants to see the problem in the viewer.
    if (m_services->helpFile() == builtHelpFile() && !viewer->problem().isEmpty()) {
        qFatal("the built help file did not load: %s", qPrintable(viewer->problem()));
    }
    return *viewer;
}

void tst_help::commands_data()
{
    QTest::addColumn<HelpCommand>("command");
    QTest::addColumn<int>("context");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("tab"); // 0 contents, 1 index

    QTest::newRow("Contents") << HelpCommand::Contents << 0 << "index.html"
                              << "Halvoren Help" << 0;
    QTest::newRow("Search") << HelpCommand::Search << 0 << "index.html"
                            << "Halvoren Help" << 1;
    QTest::newRow("How to use Help") << HelpCommand::HelpOnHelp << 0 << "helponhelp.html"
                                     << "How to use Help" << 0;

    // Context numbers with the page and title each must open. The numbers have to agree with the
    // ones in the help file: if topic 7 moved to another page there, the row named "context 7"
    // would fail.
    const struct
    {
        int context;
        const char* page;
        const char* title;
    } topics[] = {
        {4, "menu-file.html", "File menu"},
        {5, "file-new.html", "New"},
        {6, "file-open.html", "Open"},
        {7, "file-compact.html", "Compact Database"},
        {8, "file-repair.html", "Repair Database"},
        {9, "file-exit.html", "Exit"},
        {16, "menu-edit.html", "Edit menu"},
        {18, "menu-window.html", "Window menu"},
        {19, "menu-help.html", "Help menu"},
        {23, "mainwindow.html", "The main window"},
        {33, "listsearch.html", "The list-search window"},
        {85, "edit-listsearch.html", "Example List-Search window"},
    };
    for (const auto& topic : topics) {
        QTest::addRow("context %d", topic.context)
            << HelpCommand::Context << topic.context << topic.page << topic.title << 0;
    }
}

// Checks one command in a new viewer. Page, title and tab must be right as soon as the command
// returns; only the contents tree is given time to catch up.
void tst_help::commands()
{
    QFETCH(HelpCommand, command);
    QFETCH(int, context);
    QFETCH(QString, page);
    QFETCH(QString, title);
    QFETCH(int, tab);

    HelpViewer& viewer = run(command, context);
    QVERIFY(viewer.problem().isEmpty());
    QVERIFY(viewer.isVisible());
    QCOMPARE(shownPage(viewer), page);
    QCOMPARE(shownTitle(viewer), title);
    // A page could have the right title and still be blank, so its text is checked as well.
    QVERIFY(!viewer.browser().toPlainText().trimmed().isEmpty());
    QCOMPARE(currentTab(viewer), tab);
    QVERIFY(keywordField(viewer).text().isEmpty());
    // The contents tree follows the page shown.
    QTRY_COMPARE(contentsSelection(viewer), title);
}

void tst_help::contentsTreeIsTheBuiltFiles()
{
    HelpViewer& viewer = run(HelpCommand::Contents);
    QHelpContentModel* model = viewer.engine()->contentModel();
    // The contents model is filled in the background, so its single root entry may not be there
    // yet when the command returns.
    QTRY_COMPARE(model->rowCount(), 1);
    const QModelIndex root = model->index(0, 0);
    QCOMPARE(root.data().toString(), QStringLiteral("Halvoren Help"));
    QStringList chapters;
    for (int row = 0; row < model->rowCount(root); ++row) {
        chapters << model->index(row, 0, root).data().toString();
    }
    // The order counts too: the rows used below rely on it, with the File menu as row 1 under the
    // root.
    QCOMPARE(chapters,
             QStringList({"The main window", "File menu", "Edit menu", "Window menu", "Help menu",
                          "The list-search window", "Messages", "Files the program uses",
                          "Growing your own program", "How to use Help"}));
    QCOMPARE(model->rowCount(model->index(1, 0, root)), 6); // the File menu's commands
    QVERIFY(viewer.engine()->contentWidget()->isExpanded(root));

    // Every entry opens a page of its own title.
    QHelpContentWidget* tree = viewer.engine()->contentWidget();
    // Row 1 under the root is the File menu and row 2 within it its third command, Compact
    // Database.
    const QModelIndex compact = model->index(2, 0, model->index(1, 0, root));
    // Sends the signal the tree gives when an entry is activated, which tests the viewer's answer
    // to it without having to find the entry's place on the screen.
    emit tree->linkActivated(model->contentItemAt(compact)->url());
    QCOMPARE(shownTitle(viewer), QStringLiteral("Compact Database"));
    QVERIFY(viewer.browser().toPlainText().contains(QStringLiteral("first full stop")));
    // Its style sheet comes from the help file too.
    const QVariant style =
        viewer.browser().loadResource(QTextDocument::StyleSheetResource, QUrl("help.css"));
    QVERIFY(style.toByteArray().contains("h1"));
}

void tst_help::searchStartsWithAnEmptyKeyword()
{
    HelpViewer& viewer = run(HelpCommand::Search);
    QLineEdit& keyword = keywordField(viewer);
    auto* index = viewer.engine()->indexWidget();
    // The index also fills in the background. The full count below may be taken only after that,
    // as it is the measure for both the narrowed and the restored list.
    QTRY_VERIFY(index->model()->rowCount() > 40);
    const int all = index->model()->rowCount();

    // Typing narrows the list to the keywords that hold the letters and marks the first that
    // begins with them; Down moves on, Enter opens the marked keyword's topic.
    QTest::keyClicks(&keyword, QStringLiteral("comp"));
    // Two keywords begin with "Compact " and sort by their next letter: "completed" comes before
    // "Database", so the message is marked first and one Down reaches the command.
    QTRY_COMPARE(index->currentIndex().data().toString(),
                 QStringLiteral("Compact completed (message)"));
    QVERIFY(index->model()->rowCount() < all);
    QTest::keyClick(&keyword, Qt::Key_Down);
    QCOMPARE(index->currentIndex().data().toString(), QStringLiteral("Compact Database"));
    QTest::keyClick(&keyword, Qt::Key_Return);
    QCOMPARE(shownPage(viewer), QStringLiteral("file-compact.html"));

    // The next Search starts again with no keyword and the whole index.
    viewer.findChild<QTabWidget*>(QStringLiteral("tabHelp"))->setCurrentIndex(0);
    // The contents tab was brought to the front just before, so tab 1 below can only be the work
    // of this second Search.
    Platform::services().help(HelpCommand::Search, 0);
    QCOMPARE(currentTab(viewer), 1);
    QVERIFY(keyword.text().isEmpty());
    QTRY_COMPARE(index->model()->rowCount(), all);
    QCOMPARE(shownPage(viewer), QStringLiteral("file-compact.html")); // the page stays
}

// The addresses are compared, so a second viewer that showed the right page would still fail.
void tst_help::oneViewerIsReused()
{
    HelpViewer* first = &run(HelpCommand::Contents);
    QCOMPARE(&run(HelpCommand::Context, 7), first);
    QCOMPARE(&run(HelpCommand::Search), first);
    QCOMPARE(&run(HelpCommand::HelpOnHelp), first);
    QCOMPARE(visibleViewers().size(), 1);

    // Closed by the user, it comes back for the next command.
    first->close();
    // Closing may only hide the viewer. The same pointer is used again after this, so a viewer
    // that deleted itself on closing would leave it dangling.
    QVERIFY(visibleViewers().isEmpty());
    QCOMPARE(&run(HelpCommand::Context, 33), first);
    QVERIFY(first->isVisible());
    QCOMPARE(shownPage(*first), QStringLiteral("listsearch.html"));
}

void tst_help::quitClosesTheViewer()
{
    Platform::services().help(HelpCommand::Quit, 0); // before any command: nothing to close
    // Quit must not create a viewer merely to close it.
    QVERIFY(m_services->helpViewer() == nullptr);

    // QPointer turns null when its object is destroyed, which is how the test can tell a deleted
    // viewer from a hidden one.
    QPointer<HelpViewer> viewer = &run(HelpCommand::Context, 7);
    QCOMPARE(visibleViewers().size(), 1);
    Platform::services().help(HelpCommand::Quit, 0);
    // No event loop runs between the command and this check, so the viewer has to be deleted
    // directly; a deleteLater() would still be pending here.
    QVERIFY(viewer.isNull());
    QVERIFY(visibleViewers().isEmpty());

    // Help works again afterwards, in a fresh viewer.
    QCOMPARE(shownPage(run(HelpCommand::Contents)), QStringLiteral("index.html"));
}

// The history grows to index, compact, repair. Two steps back lead from repair through compact to
// index, where Back is disabled again, and one step forward returns to compact.
void tst_help::backAndForward()
{
    HelpViewer& viewer = run(HelpCommand::Contents);
    auto* back = viewer.findChild<QAction*>(QStringLiteral("actBack"));
    auto* forward = viewer.findChild<QAction*>(QStringLiteral("actForward"));
    QVERIFY(!back->isEnabled());
    run(HelpCommand::Context, 7);
    run(HelpCommand::Context, 8);
    QVERIFY(back->isEnabled());
    QVERIFY(!forward->isEnabled());

    back->trigger();
    QCOMPARE(shownPage(viewer), QStringLiteral("file-compact.html"));
    back->trigger();
    QCOMPARE(shownPage(viewer), QStringLiteral("index.html"));
    QVERIFY(!back->isEnabled());
    forward->trigger();
    QCOMPARE(shownPage(viewer), QStringLiteral("file-compact.html"));
    // Moving through the history must also move the selection in the contents tree, just as a help
    // command does.
    QTRY_COMPARE(contentsSelection(viewer), QStringLiteral("Compact Database"));
}

void tst_help::fullTextSearch()
{
    HelpViewer& viewer = run(HelpCommand::Contents);
    QHelpSearchEngine* search = viewer.engine()->searchEngine();
    auto* query = viewer.findChild<QHelpSearchQueryWidget*>(QStringLiteral("qrySearch"));
    QVERIFY(query != nullptr);
    // The query field stays disabled until the full-text index is ready, which can take far longer
    // than the usual wait of QTRY_VERIFY.
    QTRY_VERIFY_WITH_TIMEOUT(query->isEnabled(), 30000); // the index is built

    // Set up before the search starts, so that a quick answer cannot be missed.
    QSignalSpy finished(search, &QHelpSearchEngine::searchingFinished);
    query->setSearchInput(QStringLiteral("backup"));
    // Stands for pressing the search button: the widget only announces the request, and the viewer
    // has to pass the text on to the engine.
    emit query->search();
    QVERIFY(finished.wait(30000));
    QStringList pages;
    for (const QHelpSearchResult& result : search->searchResults(0, search->searchResultCount())) {
        pages << result.url().fileName();
    }
    QVERIFY2(pages.contains(QStringLiteral("file-compact.html")), qPrintable(pages.join(' ')));
    // A page without the word must stay out. Otherwise a search that returned every page would
    // pass.
    QVERIFY(!pages.contains(QStringLiteral("menu-window.html")));
}

// Each row is a help file that cannot be used, with the message the viewer must show. With exists
// false no file is written and the content is ignored.
void tst_help::unusableHelpFile_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    const QString unreadable = QStringLiteral("The help file cannot be read");
    QTest::newRow("missing") << false << QByteArray() << "The help file cannot be found";
    QTest::newRow("garbage") << true << QByteArray(4096, '\x5a') << unreadable;
    QTest::newRow("empty file") << true << QByteArray() << unreadable;
    QByteArray truncated = TestSupport::readFile(builtHelpFile());
    // Keeps the first 1500 bytes of the real file, so it begins correctly and lacks the rest. This
    // is a different case from content that is wrong from its first byte.
    truncated.truncate(1500);
    QTest::newRow("truncated") << true << truncated << unreadable;
}

void tst_help::unusableHelpFile()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    // A path in the test's own folder, so the built help file is never overwritten or removed.
    const QString path = m_sandbox->path(QStringLiteral("Halvoren.qch"));
    if (exists) {
        TestSupport::writeFile(path, content);
    }
    m_services->setHelpFile(path);

    // No command may fail silently or open a second viewer: each shows the message and the path in
    // the same window, with the tabs disabled. run() accepts the problem here because the help
    // file is not the built one.
    for (const HelpCommand command : {HelpCommand::Contents, HelpCommand::Search,
                                      HelpCommand::HelpOnHelp, HelpCommand::Context}) {
        HelpViewer& viewer = run(command, 7);
        QVERIFY(viewer.isVisible());
        const QString shown = viewer.browser().toPlainText();
        QVERIFY2(shown.contains(message), qPrintable(shown));
        QVERIFY2(shown.contains(path), qPrintable(shown));
        QVERIFY(!viewer.findChild<QTabWidget*>(QStringLiteral("tabHelp"))->isEnabled());
    }
    QCOMPARE(visibleViewers().size(), 1);

    // Once the file is back, the next viewer uses it.
    Platform::services().help(HelpCommand::Quit, 0);
    // QFile::copy() refuses to overwrite, so the bad file has to go first. In the "missing" row
    // there is nothing to remove, and the result is not looked at.
    QFile::remove(path);
    QVERIFY(QFile::copy(builtHelpFile(), path));
    HelpViewer& viewer = run(HelpCommand::Context, 7);
    QVERIFY(viewer.problem().isEmpty());
    QCOMPARE(shownPage(viewer), QStringLiteral("file-compact.html"));
}

namespace {
// Where F1 is pressed. contextHelpKey() builds the matching situation for each value.
enum class Place
{
    HighlightedItem,
    MenuWithoutHighlight,
    ItemWithoutTopic,
    ActiveChild,
    ChildWithoutTopic,
    Frame,
    FrameWithoutTopic,
    OtherWindow
};
} // namespace

// The rows follow the fallback from the nearest topic outwards. In an open menu, Compact gives its
// own 7, no highlighted item gives the File menu's 4, and Cascade gives the Window menu's 18.
// Outside menus a child gives its 33, or else the frame's 23, and a frame with no topic leads to
// the contents.
void tst_help::contextHelpKey_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<QString>("command"); // empty: F1 is not handled
    QTest::addColumn<int>("context");

    QTest::newRow("highlighted menu item") << Place::HighlightedItem << "Context" << 7;
    QTest::newRow("open menu, no item") << Place::MenuWithoutHighlight << "Context" << 4;
    QTest::newRow("item without a topic: its menu's") << Place::ItemWithoutTopic << "Context" << 18;
    QTest::newRow("active child window") << Place::ActiveChild << "Context" << 33;
    QTest::newRow("child without a topic: the frame's")
        << Place::ChildWithoutTopic << "Context" << 23;
    QTest::newRow("frame") << Place::Frame << "Context" << 23;
    QTest::newRow("frame without a topic: contents") << Place::FrameWithoutTopic << "Contents" << 0;
    QTest::newRow("another window") << Place::OtherWindow << QString() << 0;
}

void tst_help::contextHelpKey()
{
    QFETCH(Place, place);
    QFETCH(QString, command);
    QFETCH(int, context);

    // Records the help calls, so the test can read the exact command and context number instead of
    // judging by the page shown.
    Platform::ScriptedServices scripted;
    HelpFrame frame;
    QVERIFY(QTest::qWaitForWindowActive(&frame.window));
    QWidget* target = &frame.window;
    // Declared outside the switch because it must still exist when the key is sent to it.
    QDialog other;
    switch (place) {
    case Place::HighlightedItem:
        frame.openMenu(*frame.file, frame.compact);
        target = frame.file;
        break;
    case Place::MenuWithoutHighlight:
        frame.openMenu(*frame.file, nullptr);
        // The key goes to the menu because an open popup is what receives the keyboard for a real
        // user.
        target = frame.file;
        break;
    case Place::ItemWithoutTopic:
        frame.openMenu(*frame.windowMenu, frame.cascade);
        target = frame.windowMenu;
        break;
    case Place::ActiveChild:
        target = frame.addChild(33);
        break;
    case Place::ChildWithoutTopic:
        target = frame.addChild(0);
        break;
    case Place::Frame:
        break;
    case Place::FrameWithoutTopic:
        // Setting an invalid QVariant removes a dynamic property altogether, so the frame is left
        // with no topic at all.
        frame.window.setProperty("helpContext", QVariant());
        break;
    case Place::OtherWindow:
        // The frame has an active child with topic 33 here, so a lookup that did not stop at the
        // other window would find something and make a call.
        frame.addChild(33);
        other.show();
        target = &other;
        break;
    }
    // A failed check in openMenu() returns only from that helper. Without this the key would be
    // sent to a menu that never opened.
    if (QTest::currentTestFailed()) {
        return;
    }

    QTest::keyClick(target, Qt::Key_F1);
    const auto calls = scripted.calls(QStringLiteral("help"));
    if (command.isEmpty()) {
        QVERIFY(calls.isEmpty());
        return;
    }
    QCOMPARE(calls.size(), 1);
    // The recorded call carries the command's name as its text and the context number as its
    // style.
    QCOMPARE(calls.constFirst().text, command);
    QCOMPARE(calls.constFirst().style, context);
    QVERIFY(QApplication::activePopupWidget() == nullptr); // help replaces the open menu
}

// The same key press as in the "highlighted menu item" row, but with the real services, so that
// the whole way from the key to the page is covered.
void tst_help::contextHelpKeyOpensTheItemsTopic()
{
    HelpFrame frame;
    QVERIFY(QTest::qWaitForWindowActive(&frame.window));
    frame.openMenu(*frame.file, frame.compact);
    QTest::keyClick(frame.file, Qt::Key_F1);
    auto* viewer = dynamic_cast<HelpViewer*>(m_services->helpViewer());
    QVERIFY(viewer != nullptr);
    QVERIFY(viewer->isVisible());
    QCOMPARE(shownPage(*viewer), QStringLiteral("file-compact.html"));
    QVERIFY(frame.file->isHidden());

    // F1 in the viewer itself explains the viewer.
    viewer->activateWindow();
    // Focus has to move from the frame to the viewer first, as it does when a user clicks into the
    // viewer.
    QVERIFY(QTest::qWaitForWindowActive(viewer));
    QTest::keyClick(&viewer->browser(), Qt::Key_F1);
    QCOMPARE(shownPage(*viewer), QStringLiteral("helponhelp.html"));
}

QTEST_MAIN(tst_help)
#include "tst_help.moc"
