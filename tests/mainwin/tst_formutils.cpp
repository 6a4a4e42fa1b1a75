// Closing, centring and arranging the program's windows.
#include "TestSupport.h"

#include "ScriptedServices.h"
#include "base/Twips.h"
#include "core/VelForm.h"
#include "mainwin/WindowArrange.h"
#include "mainwin/WindowPlacement.h"
#include "mainwin/mdiMain.h"
#include "platform/Forms.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTest>

namespace {

// A window that refuses to close while told to.
class Stubborn : public QWidget
{
public:
    explicit Stubborn(bool refuse) : m_refuse(refuse) {}

protected:
    // QWidget::close() returns false when the close event comes back ignored, so clearing the
    // accepted flag is what keeps the window open.
    void closeEvent(QCloseEvent* event) override { event->setAccepted(!m_refuse); }

private:
    bool m_refuse;
};

} // namespace

class tst_FormUtils : public QObject
{
    Q_OBJECT

private:
    // Wraps a Stubborn form in a subwindow and enters the form, not the wrapper, in the
    // Platform::Forms list. The order of calls therefore decides the order in loadedTitles(). The
    // caller gets the wrapper, whose geometry is relative to the MDI area.
    QMdiSubWindow* addChild(mdiMain& frame, const QString& title, bool refuse = false)
    {
        auto* form = new Stubborn(refuse);
        form->setWindowTitle(title);
        QMdiSubWindow* sub = frame.mdiArea()->addSubWindow(form);
        sub->resize(200, 150);
        sub->show();
        Platform::Forms::load(form);
        return sub;
    }

    // Keeps the order of Platform::Forms::loaded(), so a comparison with this list checks the
    // order of the forms as well as which ones remain.
    QStringList loadedTitles()
    {
        QStringList titles;
        for (const QWidget* form : Platform::Forms::loaded()) {
            titles << form->windowTitle();
        }
        return titles;
    }

    // Both members live as long as the test object, and nothing here clears them, so recorded
    // calls and messages carry over from one data row or test function to the next.
    TestSupport::Sandbox m_sandbox;
    Platform::ScriptedServices m_services;

private slots:
    void closeAllChildren_data()
    {
        QTest::addColumn<int>("refusing"); // 1-based child that refuses, 0 for none
        QTest::addColumn<QStringList>("left");
        QTest::newRow("all close") << 0 << QStringList{"Halvorene", "Top level"};
        // Forms are closed in the order they were loaded: A goes, the frame is passed over, B
        // refuses and the loop ends, so C and Top level stay. When A refuses, nothing at all has
        // been closed.
        QTest::newRow("second refuses") << 2 << QStringList{"Halvorene", "B", "C", "Top level"};
        QTest::newRow("first refuses") << 1 << QStringList{"A", "Halvorene", "B", "C", "Top level"};
    }

    void closeAllChildren()
    {
        QFETCH(int, refusing);
        QFETCH(QStringList, left);
        auto* first = new Stubborn(refusing == 1);
        first->setWindowTitle(QStringLiteral("A"));
        Platform::Forms::load(first); // loaded before the frame, like the start-up window
        {
            // The frame enters the list by being constructed. No load call is made for it here,
            // yet its title is expected between A and B.
            mdiMain frame;
            frame.show();
            addChild(frame, QStringLiteral("B"), refusing == 2);
            addChild(frame, QStringLiteral("C"));
            auto* topLevel = new QWidget;
            topLevel->setWindowTitle(QStringLiteral("Top level"));
            // Loaded after the list: the routine stops before it when a child refuses.
            Platform::Forms::load(topLevel);
            if (refusing == 0) {
                // With no refusal the routine also reaches Top level and closes it, which leaves
                // the frame's title alone in the expected list.
                left.removeLast();
            }

            VelForm::CloseAllChildren();
            QCOMPARE(loadedTitles(), left);
            QVERIFY(m_services.messages().isEmpty());
            QVERIFY(frame.isVisible());

            // With only the frame left, nothing changes.
            if (refusing == 0) {
                VelForm::CloseAllChildren();
                QCOMPARE(loadedTitles(), QStringList{"Halvorene"});
            }
            // Forms that refused or were not reached are still loaded. Deleting them does not go
            // through closeEvent, so a refusal cannot hold them. The frame is a local object and
            // must be left to its own scope, after which the count has to be zero.
            for (QWidget* form : Platform::Forms::loaded()) {
                if (form != &frame) {
                    delete form;
                }
            }
        }
        QCOMPARE(Platform::Forms::count(), 0);
    }

