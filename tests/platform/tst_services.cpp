// The platform layer: the Qt message box and file dialog as the styles and requests ask, the
// scripted stand-in, the wait pointer, the file dialog control and the list of loaded windows.
#include "PlatformSupport.h"
#include "ScriptedServices.h"
#include "base/Error.h"
#include "platform/CommonDialog.h"
#include "platform/Forms.h"
#include "platform/QtServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using Platform::ScriptedServices;

namespace {

// Runs check on the modal window as soon as it is up; check closes it.
void whenModalShows(const std::function<void(QWidget*)>& check)
{
    // Both QtServices calls tested with this block in an event loop of their own until the window
    // closes. The check therefore has to be armed before the call and is run by that loop.
    auto* timer = new QTimer; // deleted below, once the window was handled
    // No window exists yet when this is called, so the timer asks every 10 ms and the first tick
    // that finds a modal window handles it.
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, check] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before check runs: a check that waits or sends keys can process events, and
            // another tick would then run it a second time on the same window.
            timer->stop();
            // Not deleted directly, because the timer is still emitting the signal that runs this
            // lambda.
            timer->deleteLater();
            // check normally closes the window, which may destroy it. The QPointer then turns null
            // and the cast below gives null too.
            const QPointer<QWidget> window = modal;
            check(modal);
            // QVERIFY and QCOMPARE inside check return from the lambda only, not from the test
            // function, so a failure there can leave the dialog open.
            if (auto* dialog = qobject_cast<QDialog*>(window.data());
                dialog && dialog->isVisible()) {
                dialog->reject(); // a failed check must not leave the test waiting
            }
        }
    });
    timer->start();
}

// A window whose close handler can say no, for the way unload() answers a refusal.
class Refusing : public QWidget
{
public:
    // Starts out refusing; the test clears it between two calls of unload() on the same window.
    bool refuse = true;

protected:
    // QWidget::close() returns false when the event was ignored, and the window stays as it was.
    void closeEvent(QCloseEvent* event) override
    {
        if (refuse) {
            event->ignore();
        } else {
            event->accept();
        }
    }
};

} // namespace

// Cases named Qt open real dialogs through QtServices and answer them with whenModalShows(). The
// others mostly put a ScriptedServices in place, which answers from its queues and records the
// calls.
class TestServices : public QObject
{
    Q_OBJECT

private slots:
    // As the program registers itself at start: the title of boxes that give none.
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Halvoren")); }
    void qtMessageBox_data();
    void qtMessageBox();
    void qtChoice_data();
    void qtChoice();
    void qtFileDialog();
    void everyFileFilter_data();
    void everyFileFilter();
    void nameFilters();
    void scriptedRecordsInOrder();
    void scriptedRestoresPrevious();
    void waitCursorOnEveryWayOut();
    void commonDialog_data();
    void commonDialog();
    void formsInLoadOrder();
    void unloadRespectsRefusal();
};

void TestServices::qtMessageBox_data()
{
    // The style is a sum, as the rows show: 48 alone gives a warning with OK, and 1 + 48 the same
    // warning with Cancel beside it.
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("expectedTitle");
    // An empty title expects the application name, which initTestCase() has set; the row with a
    // title of its own expects that one unchanged.
    QTest::newRow("report") << 48 << "" << int(QMessageBox::Warning) << false << "Halvoren";
    QTest::newRow("information") << 64 << "" << int(QMessageBox::Information) << false
                                 << "Halvoren";
    QTest::newRow("plain with title")
        << 0 << "Compact" << int(QMessageBox::NoIcon) << false << "Compact";
    QTest::newRow("question") << 1 + 48 << "" << int(QMessageBox::Warning) << true << "Halvoren";
}

void TestServices::qtMessageBox()
{
    QFETCH(int, style);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(bool, cancel);
    QFETCH(QString, expectedTitle);
    Platform::QtServices services;
    // Shows that the check ran on a message box. Without it, a call that returned OK without
    // showing anything would pass the OK rows.
    bool seen = false;
    // Capturing by reference holds because msgBox() returns only after the box was closed, while
    // these locals still live.
    whenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box != nullptr);
        seen = true;
        QCOMPARE(box->windowTitle(), expectedTitle);
        // The line break must reach the box as given, with both the carriage return and the line
        // feed.
        QCOMPARE(box->text(), QStringLiteral("Line one\r\nline two"));
        QCOMPARE(int(box->icon()), icon);
        const auto buttons = cancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
        QCOMPARE(box->standardButtons(), buttons);
        // The click ends the box, and so decides what msgBox() returns: Cancel in the row that has
        // that button, OK in the others.
        box->button(cancel ? QMessageBox::Cancel : QMessageBox::Ok)->click();
    });
    const int answer = services.msgBox(QStringLiteral("Line one\r\nline two"), style, title);
    QVERIFY(seen);
    QCOMPARE(answer, cancel ? Platform::Answer::Cancel : Platform::Answer::Ok);
}

