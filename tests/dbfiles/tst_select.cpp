// Choosing a database (sSelectDbase) and making it current (SetDbase, CreateAppDbase).
#include "TestFrame.h"
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "dbfiles/Database.h"
#include "dbfiles/VelDbase.h"
#include "platform/Forms.h"

#include <QDir>
#include <QPointer>
#include <QTest>

using Platform::ScriptedServices;

namespace {

// The %1 takes the error number: 3343 gives "Error no. 3343 in VelDbase - sSelectDbase()." and a
// line break. Tests match it with startsWith, because the description of the error follows on the
// next line.
const QString selectTag = QStringLiteral("Error no. %1 in VelDbase - sSelectDbase().\r\n");
// The chosen path is appended straight after the closing blank, so that blank is part of the
// expected text. The setDbase test also uses this string to recognise the rows that go through the
// create message.
const QString createText = QStringLiteral("Put your code to create the database here - or have an "
                                          "empty database and just do a file copy to ");
const QString demoText =
    QStringLiteral("For the purpose of this demo you can only open the mdb provided with it");

// The settings file's default database, as the next start would read it.
QString storedDefault()
{
    // The settings file uses CR LF line ends. Dropping every CR before splitting on LF keeps a
    // stray CR off the end of the returned path, which would make the comparisons fail.
    const QStringList lines = QString::fromUtf8(TestSupport::readFile(Globals::gsIniFile))
                                  .remove(QLatin1Char('\r'))
                                  .split(QLatin1Char('\n'));
    bool inSection = false;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('['))) {
            // Each section header sets the flag anew, so a Default= line under another section is
            // passed over. The header may be in any letter case, but the key must be spelled
            // exactly.
            inSection = line.compare(QLatin1String("[Database]"), Qt::CaseInsensitive) == 0;
        } else if (inSection && line.startsWith(QLatin1String("Default="))) {
            // Eight is the length of "Default=", so "Default=/old/Halvoren.mdb" gives
            // "/old/Halvoren.mdb". The first match in the section wins.
            return line.mid(8);
        }
    }
    // This marker stands for a missing key or section. A key with nothing after the equals sign
    // returns an empty string instead, so the two cases stay apart.
    return QStringLiteral("<none>");
}

} // namespace

// Every test builds its own Sandbox and ScriptedServices, so files, queued answers and recorded
// calls do not carry over between tests or rows. The answer to the file dialog is queued first,
// then the code under test runs, and then the test reads back the messages, the settings file,
// Globals::gsDbase and the TestFrame.
class tst_select : public QObject
{
    Q_OBJECT

private slots:
    void dialogSetUp_data();
    void dialogSetUp();
    void chosenFile_data();
    void chosenFile();
    void heldExclusivelyElsewhere();
    void damagedFileOnlyForRepair();

    void setDbase_data();
    void setDbase();
    void setDbaseSwitchesOver();
    void setDbaseCancelTouchesNothing();
    void nameWithALineBreak();
    void leftoversGoWhenOpened_data();
    void leftoversGoWhenOpened();
};

void tst_select::dialogSetUp_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("save");
    // The action words come in different letter cases across the rows, and each must still lead to
    // the same dialog as its upper case form.
    QTest::newRow("new") << "NEW"
                         << "New Database" << true;
    QTest::newRow("open") << "OPEN"
                          << "Open Database" << false;
    QTest::newRow("repair") << "Repair"
                            << "Repair Database" << false;
    QTest::newRow("compact, mixed case") << "Compact"
                                         << "Compact Database" << false;
    QTest::newRow("compact, lower case") << "compact"
                                         << "Compact Database" << false;
}

