// The help commands through the real main window and the real services: the Help menu, the
// toolbar's Help button, F1 on the frame's menus and the unload, on the help file the build made,
// installed in the program's folder where the program looks for it.
#include "ProgramSession.h"
#include "TestSupport.h"

#include "core/Committable.h"
#include "core/Globals.h"
#include "core/Main.h"
#include "core/Validation.h"
#include "mainwin/mdiMain.h"
#include "platform/Forms.h"
#include "platform/QtServices.h"
#include "platform/desktop/HelpViewer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <filesystem>
#include <memory>

using Platform::HelpViewer;
using TestSupport::visibleViewers;

namespace {

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

// The real services, except that a message box or file dialog is recorded and answered at once
// instead of waiting for a user.
class Services : public Platform::QtServices
{
public:
    int showMessage(const QString& prompt, int style, const QString& title) override
    {
        Q_UNUSED(style);
        Q_UNUSED(title);
        messages << prompt;
        return Platform::Answer::Ok;
    }
    std::optional<QString> fileDialog(const Platform::FileDialogRequest& request) override
    {
        messages << request.title;
        return std::nullopt;
    }
    QStringList messages;
};

// What the user reads: blanks of every kind as one blank.
QString readable(QString text)
{
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text.simplified();
}

// A caption as the menu shows it, without its access-key marks.
QString shownCaption(const QAction& action)
{
    QString caption = action.text();
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return caption;
}

// A child window with work it will not give up.
class Refusing : public QWidget, public Globals::Committable
{
public:
    bool commitPendingWork() override { return false; }
};

} // namespace

class tst_help_mainwin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void helpCommands_data();
    void helpCommands();
    void searchClearsTheKeyword();
    void oneViewerForEveryCommand();
    void contextHelpOnMenus_data();
    void contextHelpOnMenus();
    void contextHelpOnTheFrame();
    void unloadClosesTheViewer_data();
    void unloadClosesTheViewer();
    void refusedCloseKeepsTheViewer();
    void unloadLeavesNoTrace();
    void topicsNameTheMenuCaptions();
    void topicsNameTheFrameTexts();
    void topicsQuoteTheMessages();

private:
    HelpViewer& viewer();
    QString topicText(int context);
    void highlight(QMenu& menu, const QString& item);

    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<Services> m_services;
    TestSupport::ProgramSession m_program;
};

void tst_help_mainwin::initTestCase()
{
    // Installed beside the program, as after installation. Other tests of this folder may do
    // the same at the same time, so it goes in place whole and is never removed.
    const QString installed = programFolder() + QStringLiteral("/Halvoren.qch");
    const QString built = TestSupport::binDir() + QStringLiteral("/Halvoren.qch");
    QVERIFY2(QFile::exists(built), qPrintable(built));
    if (TestSupport::readFile(installed) != TestSupport::readFile(built)) {
        const QString part =
            installed + QStringLiteral(".%1").arg(QCoreApplication::applicationPid());
        QFile::remove(part);
        QVERIFY(QFile::copy(built, part));
        std::filesystem::rename(QFile::encodeName(part).toStdString(),
                                QFile::encodeName(installed).toStdString());
    }
}

void tst_help_mainwin::init()
{
    m_sandbox = std::make_unique<TestSupport::Sandbox>();
    // The stored default database, so the start needs nothing from the program's folder but help.
    const QString database = TestSupport::storeDefaultDatabase(
        *m_sandbox, {{QStringLiteral("Brown"), QStringLiteral("Ann")}});

    m_services = std::make_unique<Services>();
    Platform::setServices(m_services.get());
    QVERIFY(m_program.start());
    QVERIFY(QTest::qWaitForWindowActive(m_program.frame()));
    QCOMPARE(Globals::gsDbase, database);
    QCOMPARE(m_services->helpFile(), programFolder() + QStringLiteral("/Halvoren.qch"));
    QVERIFY2(m_services->messages.isEmpty(), qPrintable(m_services->messages.join('|')));
}

void tst_help_mainwin::cleanup()
{
    m_program.end();
    Platform::setServices(nullptr);
    m_services.reset();
    m_sandbox.reset();
    QVERIFY(visibleViewers().isEmpty());
}