    void centredOffset_data()
    {
        QTest::addColumn<double>("outer");
        QTest::addColumn<double>("inner");
        QTest::addColumn<qint64>("expected");
        // The expected values fit a difference rounded to a whole number, halves to even, and then
        // halved with the remainder dropped. 1001 - 400 = 601 gives 300, while 1001.5 - 400 =
        // 601.5 becomes 602 and gives 301.
        QTest::newRow("even") << 1000.0 << 400.0 << qint64(300);
        QTest::newRow("odd drops the half") << 1001.0 << 400.0 << qint64(300);
        QTest::newRow("half rounds to even, down") << 1000.5 << 400.0 << qint64(300);
        QTest::newRow("half rounds to even, up") << 1001.5 << 400.0 << qint64(301);
        QTest::newRow("larger than the screen") << 400.0 << 1001.0 << qint64(-300);
        // 400 - 1002.5 = -602.5 goes to the even -602, and half of that is -301. A window larger
        // than its surroundings gets a negative offset and is not pushed back to 0.
        QTest::newRow("negative half towards zero") << 400.0 << 1002.5 << qint64(-301);
    }

    void centredOffset()
    {
        QFETCH(double, outer);
        QFETCH(double, inner);
        QFETCH(qint64, expected);
        QCOMPARE(VelForm::centredOffset(outer, inner), expected);
    }

    void centerForm()
    {
        mdiMain frame;
        frame.setGeometry(50, 40, 600, 450);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QMdiSubWindow* sub = addChild(frame, QStringLiteral("Child"));
        sub->move(0, 0);
        QWidget* child = sub->widget();

        VelForm::CenterForm(*child, &frame);
        // A subwindow's position is relative to the viewport of the MDI area, so the frame's own
        // place at 50, 40 must not show up in the result.
        const QSize inner = frame.mdiArea()->viewport()->size();
        // One pixel of slack allows for an odd remainder being rounded differently from the
        // integer division here.
        QVERIFY(qAbs(sub->x() - (inner.width() - sub->width()) / 2) <= 1);
        QVERIFY(qAbs(sub->y() - (inner.height() - sub->height()) / 2) <= 1);

        // A maximised child stays where it is.
        sub->showMaximized();
        const QRect maximised = sub->geometry();
        VelForm::CenterForm(*child, &frame);
        QCOMPARE(sub->geometry(), maximised);
        sub->showNormal();

        // A top-level window, or a child without the frame, goes to the middle of the screen.
        QWidget top;
        top.resize(300, 200);
        VelForm::CenterForm(top, &frame);
        const QRect screen = top.screen()->geometry();
        // The window has not been shown and so has no decoration yet, which makes 300 by 200 its
        // whole outer size.
        QCOMPARE(top.pos(), QPoint((screen.width() - 300) / 2, (screen.height() - 200) / 2));
        // Without a frame the screen's size is used even for a child, although its coordinates
        // still count from the MDI area.
        VelForm::CenterForm(*child, nullptr);
        QVERIFY(qAbs(sub->x() - (screen.width() - sub->width()) / 2) <= 1);
    }

