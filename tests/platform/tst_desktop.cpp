// The help viewer and the printer query come from a module beside the program, loaded when one
// of them is first used.
#include "BaseSupport.h"

#include "base/Error.h"
#include "platform/Desktop.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

class tst_desktop : public QObject
{
    Q_OBJECT

private slots:
    void moduleBesideTheProgramGivesItsParts();
    void missingModuleIsAClearError();
};

void tst_desktop::moduleBesideTheProgramGivesItsParts()
{
    const Platform::DesktopParts& parts = Platform::loadDesktopParts(TestSupport::binDir());
    QVERIFY(parts.helpViewer != nullptr);
    QVERIFY(parts.defaultPrinterColour != nullptr);
    // The parts the program asks for are that module's, loaded once.
    QCOMPARE(&Platform::desktopParts(), &parts);

    const QString helpFile = TestSupport::binDir() + QStringLiteral("/Halvoren.qch");
    const std::unique_ptr<Platform::HelpWindow> viewer = parts.helpViewer(helpFile);
    QCOMPARE(viewer->helpFile(), helpFile);
    viewer->showContents();
    auto* window = dynamic_cast<QWidget*>(viewer.get());
    QVERIFY(window != nullptr);
    QCOMPARE(window->objectName(), QStringLiteral("fHelp"));
    QVERIFY(window->isVisible());
}

void tst_desktop::missingModuleIsAClearError()
{
    const QTemporaryDir empty;
    try {
        (void)Platform::loadDesktopParts(empty.path());
        QFAIL("a folder without the module must be an error");
    } catch (const VelError::Error& e) {
        QCOMPARE(e.number(), VelError::Number::FileNotFound);
        QVERIFY2(e.description().contains(QLatin1String(Platform::desktopModuleFile)),
                 qPrintable(e.description()));
    }
}

QTEST_MAIN(tst_desktop)
#include "tst_desktop.moc"