HelpViewer& tst_help_mainwin::viewer()
{
    auto* shown = dynamic_cast<HelpViewer*>(m_services->helpViewer());
    if (shown == nullptr) {
        qFatal("no help viewer after a help command");
    }
    if (!shown->problem().isEmpty()) {
        qFatal("the installed help file did not load: %s", qPrintable(shown->problem()));
    }
    return *shown;
}

// The plain text of the topic of a context number, as the viewer shows it.
QString tst_help_mainwin::topicText(int context)
{
    Platform::services().help(Platform::HelpCommand::Context, context);
    return readable(viewer().browser().toPlainText());
}

// Moves the highlight down with the arrow key until it rests on the item.
void tst_help_mainwin::highlight(QMenu& menu, const QString& item)
{
    for (int step = 0; step < 16; ++step) {
        if (menu.activeAction() != nullptr && menu.activeAction()->objectName() == item) {
            return;
        }
        QTest::keyClick(&menu, Qt::Key_Down);
    }
    QFAIL(qPrintable(QStringLiteral("cannot highlight ") + item));
}

void tst_help_mainwin::helpCommands_data()
{
    QTest::addColumn<QString>("menu"); // empty: the toolbar button
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("tab"); // 0 contents, 1 index

    QTest::newRow("Help, Contents...") << "mnuHelp"
                                       << "mnuHelpContents"
                                       << "index.html" << 0;
    QTest::newRow("Help, Search...") << "mnuHelp"
                                     << "mnuHelpSearch"
                                     << "index.html" << 1;
    QTest::newRow("Help, How to use Help..") << "mnuHelp"
                                             << "mnuHelpOnHelp"
                                             << "helponhelp.html" << 0;
    QTest::newRow("toolbar Help button") << ""
                                         << "tlbarMainHelp"
                                         << "index.html" << 0;
}

void tst_help_mainwin::helpCommands()
{
    QFETCH(QString, menu);
    QFETCH(QString, item);
    QFETCH(QString, page);
    QFETCH(int, tab);

    if (menu.isEmpty()) {
        auto* button = m_program.frame()->toolbar()->findChild<QWidget*>(item);
        QVERIFY(button != nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        m_program.choose(menu, item);
    }

    HelpViewer& shown = viewer();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    QCOMPARE(visibleViewers(), QList<QWidget*>{&shown});
    QCOMPARE(shown.browser().source().fileName(), page);
    QCOMPARE(shown.findChild<QTabWidget*>(QStringLiteral("tabHelp"))->currentIndex(), tab);
    auto* keyword = shown.findChild<QLineEdit*>(QStringLiteral("txtKeyword"));
    QVERIFY(keyword->text().isEmpty());
    if (tab == 1) {
        // Ready for typing.
        QVERIFY(QTest::qWaitForWindowActive(&shown));
        QTRY_COMPARE(QApplication::focusWidget(), keyword);
    }
    QVERIFY(m_services->messages.isEmpty());

    // The contents come from the file in the program's folder, the one the program names.
    QHelpEngine* engine = shown.engine();
    QCOMPARE(engine->documentationFileName(QStringLiteral("halvoren.help")), Globals::gsHelpFile);
    QHelpContentModel* contents = engine->contentModel();
    QTRY_COMPARE(contents->rowCount(), 1);
    const QModelIndex root = contents->index(0, 0);
    QCOMPARE(root.data().toString(), QStringLiteral("Halvoren Help"));
    QCOMPARE(contents->rowCount(root), 10);
    QVERIFY(engine->contentWidget()->isExpanded(root));
    QTRY_VERIFY(engine->indexModel()->rowCount() > 40);
}

void tst_help_mainwin::searchClearsTheKeyword()
{
    auto* search = m_program.frame()->findChild<QAction*>(QStringLiteral("mnuHelpSearch"));
    search->trigger();
    HelpViewer& shown = viewer();
    auto* keyword = shown.findChild<QLineEdit*>(QStringLiteral("txtKeyword"));
    QTRY_VERIFY(shown.engine()->indexModel()->rowCount() > 40);
    const int all = shown.engine()->indexWidget()->model()->rowCount();
    QTest::keyClicks(keyword, QStringLiteral("tile h"));
    QTRY_VERIFY(shown.engine()->indexWidget()->model()->rowCount() < all);
    QTest::keyClick(keyword, Qt::Key_Return);
    QCOMPARE(shown.browser().source().fileName(), QStringLiteral("menu-window.html"));

    // Back in the frame, Search starts again with no keyword and the whole index.
    m_program.frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_program.frame()));
    search->trigger();
    QCOMPARE(&viewer(), &shown);
    QVERIFY(keyword->text().isEmpty());
    QTRY_COMPARE(shown.engine()->indexWidget()->model()->rowCount(), all);
    QCOMPARE(shown.findChild<QTabWidget*>(QStringLiteral("tabHelp"))->currentIndex(), 1);
}

