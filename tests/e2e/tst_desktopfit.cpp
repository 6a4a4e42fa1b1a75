// The program as a citizen of the desktop: every control has a name a screen reader can say,
// separators carry no text, texts follow the user's language where a translation is installed,
// a large font is never cut off, and no settings file appears beside Halvoren.ini.
#include "ProgramSession.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "listsearch/DBGrid.h"
#include "listsearch/fDbEdit.h"
#include "mainwin/fAbout.h"
#include "mainwin/mdiMain.h"
#include "platform/Colours.h"
#include "platform/Forms.h"
#include "platform/QtServices.h"
#include "platform/Services.h"
#include "platform/Translations.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

// Asks the accessibility interface, so the result is what a screen reader is given, whatever the
// toolkit built the name from. A widget without an interface yields an empty string and so counts
// as unnamed in unnamedControls().
QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

// The text of the label a screen reader reads out for the control.
QString labelOf(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (face == nullptr) {
        return {};
    }
    // Each relation is a pair of the other object's interface and the kind of relation; the first
    // label speaks for the control. No label gives an empty string, which fails the caller's
    // comparison instead of crashing it.
    const auto labels = face->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.constFirst().first->text(QAccessible::Name);
}

// Every control a user can reach without a name of its own, described for the failure message.
QStringList unnamedControls(QWidget& root)
{
    QStringList unnamed;
    QList<QWidget*> controls = root.findChildren<QWidget*>();
    for (QWidget* control : controls) {
        // Controls hidden inside the root are passed over, since nobody can reach them.
        if (!control->isVisibleTo(&root)) {
            continue;
        }
        // Tool buttons often take no keyboard focus but can still be clicked, so they are checked
        // whatever their focus policy says. Anything else counts only if it can take focus.
        const bool reachable = control->focusPolicy() != Qt::NoFocus;
        const bool button = qobject_cast<QToolButton*>(control) != nullptr;
        if ((reachable || button) && accessibleName(control).trimmed().isEmpty()) {
            unnamed << QStringLiteral("%1 (%2)").arg(
                control->objectName(), QString::fromLatin1(control->metaObject()->className()));
        }
    }
    return unnamed;
}

// The background a widget's text is drawn on: its own where it fills it, else that of the nearest
// widget around it that does.
QColor backgroundOf(const QWidget& widget)
{
    const QWidget* filled = &widget;
    // The walk climbs only past widgets that leave their background to the parent, and it ends at
    // the window at the latest, whose palette then answers.
    while (!filled->autoFillBackground() && !filled->isWindow() && filled->parentWidget()) {
        filled = filled->parentWidget();
    }
    return filled->palette().color(filled->backgroundRole());
}

// Every text of the window that reads badly on what it is drawn on, described for the failure
// message. Labels draw on the window; edit boxes and the grid on their base.
QStringList unreadableTexts(const QWidget& root)
{
    QStringList unreadable;
    const auto check = [&](const QWidget& widget, const QColor& text, const QColor& background) {
        // A ratio of exactly 4.5 passes. The message rounds to one decimal, so a failing 4.46 is
        // reported as 4.5.
        const double ratio = Platform::contrast(text, background);
        if (ratio < 4.5) {
            unreadable << QStringLiteral("%1 (%2 on %3: %4)")
                              .arg(widget.objectName(), text.name(), background.name())
                              .arg(ratio, 0, 'f', 1);
        }
    };
    // Roles rather than fixed palette entries are read here, because a label may be set to draw
    // with other roles than the usual ones. Labels without text have nothing to read and are left
    // out.
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&root) && !label->text().isEmpty()) {
            check(*label, label->palette().color(label->foregroundRole()), backgroundOf(*label));
        }
    }
    // Edit boxes are checked even while empty, as the user's typing will appear in these colours.
    for (const QLineEdit* edit : root.findChildren<QLineEdit*>()) {
        if (edit->isVisibleTo(&root)) {
            check(*edit, edit->palette().color(QPalette::Text),
                  edit->palette().color(QPalette::Base));
        }
    }
    for (const QAbstractItemView* view : root.findChildren<QAbstractItemView*>()) {
        if (view->isVisibleTo(&root)) {
            check(*view, view->palette().color(QPalette::Text),
                  view->palette().color(QPalette::Base));
        }
    }
    return unreadable;
}

} // namespace

// Each test gets a new folder and new scripted services, but starts the program itself through
// start(). This lets a test install a translation, font or palette first, so that the windows are
// built with it.
class tst_desktopfit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyControlHasAName();
    void separatorsCarryNoText();
    void translationIsShown();
    void largeFontIsNotCutOff();
    void darkPaletteStaysReadable();
    void fileDialogKeepsNoHistory();

private:
    void start();
    fDbEdit* openListSearch();

    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<Platform::ScriptedServices> m_services;
    TestSupport::ProgramSession m_program;
};