void TestServices::qtChoice_data()
{
    QTest::addColumn<int>("safe");    // the button Enter and Esc choose; -1: none given
    QTest::addColumn<int>("clicked"); // -1: Esc, -2: Enter
    QTest::addColumn<int>("answer");
    QTest::newRow("first") << -1 << 0 << 0;
    QTest::newRow("middle") << -1 << 1 << 1;
    // Answers are positions in the captions. With three captions and no safe one, Esc gives the
    // last, 2, and Enter the first, 0.
    QTest::newRow("Esc takes the last") << -1 << -1 << 2;
    QTest::newRow("Enter takes the first") << -1 << -2 << 0;
    // A safe choice takes over both keys: with safe = 1, Esc and Enter each answer 1, though a
    // click on another button still counts.
    QTest::newRow("Esc takes the safe one") << 1 << -1 << 1;
    QTest::newRow("Enter takes the safe one") << 1 << -2 << 1;
    QTest::newRow("safe one, another clicked") << 1 << 0 << 0;
}

void TestServices::qtChoice()
{
    QFETCH(int, safe);
    QFETCH(int, clicked);
    QFETCH(int, answer);
    Platform::QtServices services;
    const QStringList captions{"Save mine", "Take theirs", "Go back"};
    bool seen = false;
    whenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box != nullptr);
        seen = true;
        QCOMPARE(box->text(), QStringLiteral("Which?"));
        QCOMPARE(int(box->icon()), int(QMessageBox::Warning));
        QStringList shown;
        for (QAbstractButton* button : box->buttons()) {
            shown.append(button->text());
        }
        // The box arranges its buttons by its own rules, so only the set of captions is compared,
        // not their order.
        shown.sort();
        QStringList expected = captions;
        expected.sort();
        QCOMPARE(shown, expected);
        // With no safe choice (-1) the first caption must be the default; otherwise the one at
        // that position.
        QCOMPARE(box->defaultButton()->text(), captions.at(safe < 0 ? 0 : safe));
        if (clicked == -1) {
            // Esc goes to the box itself, which decides which button it stands for; Enter goes to
            // the default button.
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (clicked == -2) {
            QTest::keyClick(box->defaultButton(), Qt::Key_Return);
        } else {
            for (QAbstractButton* button : box->buttons()) {
                // Found by caption, since a button's place in buttons() need not be its place in
                // the captions.
                if (button->text() == captions.at(clicked)) {
                    button->click();
                }
            }
        }
    });
    QCOMPARE(services.choose(QStringLiteral("Which?"), captions, Platform::Style::Exclamation,
                             QString(), safe),
             answer);
    QVERIFY(seen);
}