void tst_help_mainwin::oneViewerForEveryCommand()
{
    m_program.frame()->findChild<QAction*>(QStringLiteral("mnuHelpContents"))->trigger();
    HelpViewer* first = &viewer();
    m_program.frame()->findChild<QAction*>(QStringLiteral("mnuHelpOnHelp"))->trigger();
    m_program.frame()->button(QStringLiteral("Help"))->trigger();
    QCOMPARE(&viewer(), first);

    // Closed by the user, the same viewer comes back for F1 on the frame.
    first->close();
    QVERIFY(visibleViewers().isEmpty());
    m_program.frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_program.frame()));
    QTest::keyClick(m_program.frame()->mdiArea(), Qt::Key_F1);
    QCOMPARE(&viewer(), first);
    QCOMPARE(visibleViewers(), QList<QWidget*>{first});
    QCOMPARE(first->browser().source().fileName(), QStringLiteral("mainwindow.html"));
}

void tst_help_mainwin::contextHelpOnMenus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("item"); // empty: no item highlighted
    QTest::addColumn<QString>("page");

    QTest::newRow("Example List-Search window: 85") << "mnuEdit"
                                                    << "mnuEditListSearch"
                                                    << "edit-listsearch.html";
    QTest::newRow("Compact Database: 7") << "mnuFile"
                                         << "mnuFileCompact"
                                         << "file-compact.html";
    QTest::newRow("Repair Database: 8") << "mnuFile"
                                        << "mnuFileRepair"
                                        << "file-repair.html";
    QTest::newRow("Server Tables: 10") << "mnuFile"
                                       << "mnuFileServerTables"
                                       << "file-servertables.html";
    QTest::newRow("Exit: 9, the frame stays") << "mnuFile"
                                              << "mnuFileExit"
                                              << "file-exit.html";
    QTest::newRow("File menu, nothing highlighted: 4") << "mnuFile"
                                                       << ""
                                                       << "menu-file.html";
    QTest::newRow("Cascade, no topic: the Window menu's 18") << "mnuWindow"
                                                             << "mnuWindowCascade"
                                                             << "menu-window.html";
    QTest::newRow("About, no topic: the Help menu's 19") << "mnuHelp"
                                                         << "mnuHelpAbout"
                                                         << "menu-help.html";
}

void tst_help_mainwin::contextHelpOnMenus()
{
    QFETCH(QString, menu);
    QFETCH(QString, item);
    QFETCH(QString, page);

    m_program.openMenu(menu);
    auto* popup = m_program.frame()->findChild<QMenu*>(menu);
    if (!item.isEmpty()) {
        highlight(*popup, item);
    }
    if (QTest::currentTestFailed()) {
        return;
    }
    QTest::keyClick(popup, Qt::Key_F1);

    HelpViewer& shown = viewer();
    QVERIFY(shown.isVisible());
    QCOMPARE(shown.browser().source().fileName(), page);
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    // F1 explains the item without choosing it.
    QVERIFY(m_program.frame()->isVisible());
    QVERIFY(m_services->messages.isEmpty());
    QVERIFY(m_program.frame()->mdiArea()->subWindowList().isEmpty());
}