// Each dialog is set up afresh, and cancelling it gives "" and shows nothing.
void tst_select::dialogSetUp()
{
    QFETCH(QString, action);
    QFETCH(QString, title);
    QFETCH(bool, save);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    Platform::CommonDialog dialog;
    // A name left from an earlier use must not reach the next dialog; the request is expected to
    // carry an empty file name.
    dialog.FileName = QStringLiteral("/left/over/from/before.mdb");
    services.queueCancel();

    QCOMPARE(VelDbase::sSelectDbase(dialog, action), QString());

    const auto shown = services.calls(QStringLiteral("fileDialog"));
    // QCOMPARE leaves the test function when it fails, so first() below is not reached with an
    // empty list.
    QCOMPARE(shown.size(), 1);
    const Platform::FileDialogRequest& request = shown.first().dialog;
    QCOMPARE(request.title, title);
    QCOMPARE(request.filter, QStringLiteral("Database (*.mdb)|*.mdb|All files (*.*)|*.*|"));
    QCOMPARE(request.defaultExt, QStringLiteral("mdb"));
    QCOMPARE(request.fileName, QString());
    QCOMPARE(request.save, save);
    QVERIFY(request.hideReadOnly);
    // Only NEW saves, and it has to accept a name that is not on disk yet. The other actions need
    // a file that is already there.
    QCOMPARE(request.fileMustExist, !save);
    QVERIFY(services.messages().isEmpty());
}

void tst_select::chosenFile_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("kind"); // database, text, missing
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");   // the path returned, relative to the sandbox
    QTest::addColumn<int>("reportNumber"); // -1: no report
    QTest::newRow("open a database") << "OPEN"
                                     << "database"
                                     << "a.mdb"
                                     << "a.mdb" << -1;
    QTest::newRow("compact a database") << "COMPACT"
                                        << "database"
                                        << "a.mdb"
                                        << "a.mdb" << -1;
    QTest::newRow("open a text file") << "OPEN"
                                      << "text"
                                      << "a.mdb"
                                      << "" << 3343;
    QTest::newRow("repair a text file") << "REPAIR"
                                        << "text"
                                        << "a.mdb"
                                        << "" << 3343;
    QTest::newRow("compact a text file") << "Compact"
                                         << "text"
                                         << "a.mdb"
                                         << "" << 3343;
    QTest::newRow("open a missing file") << "OPEN"
                                         << "missing"
                                         << "a.mdb"
                                         << "" << 3024;
    QTest::newRow("new, name not yet on disk") << "NEW"
                                               << "missing"
                                               << "b.mdb"
                                               << "b.mdb" << -1;
    // NEW hands back the path of a text file without a report, while the same file under OPEN
    // gives 3343. This pins down that NEW skips the test open.
    QTest::newRow("new, existing file not opened") << "NEW"
                                                   << "text"
                                                   << "a.mdb"
                                                   << "a.mdb" << -1;
    // The name is typed as "c" and must come back as "c.mdb", with the default extension added.
    QTest::newRow("new, typed without extension") << "NEW"
                                                  << "missing"
                                                  << "c"
                                                  << "c.mdb" << -1;
}

void tst_select::chosenFile()
{
    QFETCH(QString, action);
    QFETCH(QString, kind);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QFETCH(int, reportNumber);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    const QString path = sandbox.path(QStringLiteral("a.mdb"));
    // The kind "missing" matches neither branch, so a.mdb is then not created at all.
    if (kind == QLatin1String("database")) {
        TestSupport::makeCustomersDb(path, {{QStringLiteral("Amber")}});
    } else if (kind == QLatin1String("text")) {
        TestSupport::writeFile(path, "just some words, no database here\n");
    }
    // The contents are kept to show at the end that choosing a file does not change it, not even
    // when NEW is pointed at an existing one.
    const QByteArray before = TestSupport::readFile(path);
    Platform::CommonDialog dialog;
    services.queueFile(sandbox.path(typed));

    // A refused choice is expected as an empty string. The empty result must not go through
    // sandbox.path(), which would turn it into a path to compare with.
    QCOMPARE(VelDbase::sSelectDbase(dialog, action),
             result.isEmpty() ? QString() : sandbox.path(result));

    const QStringList messages = services.messages();
    if (reportNumber < 0) {
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.first().startsWith(selectTag.arg(reportNumber)));
        QVERIFY(messages.first().contains(QStringLiteral("a.mdb")));
    }
    QCOMPARE(TestSupport::readFile(path), before);
}

