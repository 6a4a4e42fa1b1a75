// The desktop's font configuration is read on a worker while the application is made, as main()
// does it: the application then finds the desktop's fonts as it would have read them itself.
#include "platform/FontConfigLoad.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

class tst_fontconfigload : public QObject
{
    Q_OBJECT

private slots:
    void applicationFindsTheDesktopsFonts();
    void readingLeftAtOnceEndsCleanly();
};

void tst_fontconfigload::applicationFindsTheDesktopsFonts()
{
    const QStringList families = QFontDatabase::families();
    QVERIFY(!families.isEmpty());
    QVERIFY2(families.contains(QFontInfo(QApplication::font()).family()),
             qPrintable(QFontInfo(QApplication::font()).family()));
}

void tst_fontconfigload::readingLeftAtOnceEndsCleanly()
{
    // The configuration is made once: a later reading finds it and ends.
    for (int i = 0; i < 3; ++i) {
        const Platform::FontConfigLoad again;
    }
    QVERIFY(!QFontDatabase::families().isEmpty());
}

int main(int argc, char* argv[])
{
    Platform::FontConfigLoad fonts; // before the application, as main() starts it
    QApplication app(argc, argv);
    fonts.wait();
    tst_fontconfigload test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fontconfigload.moc"
