// The About box: what it shows, where it opens, and which keys close it.
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "core/Globals.h"
#include "mainwin/fAbout.h"
#include "mainwin/mdiMain.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

// Opens the About box through the main window's own menu action and examines it while it is up.
// Because the modal box holds up the code that opened it, each test hands its checks to
// whileShown(), which runs them from a timer inside the box's event loop and closes the box
// afterwards. The sandbox and the scripted services belong to the test object and are shared by
// all its tests, while each test makes its own main window.
class tst_fAbout : public QObject
{
    Q_OBJECT

private:
    // Shows the box modally from Help, About and runs check while it is up.
    void whileShown(mdiMain& frame, const std::function<void(fAbout&)>& check)
    {
        bool ran = false;
        // Has to be set before the action is triggered, since trigger() does not return until the
        // box has closed.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<fAbout*>(QApplication::activeModalWidget());
            // A failure here leaves only the lambda, with ran still false, so the check after
            // trigger() fails the test as well.
            QVERIFY(box != nullptr);
            ran = true;
            check(*box);
            // The check may have closed the box itself, as the key and close tests do. A failed
            // check returns early to this point, with the box still open.
            if (box->isVisible()) {
                box->done(QDialog::Rejected); // so a failed check does not hang the test
            }
        });
        frame.findChild<QAction*>(QStringLiteral("mnuHelpAbout"))->trigger();
        QVERIFY(ran);
    }

    TestSupport::Sandbox m_sandbox;
    Platform::ScriptedServices m_services;

private slots:
    void showsTitleAndVersion()
    {
        mdiMain frame;
        frame.move(300, 200);
        frame.show();
        // The second round makes sure that a box opened again looks and behaves as it did the
        // first time.
        for (int round = 0; round < 2; ++round) {
            whileShown(frame, [](fAbout& box) {
                QCOMPARE(box.objectName(), QStringLiteral("fAbout"));
                QCOMPARE(box.windowTitle(), QStringLiteral("About Halvore for Windows 95 "));
                const auto* prog = box.findChild<QLabel*>(QStringLiteral("lblProg"));
                QCOMPARE(prog->text(), Globals::gsAppTitle);
                QCOMPARE(prog->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
                QCOMPARE(prog->font().pointSizeF(), 18.0);
                QVERIFY(prog->font().bold());
                QCOMPARE(box.findChild<QLabel*>(QStringLiteral("Label2"))->text(),
                         QStringLiteral("Copyright Notice"));
                QCOMPARE(box.findChild<QLabel*>(QStringLiteral("lblVer"))->text(),
                         QStringLiteral("Ver 1.0.0"));
                QVERIFY(box.isModal());
                // Equal minimum and maximum sizes mean the user cannot resize the box.
                QCOMPARE(box.minimumSize(), box.maximumSize());
                QVERIFY(!(box.windowFlags() & Qt::WindowMinMaxButtonsHint));
                // In the middle of the screen, wherever the frame is (centred before the window
                // system adds its decoration, so allow for that).
                const QRect screen = box.screen()->geometry();
                QVERIFY(qAbs(box.frameGeometry().center().x() - screen.center().x()) <= 3);
                QVERIFY(qAbs(box.frameGeometry().center().y() - screen.center().y()) <= 3);
                // A widget has the focus only while its window is active, so the next check would
                // fail if it came too early.
                QVERIFY(QTest::qWaitForWindowActive(&box));
                QVERIFY(box.findChild<QPushButton*>(QStringLiteral("Command1"))->hasFocus());
            });
        }
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Enter") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("space") << int(Qt::Key_Space) << true;
        // A QDialog normally closes on Esc; this box has to stay open, and whileShown() then
        // closes it.
        QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(bool, closes);
        mdiMain frame;
        frame.show();
        whileShown(frame, [&](fAbout& box) {
            QVERIFY(QTest::qWaitForWindowActive(&box));
            // The key goes to whichever widget has the focus, as from a real keyboard, so the test
            // also depends on where the focus starts.
            QWidget* target = QApplication::focusWidget();
            QVERIFY(target != nullptr);
            QTest::keyClick(target, Qt::Key(key));
            QCOMPARE(box.isVisible(), !closes);
        });
    }

    void closeControlActsAsOk()
    {
        mdiMain frame;
        frame.show();
        whileShown(frame, [](fAbout& box) {
            QVERIFY(box.close());
            QVERIFY(!box.isVisible());
            // Closing a plain QDialog by its window control gives Rejected; here it must count as
            // accepted.
            QCOMPARE(box.result(), int(QDialog::Accepted));
        });
    }
};

// Widgets need a QApplication, which this macro creates, unlike the guiless one.
QTEST_MAIN(tst_fAbout)
#include "tst_fabout.moc"