// The test open is shared: a file another program holds exclusively fails it with one report,
// so Compact and Repair stop before their own exclusive open.
void tst_select::heldExclusivelyElsewhere()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    TestSupport::makeCustomersDb(path);
    // The second argument asks for an exclusive hold. The holder lives until the function returns,
    // so it covers all three actions below.
    TestSupport::Holder other(path, true);
    QVERIFY(other.started());

    for (const char* action : {"OPEN", "COMPACT", "REPAIR"}) {
        // Clearing drops the messages of the previous action, so the count of one below belongs to
        // this round alone.
        services.clear();
        Platform::CommonDialog dialog;
        services.queueFile(path);
        QCOMPARE(VelDbase::sSelectDbase(dialog, QLatin1String(action)), QString());
        const QStringList messages = services.messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.first().startsWith(selectTag.arg(3356)));
        QVERIFY(messages.first().contains(QStringLiteral("opened exclusively")));
    }
}

// A database whose list of tables is damaged fails the test open, except for Repair, which is
// there to mend it.
void tst_select::damagedFileOnlyForRepair()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    TestSupport::makeCustomersDb(path, {{QStringLiteral("Amber")}});
    QByteArray bytes = TestSupport::readFile(path);
    const int pageSize = 4096;
    QVERIFY(bytes.size() >= pageSize);
    // This overwrites the last 300 bytes of the first 4096, offsets 3796 to 4095, and leaves the
    // file length as it was. The size check above keeps the index inside the array.
    for (int i = pageSize - 300; i < pageSize; ++i) {
        bytes[i] = 'A';
    }
    TestSupport::writeFile(path, bytes);

    Platform::CommonDialog dialog;
    services.queueFile(path);
    QCOMPARE(VelDbase::sSelectDbase(dialog, QStringLiteral("OPEN")), QString());
    QCOMPARE(services.messages().size(), 1);
    QVERIFY(services.messages().first().startsWith(selectTag.arg(3049)));

    // The report from OPEN must be cleared first, or the check for no messages after REPAIR would
    // fail on it.
    services.clear();
    services.queueFile(path);
    QCOMPARE(VelDbase::sSelectDbase(dialog, QStringLiteral("REPAIR")), path);
    QVERIFY(services.messages().isEmpty());
}

void tst_select::setDbase_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QStringList>("messages"); // starts of the messages, in order
    QTest::addColumn<bool>("becomesCurrent");

    // Only the first line of this report is fixed. The second line names the path, which differs
    // with each sandbox, so setDbase() checks it separately.
    const QString notFound = QStringLiteral("Error no. 0 in Globals - bValidDbase().\r\n");
    QTest::newRow("open, lower case name") << "OPEN"
                                           << "data/halvoren.mdb" << true << QStringList() << true;
    QTest::newRow("open, other name") << "OPEN"
                                      << "shop.mdb" << true << QStringList{demoText} << false;
    // The name is accepted although it runs on after ".mdb", so the check on the name does not ask
    // for an exact match.
    QTest::newRow("open, name inside a longer one")
        << "OPEN"
        << "Halvoren.mdb.old" << true << QStringList() << true;
    // The right name gets past the demo check, and only then does the missing file stop it. The
    // next row has a wrong name and stops at the demo message, so it never gets the not found
    // report.
    QTest::newRow("new, missing, right name")
        << "NEW"
        << "HALVOREN.MDB" << false << QStringList{createText, notFound} << false;
    QTest::newRow("new, missing, other name")
        << "NEW"
        << "shop.mdb" << false << QStringList{createText, demoText} << false;
    QTest::newRow("new, existing") << "NEW"
                                   << "Halvoren.mdb" << true << QStringList() << true;
}

