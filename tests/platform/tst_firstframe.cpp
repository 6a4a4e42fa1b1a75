// Work put off until a window's first frame is on the screen: it runs after that frame was
// painted, at once for a window not shown, after a while for a shown window that is never
// painted, and never once its window is gone.
#include "platform/FirstFrame.h"

#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

class CountedPaints : public QWidget
{
public:
    int painted = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++painted; }
};

} // namespace

class tst_firstframe : public QObject
{
    Q_OBJECT

private slots:
    void runsOnceTheFirstFrameIsPainted();
    void runsAtOnceForAWindowNotShown();
    void runsForAWindowNeverPainted();
    void neverRunsOnceTheWindowIsGone();
};

void tst_firstframe::runsOnceTheFirstFrameIsPainted()
{
    CountedPaints window;
    window.resize(200, 100);
    window.show();
    int runs = 0;
    int paintedBefore = -1;
    Platform::afterFirstFrame(window, [&] {
        ++runs;
        paintedBefore = window.painted;
    });
    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    QVERIFY2(paintedBefore >= 1, "the work ran before the window was painted");
    // Later frames do not run it again, nor does the wait for a window never painted.
    window.update();
    QTest::qWait(700);
    QCOMPARE(runs, 1);
}

void tst_firstframe::runsAtOnceForAWindowNotShown()
{
    QWidget window;
    int runs = 0;
    Platform::afterFirstFrame(window, [&] { ++runs; });
    QCOMPARE(runs, 1);
}

void tst_firstframe::runsForAWindowNeverPainted()
{
    // Shown, but kept off the screen as a minimised window is: no frame ever comes.
    CountedPaints window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(200, 100);
    window.show();
    QVERIFY(window.isVisible());
    bool ran = false;
    Platform::afterFirstFrame(window, [&] { ran = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ran, 5000);
    QVERIFY(!window.windowHandle()->isExposed());
}

void tst_firstframe::neverRunsOnceTheWindowIsGone()
{
    auto window = std::make_unique<CountedPaints>();
    window->resize(200, 100);
    window->show();
    bool ran = false;
    Platform::afterFirstFrame(*window, [&] { ran = true; });
    window.reset();
    QTest::qWait(700);
    QVERIFY(!ran);
}

QTEST_MAIN(tst_firstframe)
#include "tst_firstframe.moc"