    void setOnTop()
    {
        QWidget window;
        window.setGeometry(100, 100, 200, 150);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        VelForm::SetOnTop(window, true);
        QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Qt hides a widget when its window flags change. The window is visible and in its old
        // place afterwards only if SetOnTop shows it again.
        QVERIFY(window.isVisible());
        QCOMPARE(window.geometry(), QRect(100, 100, 200, 150));
        VelForm::SetOnTop(window, false);
        QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window.isVisible());
        QVERIFY(!m_services.calls(QStringLiteral("doEvents")).isEmpty());
    }

    void tiles_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QList<QRect>>("expected");
        const QRect area(0, 0, 301, 200);
        QTest::newRow("none") << 0 << int(Qt::Horizontal) << QList<QRect>{};
        QTest::newRow("one fills") << 1 << int(Qt::Vertical) << QList<QRect>{area};
        // The last tile takes what the division leaves over: 301 / 3 is 100, so the third is 101
        // wide. In the vertical row 200 / 3 is 66 and the last tile is 68 high. The tiles thus
        // cover the area without gaps.
        QTest::newRow("side by side")
            << 3 << int(Qt::Horizontal)
            << QList<QRect>{{0, 0, 100, 200}, {100, 0, 100, 200}, {200, 0, 101, 200}};
        QTest::newRow("one above the other")
            << 3 << int(Qt::Vertical)
            << QList<QRect>{{0, 0, 301, 66}, {0, 66, 301, 66}, {0, 132, 301, 68}};
    }

    void tiles()
    {
        QFETCH(int, count);
        QFETCH(int, direction);
        QFETCH(QList<QRect>, expected);
        QCOMPARE(WindowArrange::tiles({0, 0, 301, 200}, count, Qt::Orientation(direction)),
                 expected);
    }

    void iconSlots()
    {
        const QList<QSize> sizes(3, QSize(120, 30));
        // Slots fill the bottom row from the left, then the row above. Two icons take 240 of the
        // 250 pixels, a third would end at 360, so it starts again at x = 0 with y = 170 - 30 =
        // 140.
        QCOMPARE(WindowArrange::iconSlots({0, 0, 250, 200}, sizes),
                 (QList<QRect>{{0, 170, 120, 30}, {120, 170, 120, 30}, {0, 140, 120, 30}}));
    }

    void windowMenuArrangements()
    {
        mdiMain frame;
        frame.resize(640, 480);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QMdiSubWindow* a = addChild(frame, QStringLiteral("A"));
        QMdiSubWindow* b = addChild(frame, QStringLiteral("B"));
        const QRect area = frame.mdiArea()->viewport()->rect();

        // Vertical refers to the dividing line: the windows stand side by side, the first one
        // added on the left. The horizontal command puts them one above the other.
        frame.mnuWindowTileVertical_Click();
        QCOMPARE(a->geometry(), QRect(0, 0, area.width() / 2, area.height()));
        QCOMPARE(b->geometry().left(), area.width() / 2);

        frame.mnuWindowTileHorizontal_Click();
        QCOMPARE(a->geometry(), QRect(0, 0, area.width(), area.height() / 2));
        QCOMPARE(b->geometry().top(), area.height() / 2);

        // Nothing minimised: Arrange Icons changes nothing.
        const QRect before = b->geometry();
        frame.mnuWindowArrange_Click();
        QCOMPARE(b->geometry(), before);

        b->showMinimized();
        // Moves the icon away from its slot, so that Arrange Icons has something to put back.
        b->move(200, 10);
        frame.mnuWindowArrange_Click();
        // QRect::bottom() is top + height - 1, so equal bottom edges mean that the icon sits flush
        // with the lower border.
        QCOMPARE(b->geometry().bottomLeft(), QPoint(0, area.bottom()));

        frame.mnuWindowCascade_Click();
        QVERIFY(a->geometry().topLeft() == QPoint(0, 0));
        for (QWidget* form : Platform::Forms::loaded()) {
            if (form != &frame) {
                delete form;
            }
        }
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("expected");
        const QRect fallback(0, 0, 640, 480);
        QTest::newRow("usable") << QRect(10, 10, 300, 200) << QRect(10, 10, 300, 200);
        QTest::newRow("on the second screen")
            << QRect(1100, 50, 300, 200) << QRect(1100, 50, 300, 200);
        QTest::newRow("partly off") << QRect(-100, -20, 300, 200) << QRect(-100, -20, 300, 200);
        // An unusable size is replaced as a whole by the fallback's, while the stored corner is
        // kept. The next row loses its valid height of 200 too, because 1500 is wider than the
        // widest screen, 1280.
        QTest::newRow("zero size") << QRect(10, 10, 0, 0) << QRect(10, 10, 640, 480);
        QTest::newRow("too wide for any screen")
            << QRect(10, 10, 1500, 200) << QRect(10, 10, 640, 480);
        QTest::newRow("off every screen") << QRect(5000, 10, 300, 200) << QRect(0, 0, 300, 200);
        // The first screen ends above y = 600 and the second begins at x = 1024, so a window at
        // 10, 700 that is 300 wide touches neither. Its corner goes to 0, 0 and its size is kept.
        QTest::newRow("in the gap between screens")
            << QRect(10, 700, 300, 100) << QRect(0, 0, 300, 100);
    }

    void placement()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, expected);
        const QList<QRect> screens{{0, 0, 1024, 600}, {1024, 0, 1280, 1024}};
        QCOMPARE(WindowPlacement::usable(stored, {0, 0, 640, 480}, screens), expected);
    }
};

QTEST_MAIN(tst_FormUtils)
#include "tst_formutils.moc"