void tst_desktopfit::init()
{
    m_sandbox = std::make_unique<TestSupport::Sandbox>();
    m_services = std::make_unique<Platform::ScriptedServices>();
}

void tst_desktopfit::cleanup()
{
    // The program ends while its services and its folder still exist; the other order would pull
    // both away from under open windows. This also runs after fileDialogKeepsNoHistory(), which
    // never starts the program.
    m_program.end();
    m_services.reset();
    m_sandbox.reset();
}

void tst_desktopfit::start()
{
    // The database and the setting that names it must be on disk before the start, which reads
    // them.
    TestSupport::storeDefaultDatabase(*m_sandbox, {{"Alpha", "A. Person"}, {"Beta", "B. Baker"}});
    QVERIFY(m_program.start());
    // Sizes mean something only once the window is really shown, and largeFontIsNotCutOff()
    // measures them.
    QVERIFY(QTest::qWaitForWindowExposed(m_program.frame()));
}

// Opens the window through the menu and looks it up in the MDI area. The result is null if no such
// window came up, so callers check it before use.
fDbEdit* tst_desktopfit::openListSearch()
{
    m_program.choose(QStringLiteral("mnuEdit"), QStringLiteral("mnuEditListSearch"));
    m_program.giveActivationBack();
    auto* form = m_program.frame()->mdiArea()->findChild<fDbEdit*>();
    return form;
}

void tst_desktopfit::everyControlHasAName()
{
    start();
    const QStringList frame = unnamedControls(*m_program.frame());
    QVERIFY2(frame.isEmpty(), qPrintable(frame.join(QStringLiteral(", "))));
    // A QAction is no widget, so the button the toolbar made for it is looked up. Its spoken name
    // has to equal the tooltip word for word.
    for (const QString key : {"New", "Open", "Print", "Save", "Help"}) {
        QCOMPARE(accessibleName(
                     m_program.frame()->toolbar()->widgetForAction(m_program.frame()->button(key))),
                 m_program.frame()->button(key)->toolTip());
    }
    // Labels take no focus by default, so unnamedControls() does not look at the status panels and
    // they are asked one by one.
    for (int panel = 1; panel <= 5; ++panel) {
        auto* label = m_program.frame()->findChild<QLabel*>(QStringLiteral("Panel%1").arg(panel));
        QVERIFY(!accessibleName(label).isEmpty());
    }

    fDbEdit* form = openListSearch();
    QVERIFY(form != nullptr);
    const QStringList list = unnamedControls(*form);
    QVERIFY2(list.isEmpty(), qPrintable(list.join(QStringLiteral(", "))));
    QCOMPARE(accessibleName(form->DBGList()), QStringLiteral("Customers"));
    // The labels before the search box and the column list name them.
    QCOMPARE(accessibleName(form->txtSearch()), QStringLiteral("Search for:"));
    // The column list is tested by its label relation instead of its own name.
    QCOMPARE(labelOf(form->findChild<QWidget*>(QStringLiteral("cboSearch"))),
             QStringLiteral("Search column:"));
    // An answer lies ready in case unloading the window asks something.
    m_services->queueAnswer(Platform::Answer::Cancel);
    Platform::Forms::unload(form);
}

void tst_desktopfit::separatorsCarryNoText()
{
    start();
    int separators = 0;
    for (const QMenu* menu : m_program.frame()->menuBar()->findChildren<QMenu*>()) {
        for (const QAction* item : menu->actions()) {
            if (item->isSeparator()) {
                ++separators;
                QVERIFY2(item->text().isEmpty(), qPrintable(item->objectName()));
            }
        }
    }
    // Without this count the test would also pass if the search found no menus or separators at
    // all.
    QVERIFY(separators >= 4);
}

void tst_desktopfit::translationIsShown()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    // The locale is given outright, so the result does not depend on the language of the machine.
    // The object has to be there before start(), because the windows take their texts while they
    // are built, and it stays until the test returns.
    const Platform::Translations translations(folder, QLocale(QLocale::German, QLocale::Germany));
    QVERIFY2(translations.programLoaded(), qPrintable(folder));
    start();
    const auto* file = m_program.frame()->findChild<QMenu*>(QStringLiteral("mnuFile"));
    QCOMPARE(file->title(), QStringLiteral("&Datei"));
    QCOMPARE(m_program.frame()->panelText(2), QStringLiteral("Bereit"));
    // Without a translation of a text, the English text stays.
    QCOMPARE(m_program.frame()->findChild<QMenu*>(QStringLiteral("mnuWindow"))->title(),
             QStringLiteral("&Window"));
}