void tst_select::setDbase()
{
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(QStringList, messages);
    QFETCH(bool, becomesCurrent);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    QDir(sandbox.path()).mkpath(QStringLiteral("data"));
    const QString path = sandbox.path(name);
    if (exists) {
        TestSupport::makeCustomersDb(path);
    }
    // Nothing is created at this path. It only marks the old value, so that a refused choice can
    // be seen to leave gsDbase alone.
    const QString previous = sandbox.path(QStringLiteral("before/Halvoren.mdb"));
    Globals::gsDbase = previous;
    services.queueFile(path);

    Globals::SetDbase(action);

    const QStringList shown = services.messages();
    // The counts are compared first so that messages.at(i) in the loop stays within the expected
    // list.
    QCOMPARE(shown.size(), messages.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QVERIFY2(shown.at(i).startsWith(messages.at(i)), qPrintable(shown.at(i)));
    }
    // value(0) gives an empty string for a row without messages, where at(0) would be out of
    // range.
    if (messages.value(0) == createText) {
        QCOMPARE(shown.first(), createText + path);
        QCOMPARE(services.calls(QStringLiteral("msgBox")).first().style, 0);
        // The hourglass shows around the create message only.
        QStringList order;
        // The doEvents calls are left out so that the order does not depend on how many there are.
        // Each other call becomes its kind and the first three letters of its text, such as
        // "msgBox:Put".
        for (const ScriptedServices::Call& call : services.calls()) {
            if (call.kind != QLatin1String("doEvents")) {
                order << call.kind + QLatin1Char(':') + call.text.left(3);
            }
        }
        // mid(1, 3) skips the first recorded call and takes the next three, which must be the wait
        // cursor, the message and the default cursor, in that order.
        QCOMPARE(order.mid(1, 3), (QStringList{"cursor:wai", "msgBox:Put", "cursor:def"}));
    }
    if (messages.value(1).startsWith(QLatin1String("Error no. 0"))) {
        // section() from field 1 returns everything after the first line break, which is the path
        // followed by " cannot be found."
        QCOMPARE(shown.at(1).section(QStringLiteral("\r\n"), 1), path + " cannot be found.");
    }
    // A depth of zero means that each change to the wait cursor was undone, on the refused paths
    // too.
    QCOMPARE(services.cursorDepth(), 0);
    // Kept as chosen, letter case and all.
    QCOMPARE(Globals::gsDbase, becomesCurrent ? path : previous);
    QCOMPARE(storedDefault(), becomesCurrent ? path : QStringLiteral("<none>"));
    QCOMPARE(frame.panelText(3), becomesCurrent ? path : QString());
    const QStringList reset{"New+", "Open+", "Help+", "Print-", "Save-"};
    const QStringList enabled{"New+", "Open+", "Help+"};
    // The buttons are first reset in both cases. A success then adds the three enabled entries,
    // eight in all, while a refusal repeats the reset and leaves ten.
    QCOMPARE(frame.buttonLog, becomesCurrent ? reset + enabled : reset + reset);
}

// A change of database closes every child window, keeps the rest of the settings file, and
// happens again when the same file is chosen once more.
void tst_select::setDbaseSwitchesOver()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    // The sections before and after [Database], and the blank in "Left= 1680", are there to show
    // any rewriting of lines that should stay as they are. The whole file is compared below.
    TestSupport::writeFile(Globals::gsIniFile,
                           "[Position]\r\nLeft= 1680\r\n[Database]\r\nDefault=/old/Halvoren.mdb\r\n"
                           "[Other]\r\nKey=kept\r\n");
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    TestSupport::makeCustomersDb(path);

    for (int round = 0; round < 2; ++round) {
        // A QPointer turns null when its object is destroyed, so the test can see the deletion
        // without touching a dangling pointer.
        QPointer<QWidget> child = new QWidget;
        child->setObjectName(QStringLiteral("fDbEdit"));
        Platform::Forms::load(child);
        services.queueFile(path);
        Globals::SetDbase(QStringLiteral("OPEN"));
        // Deletions put off with deleteLater() wait for the event loop, which this test does not
        // return to. Sending those events here lets them happen before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(child.isNull());
        QCOMPARE(Globals::gsDbase, path);
        QCOMPARE(QString::fromUtf8(TestSupport::readFile(Globals::gsIniFile)),
                 "[Position]\r\nLeft= 1680\r\n[Database]\r\nDefault=" + path +
                     "\r\n[Other]\r\nKey=kept\r\n");
    }
    // The messages are not cleared between the rounds, so this covers both.
    QVERIFY(services.messages().isEmpty());
}