void TestServices::qtFileDialog()
{
    const TestSupport::TempFolder sandbox;
    // The file has to be there: a dialog in ExistingFile mode does not accept a name that is
    // missing.
    TestSupport::writeFile(sandbox.path(QStringLiteral("a.mdb")), "x");
    Platform::QtServices services;
    Platform::FileDialogRequest request;
    request.title = QStringLiteral("Open Database");
    // Descriptions and patterns alternate between the bars, and the closing bar adds no entry: the
    // four parts make the two name filters checked below.
    request.filter = QStringLiteral("Database (*.mdb)|*.mdb|All Files (*.*)|*.*|");
    request.defaultExt = QStringLiteral("mdb");
    request.fileName = sandbox.path(QStringLiteral("a.mdb"));
    whenModalShows([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Open Database"));
        QCOMPARE(dialog->nameFilters(), (QStringList{QStringLiteral("Database (*.mdb)"),
                                                     QStringLiteral("All Files (*.*)")}));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        // Qt's own dialog is a widget, so activeModalWidget() can find it and its parts can be
        // reached; a system dialog would offer neither.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        // Called by name, because QFileDialog makes accept() protected. Nothing is typed: the name
        // preset by the request is what gets accepted.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QCOMPARE(services.fileDialog(request), std::optional<QString>(request.fileName));

    // The same request again, now cancelled: the answer is an empty optional, not an empty string.
    whenModalShows([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QCOMPARE(services.fileDialog(request), std::optional<QString>());
}

void TestServices::everyFileFilter_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("allFiles"); // "All files (*.*)" chosen in the dialog
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("chosen");
    // Kept in sorted order, because the test sorts the names it saw before comparing them with
    // this list.
    const QStringList every{"a.mdb", "notes.txt", "shopdb"};
    // With the database filter chosen, "a" becomes "a.mdb". With all files chosen, "shopdb" must
    // stay as it is, or a file without an extension could not be opened.
    QTest::newRow("database files: the extension is added")
        << false << false << "a" << QStringList{"a.mdb"} << "a.mdb";
    QTest::newRow("all files: a name without a full stop")
        << false << true << "shopdb" << every << "shopdb";
    QTest::newRow("all files: a dotted name")
        << false << true << "notes.txt" << every << "notes.txt";
    QTest::newRow("all files, saving: a new name as typed")
        << true << true << "newdb" << every << "newdb";
    QTest::newRow("database files, saving: the extension is added")
        << true << false << "newdb" << QStringList{"a.mdb"} << "newdb.mdb";
}

void TestServices::everyFileFilter()
{
    QFETCH(bool, save);
    QFETCH(bool, allFiles);
    QFETCH(QString, typed);
    QFETCH(QStringList, listed);
    QFETCH(QString, chosen);
    const TestSupport::TempFolder sandbox;
    for (const char* name : {"a.mdb", "notes.txt", "shopdb"}) {
        TestSupport::writeFile(sandbox.path(QString::fromLatin1(name)), "x");
    }
    Platform::QtServices services;
    Platform::FileDialogRequest request;
    request.title = QStringLiteral("Open Database");
    request.filter = QStringLiteral("Database (*.mdb)|*.mdb|All files (*.*)|*.*|");
    request.defaultExt = QStringLiteral("mdb");
    // Only the folder matters here: it opens the dialog in the sandbox, and the name "x" is
    // replaced by the typed one.
    request.fileName = sandbox.path(QStringLiteral("x"));
    request.save = save;
    // The saving rows type a name that does not exist yet, so only the opening rows ask for an
    // existing file.
    request.fileMustExist = !save;
    QStringList seen;
    whenModalShows([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // These are the object names Qt gives the parts of its own dialog. A Qt that renamed them
        // would fail at the null check below.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* files = dialog->findChild<QListView*>(QStringLiteral("listView"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(types != nullptr && files != nullptr && name != nullptr);
        if (allFiles) {
            // A key press makes the combo box emit activated(), which setCurrentIndex() does not.
            // Down moves from the first filter to the second.
            QTest::keyClick(types, Qt::Key_Down); // as the user picks it
            QCOMPARE(types->currentText(), QStringLiteral("All files (*.*)"));
        }
        // The dialog's model reads the folder in the background, so the rows are waited for before
        // they are read.
        QTRY_VERIFY(files->model()->rowCount(files->rootIndex()) == listed.size());
        for (int row = 0; row < listed.size(); ++row) {
            seen << files->model()->index(row, 0, files->rootIndex()).data().toString();
        }
        name->setText(typed);
        // Enter in the name field accepts the dialog, which lets fileDialog() return.
        QTest::keyClick(name, Qt::Key_Return);
    });
    QCOMPARE(services.fileDialog(request), std::optional<QString>(sandbox.path(chosen)));
    seen.sort();
    QCOMPARE(seen, listed);
}

void TestServices::nameFilters()
{
    QCOMPARE(Platform::qtNameFilters(QStringLiteral("Database (*.mdb)|*.mdb|All (*.*)|*.*|")),
             (QStringList{QStringLiteral("Database (*.mdb)"), QStringLiteral("All (*.*)")}));
    // Without the closing bar the result is the same, and an empty filter below gives no entries
    // at all.
    QCOMPARE(Platform::qtNameFilters(QStringLiteral("Database (*.mdb)|*.mdb")),
             QStringList{QStringLiteral("Database (*.mdb)")});
    QCOMPARE(Platform::qtNameFilters(QString()), QStringList());
}

void TestServices::scriptedRecordsInOrder()
{
    // Constructing it is enough to make it what Platform::services() returns; the calls below go
    // through that function, as the program's do.
    ScriptedServices services;
    // Message answers and file answers are queued apart, each used up in order. The first box
    // takes Cancel and the second finds nothing left; the first dialog takes the file, the second
    // the cancel.
    services.queueAnswer(Platform::Answer::Cancel);
    services.queueFile(QStringLiteral("/tmp/new"));
    services.queueCancel();
    QStringList seenByHook;
    services.setOnMsgBox([&](const ScriptedServices::Call& call) { seenByHook << call.text; });

    QCOMPARE(Platform::services().msgBox(QStringLiteral("first"), 1, QString()),
             Platform::Answer::Cancel);
    QCOMPARE(Platform::services().msgBox(QStringLiteral("second"), 64, QStringLiteral("T")),
             Platform::Answer::Ok); // nothing queued: OK
    Platform::FileDialogRequest request;
    request.defaultExt = QStringLiteral("mdb");
    // The scripted dialog adds the default extension as well: "/tmp/new" comes back as
    // "/tmp/new.mdb".
    QCOMPARE(Platform::services().fileDialog(request), std::optional<QString>("/tmp/new.mdb"));
    QCOMPARE(Platform::services().fileDialog(request), std::optional<QString>());
    QCOMPARE(Platform::services().fileDialog(request), std::optional<QString>()); // none left
    Platform::services().help(Platform::HelpCommand::Context, 33);
    Platform::services().doEvents();

    QStringList kinds;
    for (const auto& call : services.calls()) {
        kinds << call.kind;
    }
    QCOMPARE(kinds, (QStringList{"msgBox", "msgBox", "fileDialog", "fileDialog", "fileDialog",
                                 "help", "doEvents"}));
    QCOMPARE(services.messages(), (QStringList{"first", "second"}));
    QCOMPARE(seenByHook, services.messages());
    QCOMPARE(services.calls(QStringLiteral("msgBox")).at(1).title, QStringLiteral("T"));
    // A help call is recorded with the command's name as its text and the number, 33 here, as its
    // style.
    QCOMPARE(services.calls(QStringLiteral("help")).at(0).text, QStringLiteral("Context"));
    QCOMPARE(services.calls(QStringLiteral("help")).at(0).style, 33);

    const QDateTime fixed(QDate(2001, 2, 3), QTime(4, 5, 6));
    // From here on now() gives this fixed time instead of the clock's.
    services.setNow(fixed);
    QCOMPARE(Platform::services().now(), fixed);
}

void TestServices::scriptedRestoresPrevious()
{
    ScriptedServices outer;
    {
        // Takes over from outer while it lives, and its destructor puts outer back.
        ScriptedServices inner;
        Platform::services().msgBox(QStringLiteral("inner"), 0, QString());
        QCOMPARE(inner.messages().size(), 1);
    }
    Platform::services().msgBox(QStringLiteral("outer"), 0, QString());
    // Exactly one message: the inner one must not have reached outer as well.
    QCOMPARE(outer.messages(), QStringList{QStringLiteral("outer")});
}

void TestServices::waitCursorOnEveryWayOut()
{
    ScriptedServices services;
    try {
        const Platform::WaitCursor wait;
        {
            const Platform::WaitCursor nested;
            QCOMPARE(services.cursorDepth(), 2);
        }
        // Thrown when nested is already gone, so the depth has run 1, 2, 1, and unwinding past
        // wait has to bring it to 0.
        throw VelError::Error(5, QStringLiteral("x"));
    } catch (const VelError::Error&) {
    }
    QCOMPARE(services.cursorDepth(), 0);
    QCOMPARE(services.maxCursorDepth(), 2);

    // The Qt pointer nests the same way.
    Platform::QtServices qt;
    qt.setWaitCursor(true);
    qt.setWaitCursor(true);
    qt.setWaitCursor(false);
    // Qt keeps override cursors on a stack: two set and one taken back leave the wait pointer
    // showing, and the last one taken back leaves none.
    QVERIFY(QGuiApplication::overrideCursor() != nullptr);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    qt.setWaitCursor(false);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

void TestServices::commonDialog_data()
{
    QTest::addColumn<QString>("answer"); // empty: cancel
    QTest::addColumn<bool>("cancelError");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("fileName"); // afterwards; "!" when error 32755 is raised
    QTest::newRow("chosen") << "/tmp/b.mdb" << true << false << "/tmp/b.mdb";
    QTest::newRow("cancel raises") << "" << true << false << "!";
    // A quiet cancel raises nothing and leaves FileName as it was before the dialog.
    QTest::newRow("cancel quietly") << "" << false << false << "old.mdb";
    QTest::newRow("save") << "/tmp/c" << true << true << "/tmp/c.mdb";
}

void TestServices::commonDialog()
{
    QFETCH(QString, answer);
    QFETCH(bool, cancelError);
    QFETCH(bool, save);
    QFETCH(QString, fileName);
    ScriptedServices services;
    // An empty answer in the row stands for the user cancelling.
    answer.isEmpty() ? services.queueCancel() : services.queueFile(answer);
    Platform::CommonDialog dialog;
    dialog.DialogTitle = QStringLiteral("Open Database");
    dialog.Filter = QStringLiteral("Database (*.mdb)|*.mdb|");
    dialog.DefaultExt = QStringLiteral("mdb");
    dialog.FileName = QStringLiteral("old.mdb");
    dialog.CancelError = cancelError;
    dialog.Flags = Platform::CommonDialog::HideReadOnly | Platform::CommonDialog::FileMustExist;
    qint32 raised = 0;
    try {
        save ? dialog.showSave() : dialog.showOpen();
    } catch (const VelError::Error& e) {
        raised = e.number();
    }
    if (fileName == QLatin1String("!")) {
        QCOMPARE(raised, VelError::Number::Cancelled);
    } else {
        QCOMPARE(raised, 0);
        QCOMPARE(dialog.FileName, fileName);
    }
    // value(0) gives an empty call if no dialog was asked for, so the title comparison fails
    // instead of an index running out of range.
    const auto request = services.calls(QStringLiteral("fileDialog")).value(0).dialog;
    QCOMPARE(request.title, QStringLiteral("Open Database"));
    QCOMPARE(request.fileName, QStringLiteral("old.mdb"));
    QCOMPARE(request.save, save);
    QVERIFY(request.hideReadOnly);
    // FileMustExist is set in Flags for every row, yet a save request must not carry it, since
    // saving may name a new file.
    QCOMPARE(request.fileMustExist, !save);
}

void TestServices::formsInLoadOrder()
{
    auto first = std::make_unique<QWidget>();
    auto frame = std::make_unique<QMainWindow>();
    // The QMdiArea as central widget is what sets this window apart from plain, a QMainWindow
    // without one.
    frame->setCentralWidget(new QMdiArea); // owned by the frame
    auto plain = std::make_unique<QMainWindow>();
    Platform::Forms::load(first.get());
    Platform::Forms::load(frame.get());
    Platform::Forms::load(first.get()); // loading twice keeps the first place
    Platform::Forms::load(plain.get());
    QCOMPARE(Platform::Forms::loaded(), (QList<QWidget*>{first.get(), frame.get(), plain.get()}));
    QVERIFY(Platform::Forms::isMdiFrame(frame.get()));
    QVERIFY(!Platform::Forms::isMdiFrame(plain.get()));
    QVERIFY(!Platform::Forms::isMdiFrame(first.get()));

    // The list does not own its windows: the unique_ptr destroys this one, and the entry goes
    // without a call of unload().
    first.reset(); // a destroyed window leaves the list
    QCOMPARE(Platform::Forms::count(), 2);
    QCOMPARE(Platform::Forms::loaded().value(0), frame.get());
    frame.reset();
    plain.reset();
    QCOMPARE(Platform::Forms::count(), 0);
}

void TestServices::unloadRespectsRefusal()
{
    // The plain pointer is for clearing the flag; the QPointer beside it tells later whether the
    // window was destroyed.
    auto* refusing = new Refusing; // deleted by unload
    QPointer<Refusing> form = refusing;
    Platform::Forms::load(form);
    // A refused close must change nothing: the window stays listed and can be unloaded again
    // later.
    QVERIFY(!Platform::Forms::unload(form));
    QCOMPARE(Platform::Forms::count(), 1);
    refusing->refuse = false;
    QVERIFY(Platform::Forms::unload(form));
    QCOMPARE(Platform::Forms::count(), 0);
    // No event loop runs between these lines, so the postponed deletion is carried out by hand.
    // The list has dropped the window before that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(form.isNull());

    // A child of the frame goes with its sub-window.
    QMainWindow frame;
    auto* area = new QMdiArea; // owned by the frame
    frame.setCentralWidget(area);
    QPointer<QWidget> child = new QWidget; // owned by its sub-window
    // addSubWindow() wraps the child in a sub-window. Only the child is loaded and unloaded, yet
    // both have to be gone afterwards.
    QPointer<QMdiSubWindow> sub = area->addSubWindow(child);
    Platform::Forms::load(child);
    QVERIFY(Platform::Forms::unload(child));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(child.isNull());
    QVERIFY(sub.isNull());
    // Unloading nothing counts as success.
    QVERIFY(Platform::Forms::unload(nullptr));
}

QTEST_MAIN(TestServices)
#include "tst_services.moc"