void tst_desktopfit::largeFontIsNotCutOff()
{
    QFont large = QApplication::font();
    large.setPointSize(16);
    const QFont before = QApplication::font();
    // The font belongs to the whole application: set before start(), it shapes the first layout,
    // and it is put back at the end so that later tests do not run at 16 points.
    QApplication::setFont(large);
    start();
    // A longer text than the panel had makes the width check below show that the panel grows with
    // its text.
    m_program.frame()->setPanelText(2, QStringLiteral("Retrieving defaults"));
    for (int panel = 1; panel <= 2; ++panel) {
        const auto* label =
            m_program.frame()->findChild<QLabel*>(QStringLiteral("Panel%1").arg(panel));
        // The new layout arrives with later events, so the height is polled rather than read once.
        QTRY_VERIFY2(label->contentsRect().height() >= label->fontMetrics().height(),
                     qPrintable(QStringLiteral("%1: %2 < %3 (bar %4)")
                                    .arg(panel)
                                    .arg(label->contentsRect().height())
                                    .arg(label->fontMetrics().height())
                                    .arg(m_program.frame()->statusBar()->height())));
        QVERIFY2(label->contentsRect().width() >=
                     label->fontMetrics().horizontalAdvance(label->text()),
                 qPrintable(label->text()));
    }
    // The database's path gives way in its middle: the file's own name stays in view.
    m_program.frame()->resize(1200, m_program.frame()->height());
    // The label holds the shortened text while panelText(3) returns the full path, which is why
    // both are compared below. Shortening follows the resize with a delay, hence the polling.
    const auto* path = m_program.frame()->findChild<QLabel*>(QStringLiteral("Panel3"));
    QTRY_VERIFY2(path->fontMetrics().horizontalAdvance(path->text()) <=
                     path->contentsRect().width(),
                 qPrintable(path->text()));
    QVERIFY2(path->text().endsWith(QStringLiteral("Halvoren.mdb")), qPrintable(path->text()));
    QCOMPARE(m_program.frame()->panelText(3), m_sandbox->path(QStringLiteral("Data/Halvoren.mdb")));
    QApplication::setFont(before);
}

// The colours the windows fix stay; the texts on them do not take the palette's light text.
void tst_desktopfit::darkPaletteStaysReadable()
{
    const QPalette before = QApplication::palette();
    // The name is kept and not the pointer, because setStyle() deletes the style it replaces.
    const QString style = QApplication::style()->name();
    // Fusion draws from the palette, whereas a native style may ignore parts of it and make the
    // dark colours meaningless.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    // Set before start(), so that the windows meet the dark colours while they are being built.
    QApplication::setPalette(dark);
    start();

    const QStringList frame = unreadableTexts(*m_program.frame());
    QVERIFY2(frame.isEmpty(), qPrintable(frame.join(QStringLiteral(", "))));
    fDbEdit* form = openListSearch();
    QVERIFY(form != nullptr);
    const QStringList list = unreadableTexts(*form);
    QVERIFY2(list.isEmpty(), qPrintable(list.join(QStringLiteral(", "))));
    // What the window fixes is kept.
    QCOMPARE(form->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    // The search box keeps a white base, so the light text of the dark palette would be unreadable
    // on it.
    QCOMPARE(form->txtSearch()->palette().color(QPalette::Base), QColor(Qt::white));
    m_services->queueAnswer(Platform::Answer::Cancel);
    Platform::Forms::unload(form);

    // The box is never shown here. The check still covers its labels, since isVisibleTo() asks
    // whether they would show if the window did.
    fAbout about;
    const QStringList box = unreadableTexts(about);
    QVERIFY2(box.isEmpty(), qPrintable(box.join(QStringLiteral(", "))));

    QApplication::setPalette(before);
    QApplication::setStyle(style);
}

void tst_desktopfit::fileDialogKeepsNoHistory()
{
    // The real dialog, closed as soon as it shows.
    Platform::QtServices services;
    // Real services take the place of the scripted ones for this test, as only a real dialog could
    // write a history.
    Platform::setServices(&services);
    // The call to fileDialog() blocks in its own event loop, so the closing has to be queued
    // beforehand. The timer fires inside that loop and finds the dialog among the top-level
    // windows, as the test holds no pointer to it.
    QTimer::singleShot(0, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(window)) {
                dialog->reject();
            }
        }
    });
    Platform::FileDialogRequest request;
    request.title = QStringLiteral("Open Database");
    request.filter = QStringLiteral("Database (*.mdb)|*.mdb|");
    QVERIFY(!services.fileDialog(request).has_value());
    // The scripted services go back in before the local object is destroyed, since cleanup() still
    // follows.
    Platform::setServices(m_services.get());
    // Hidden files are listed too, because a history could be kept in one. An empty folder is also
    // right, as the program was not started here.
    const QStringList left = QDir(m_sandbox->path()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(left.isEmpty() || left == QStringList{QStringLiteral("Halvoren.ini")},
             qPrintable(left.join(QLatin1Char(' '))));
}

// All tests of the class run in one process with one QApplication, so application-wide changes
// carry over unless a test undoes them.
QTEST_MAIN(tst_desktopfit)
#include "tst_desktopfit.moc"