void tst_select::setDbaseCancelTouchesNothing()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    Globals::gsDbase = QStringLiteral("/kept/Halvoren.mdb");
    services.queueCancel();

    Globals::SetDbase(QStringLiteral("OPEN"));

    QVERIFY(services.messages().isEmpty());
    // Cancelling stops before the first reset of the buttons, unlike a refused file, which logs
    // ten entries.
    QVERIFY(frame.buttonLog.isEmpty());
    QCOMPARE(Globals::gsDbase, QStringLiteral("/kept/Halvoren.mdb"));
    QVERIFY(!QFile::exists(Globals::gsIniFile));
}

// A file whose name breaks the line opens; the status bar shows it on one line, and a message
// says why the next start will not open it (the settings file keeps one value a line).
void tst_select::nameWithALineBreak()
{
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    QVERIFY(QDir(sandbox.path()).mkpath(QStringLiteral("two\nlines")));
    const QString path = sandbox.path(QStringLiteral("two\nlines/Halvoren.mdb"));
    TestSupport::makeCustomersDb(path);
    // An older default is stored first, so the last check can tell that it was kept and neither
    // replaced, cut short nor removed.
    TestSupport::writeFile(Globals::gsIniFile, "[Database]\r\nDefault=/old/Halvoren.mdb\r\n");
    services.queueFile(path);
    Globals::SetDbase(QStringLiteral("OPEN"));
    QCOMPARE(Globals::gsDbase, path);
    // The line feed is shown as the single character U+240A, while gsDbase keeps the real one. The
    // message must use the same one-line form.
    QCOMPARE(frame.panels.value(3), sandbox.path(QStringLiteral("two\u240Alines/Halvoren.mdb")));
    QCOMPARE(services.messages().size(), 1);
    QVERIFY(services.messages().first().contains(frame.panels.value(3)));
    QVERIFY(services.messages().first().contains(QStringLiteral("line break")));
    QCOMPARE(storedDefault(), QStringLiteral("/old/Halvoren.mdb"));
}

void tst_select::leftoversGoWhenOpened_data()
{
    QTest::addColumn<bool>("held"); // another program has the file open
    QTest::newRow("nobody holds the file") << false;
    QTest::newRow("held elsewhere") << true;
}

// What a killed compaction or repair left beside the file goes when the file is next opened,
// unless someone else has it open, whose compaction they may be.
void tst_select::leftoversGoWhenOpened()
{
    QFETCH(bool, held);
    TestSupport::Sandbox sandbox;
    ScriptedServices services;
    TestFrame frame;
    const QString path = sandbox.path(QStringLiteral("Halvoren.mdb"));
    TestSupport::makeCustomersDb(path);
    // Each name is a dot, a file name, a word for the kind of work and a six character ending. The
    // backup is named after the .BAK file, not the .mdb.
    const QStringList leftovers{".Halvoren.mdb.compact-a1B2c3", ".Halvoren.mdb.repair-Zz9yX8",
                                ".Halvoren.BAK.backup-q1w2e3"};
    for (const QString& name : leftovers) {
        TestSupport::writeFile(sandbox.path(name), "left");
    }
    // This name starts like the leftovers but lacks their kind of ending, so it must survive in
    // both rows.
    TestSupport::writeFile(sandbox.path(QStringLiteral(".Halvoren.mdb.notes")), "mine");
    // The pointer lets the holder exist in the held row only, and keeps it alive until the checks
    // are done.
    std::unique_ptr<TestSupport::Holder> holder;
    if (held) {
        // A shared hold still lets openDbase() succeed, so gsDbase is expected to change in both
        // rows and only the clearing up differs.
        holder = std::make_unique<TestSupport::Holder>(path, false);
        QVERIFY(holder->started());
    }
    Globals::openDbase(path);
    QCOMPARE(Globals::gsDbase, path);
    for (const QString& name : leftovers) {
        // The expected result is the flag itself: with held false each leftover must be gone, with
        // held true each must still be there.
        QCOMPARE(QFileInfo::exists(sandbox.path(name)), held);
    }
    QVERIFY(QFileInfo::exists(sandbox.path(QStringLiteral(".Halvoren.mdb.notes"))));
    QVERIFY(services.messages().isEmpty());
}

// This supplies main(), which creates the application object and runs the private slots. The class
// is declared in a source file, so its moc output has to be included below it.
QTEST_MAIN(tst_select)
#include "tst_select.moc"
