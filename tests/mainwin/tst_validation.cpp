// Which paths may become the current database, what the user is told, and the toolbar states.
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "core/Validation.h"
#include "mainwin/mdiMain.h"

#include <QAction>
#include <QDir>
#include <QTest>

// Every data row builds its own sandbox of files, so a path is judged by its name and by what is
// really on disk. Boxes go to ScriptedServices, which records them instead of showing them, and
// the tests read the records back. The toolbar test registers a real frame with Globals and then
// reads the buttons' enabled state.
class tst_Validation : public QObject
{
    Q_OBJECT

private slots:
    void validDbase_data()
    {
        QTest::addColumn<QString>("path"); // <dir> is the sandbox folder
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("message"); // the end of the one message, or "" for none
        QTest::addColumn<int>("style");
        // Both rows with another name expect this text with style 0, unlike the style 48 of a file
        // that cannot be found.
        const QString demo = QStringLiteral(
            "For the purpose of this demo you can only open the mdb provided with it");
        QTest::newRow("existing") << "<dir>/HALVOREN.MDB" << true << "" << 0;
        QTest::newRow("case ignored") << "<dir>/halvoren.mdb" << true << "" << 0;
        QTest::newRow("name anywhere in the path") << "<dir>/HALVOREN.MDB.OLD" << true << "" << 0;
        // Only the folder holds the accepted name; the file itself is data.db, so the whole path
        // is searched.
        QTest::newRow("name in a folder") << "<dir>/halvoren.mdb.d/data.db" << true << "" << 0;
        QTest::newRow("other name") << "<dir>/other.mdb" << false << demo << 0;
        // This path fails on its name and on its existence. Expecting the demo text fixes the
        // order: the name is tested first.
        QTest::newRow("other name, missing too") << "/gone/other.mdb" << false << demo << 0;
        QTest::newRow("missing") << "<dir>/gone/HALVOREN.MDB" << false
                                 << "<dir>/gone/HALVOREN.MDB cannot be found." << 48;
        // The name matches and the path exists, but as a directory, so a plain existence test
        // would wrongly accept it.
        QTest::newRow("a folder is no file")
            << "<dir>/Halvoren.mdb.dir" << false << "<dir>/Halvoren.mdb.dir cannot be found." << 48;
    }

    void validDbase()
    {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        QFETCH(QString, message);
        QFETCH(int, style);
        TestSupport::Sandbox sandbox;
        Platform::ScriptedServices services;
        // Both spellings are written because a case-sensitive file system treats them as two
        // files, and the "case ignored" row needs its own to exist.
        for (const char* name : {"HALVOREN.MDB", "halvoren.mdb", "HALVOREN.MDB.OLD", "other.mdb"}) {
            TestSupport::writeFile(sandbox.path(QString::fromLatin1(name)), "x");
        }
        QDir().mkpath(sandbox.path(QStringLiteral("halvoren.mdb.d")));
        TestSupport::writeFile(sandbox.path(QStringLiteral("halvoren.mdb.d/data.db")), "x");
        QDir().mkpath(sandbox.path(QStringLiteral("Halvoren.mdb.dir")));
        // The table is filled before this sandbox exists, so its rows carry the <dir> mark, and it
        // is replaced here in the path and in the expected text.
        path.replace(QStringLiteral("<dir>"), sandbox.path());
        message.replace(QStringLiteral("<dir>"), sandbox.path());

        QCOMPARE(Globals::bValidDbase(path), valid);
        const auto boxes = services.calls(QStringLiteral("msgBox"));
        if (message.isEmpty()) {
            QVERIFY(boxes.isEmpty());
            return;
        }
        QCOMPARE(boxes.size(), 1);
        // Only the end is compared, because a reported error has more text in front, such as the
        // procedure's name checked below.
        QVERIFY2(boxes.first().text.endsWith(message), qPrintable(boxes.first().text));
        QCOMPARE(boxes.first().style, style);
        QCOMPARE(boxes.first().title, QString());
        if (style == 48) {
            // Reported as error 0 of the procedure, and logged.
            QVERIFY(boxes.first().text.contains(QStringLiteral("Globals - bValidDbase()")));
            QVERIFY(TestSupport::readFile(Globals::gsErrorLog).contains(message.toUtf8()));
        }
    }

    void toolbarStates()
    {
        Platform::ScriptedServices services;
        mdiMain frame;
        Globals::setFrame(&frame);
        for (const char* key : {"New", "Open", "Print", "Save", "Help"}) {
            // qstrcmp gives 0 for equal strings, so Open starts disabled and the other four
            // enabled. Each later check can then tell a changed button from an untouched one.
            frame.setButtonEnabled(QString::fromLatin1(key), qstrcmp(key, "Open") != 0);
        }
        Globals::EnableToolbar();
        QVERIFY(frame.button(QStringLiteral("Open"))->isEnabled());
        // Print and Save are left as they were.
        QVERIFY(frame.button(QStringLiteral("Print"))->isEnabled());
        QVERIFY(frame.button(QStringLiteral("Save"))->isEnabled());

        Globals::ResetToolbar();
        QVERIFY(frame.button(QStringLiteral("New"))->isEnabled());
        QVERIFY(frame.button(QStringLiteral("Open"))->isEnabled());
        QVERIFY(frame.button(QStringLiteral("Help"))->isEnabled());
        // Print and Save were still enabled before ResetToolbar, so finding them disabled shows
        // that the reset did it.
        QVERIFY(!frame.button(QStringLiteral("Print"))->isEnabled());
        QVERIFY(!frame.button(QStringLiteral("Save"))->isEnabled());
    }
};

QTEST_MAIN(tst_Validation)
#include "tst_validation.moc"