void tst_help_mainwin::contextHelpOnTheFrame()
{
    QTest::keyClick(m_program.frame()->mdiArea(), Qt::Key_F1);
    QCOMPARE(viewer().browser().source().fileName(), QStringLiteral("mainwindow.html"));

    // The menu bar with a title highlighted from the keyboard but its menu closed (Alt, then
    // Right): that menu's topic.
    m_program.frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_program.frame()));
    QMenuBar* bar = m_program.frame()->menuBar();
    QTest::keyClick(m_program.frame()->mdiArea(), Qt::Key_Alt);
    QTest::keyClick(bar, Qt::Key_Right);
    QVERIFY(bar->activeAction() != nullptr);
    QCOMPARE(bar->activeAction()->objectName(), QStringLiteral("mnuEdit"));
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    QTest::keyClick(bar, Qt::Key_F1);
    QCOMPARE(viewer().browser().source().fileName(), QStringLiteral("menu-edit.html"));

    // Back in the frame, the menu bar has let go: F1 where the keyboard is is the frame's again.
    QVERIFY(QTest::qWaitForWindowActive(&viewer()));
    m_program.frame()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_program.frame()));
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : m_program.frame(), Qt::Key_F1);
    QCOMPARE(viewer().browser().source().fileName(), QStringLiteral("mainwindow.html"));
}

void tst_help_mainwin::unloadClosesTheViewer_data()
{
    QTest::addColumn<bool>("exitCommand");     // else the window's own close
    QTest::addColumn<bool>("startupFormGone"); // a change of database unloaded it meanwhile

    QTest::newRow("File, Exit") << true << false;
    QTest::newRow("close button") << false << false;
    QTest::newRow("close after the start-up form went") << false << true;
}

void tst_help_mainwin::unloadClosesTheViewer()
{
    QFETCH(bool, exitCommand);
    QFETCH(bool, startupFormGone);

    m_program.frame()->findChild<QAction*>(QStringLiteral("mnuHelpContents"))->trigger();
    QPointer<HelpViewer> shown = &viewer();
    if (startupFormGone) {
        QVERIFY(Platform::Forms::unload(Globals::startupForm()));
        QCOMPARE(Platform::Forms::loaded().constFirst(), m_program.frame());
    }
    // The viewer is the active window when the user goes back to close the program.
    QVERIFY(QTest::qWaitForWindowActive(shown.data()));
    if (exitCommand) {
        m_program.frame()->findChild<QAction*>(QStringLiteral("mnuFileExit"))->trigger();
    } else {
        QVERIFY(m_program.frame()->close());
    }
    QVERIFY(!m_program.frame()->isVisible());
    QVERIFY(shown.isNull());
    QVERIFY(m_services->helpViewer() == nullptr);
    QVERIFY(visibleViewers().isEmpty());
}

void tst_help_mainwin::refusedCloseKeepsTheViewer()
{
    auto* pending = new Refusing;
    m_program.frame()->mdiArea()->addSubWindow(pending)->show();
    m_program.frame()->findChild<QAction*>(QStringLiteral("mnuHelpContents"))->trigger();
    QPointer<HelpViewer> shown = &viewer();
    QVERIFY(!m_program.frame()->close());
    QVERIFY(m_program.frame()->isVisible());
    QVERIFY(!shown.isNull());
    QVERIFY(shown->isVisible());
    delete pending->parentWidget();
}

void tst_help_mainwin::unloadLeavesNoTrace()
{
    // Closed at once, while the full-text index is still being built in the background.
    m_program.frame()->findChild<QAction*>(QStringLiteral("mnuHelpSearch"))->trigger();
    const QString collection = QFileInfo(viewer().engine()->collectionFile()).absolutePath();
    QVERIFY(QDir(collection).exists());
    QVERIFY(m_program.frame()->close());
    QVERIFY(m_services->helpViewer() == nullptr);
    QTest::qWait(200);
    QVERIFY2(!QDir(collection).exists(), qPrintable(collection));
}

void tst_help_mainwin::topicsNameTheMenuCaptions()
{
    // Every command of the real menu tree is named, as its menu shows it, in its menu's topic
    // and in its own topic.
    for (QAction* title : m_program.frame()->menuBar()->actions()) {
        QMenu* menu = title->menu();
        QVERIFY(menu != nullptr);
        const int menuContext = menu->property("helpContext").toInt();
        QVERIFY2(menuContext > 0, qPrintable(menu->objectName()));
        const QString menuTopic = topicText(menuContext);
        const QString menuName = shownCaption(*title);
        QVERIFY2(menuTopic.contains(menuName + QStringLiteral(" menu")), qPrintable(menuName));
        for (QAction* item : menu->actions()) {
            if (item->isSeparator() || item->objectName() == QLatin1String("mnuWindowList")) {
                continue;
            }
            const QString caption = shownCaption(*item);
            QVERIFY2(menuTopic.contains(caption),
                     qPrintable(QStringLiteral("%1 topic lacks \"%2\"").arg(menuName, caption)));
            const int own = item->property("helpContext").toInt();
            if (own > 0) {
                const QString heading = menuName + QStringLiteral(", ") + caption;
                QVERIFY2(topicText(own).contains(heading),
                         qPrintable(QStringLiteral("topic %1 lacks \"%2\"").arg(own).arg(heading)));
            }
        }
    }
}

void tst_help_mainwin::topicsNameTheFrameTexts()
{
    const QString topic = topicText(m_program.frame()->property("helpContext").toInt());
    QVERIFY2(topic.contains(readable(m_program.frame()->windowTitle())),
             qPrintable(m_program.frame()->windowTitle()));
    QVERIFY(topic.contains(m_program.frame()->panelText(1)));
    QVERIFY(topic.contains(QStringLiteral("\"") + m_program.frame()->panelText(2) +
                           QStringLiteral("\"")));
    for (QAction* button : m_program.frame()->toolbar()->actions()) {
        QVERIFY2(topic.contains(button->toolTip()), qPrintable(button->toolTip()));
    }
    // The window list's place: the last command of the Window menu.
    const QString window = topicText(18);
    QVERIFY(window.contains(
        QStringLiteral("nothing follows \"") +
        shownCaption(*m_program.frame()->findChild<QAction*>(QStringLiteral("mnuWindowArrange"))) +
        QStringLiteral("\"")));
}

void tst_help_mainwin::topicsQuoteTheMessages()
{
    // The messages topic quotes what the program really says when it refuses a database.
    m_services->messages.clear();
    QVERIFY(!Globals::bValidDbase(m_sandbox->path(QStringLiteral("shop.mdb"))));
    const QString missing = m_sandbox->path(QStringLiteral("gone/HALVOREN.MDB"));
    QVERIFY(!Globals::bValidDbase(missing));
    QCOMPARE(m_services->messages.size(), 2);
    // The topic has no context number of its own: it is reached through the contents.
    Platform::services().help(Platform::HelpCommand::Contents, 0);
    HelpViewer& shown = viewer();
    QHelpContentModel* contents = shown.engine()->contentModel();
    QTRY_COMPARE(contents->rowCount(), 1);
    const QModelIndex root = contents->index(0, 0);
    QString messagesTopic;
    for (int row = 0; row < contents->rowCount(root); ++row) {
        const QHelpContentItem* item = contents->contentItemAt(contents->index(row, 0, root));
        if (item->title() == QLatin1String("Messages")) {
            shown.browser().setSource(item->url());
            messagesTopic = readable(shown.browser().toPlainText());
        }
    }
    QVERIFY(!messagesTopic.isEmpty());

    const QString demo = m_services->messages.at(0);
    QVERIFY2(messagesTopic.contains(demo), qPrintable(demo));
    QVERIFY2(topicText(6).contains(demo), qPrintable(demo)); // and File, Open explains it
    // "Error no. 0 in Globals - bValidDbase()." and, on its second line, the path and the rest.
    const QStringList report = m_services->messages.at(1).split(QStringLiteral("\r\n"));
    QCOMPARE(report.size(), 2);
    QVERIFY2(messagesTopic.contains(report.at(0)), qPrintable(report.at(0)));
    QVERIFY(report.at(1).startsWith(missing));
    const QString rest = report.at(1).mid(missing.size());
    QVERIFY2(messagesTopic.contains(QStringLiteral("\"") + rest + QStringLiteral("\"")),
             qPrintable(rest));
    QVERIFY(messagesTopic.contains(QStringLiteral("Cannot find path")));
}

QTEST_MAIN(tst_help_mainwin)
#include "tst_help_mainwin.moc"
