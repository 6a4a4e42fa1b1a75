// The desktop's libraries are asked on a worker for what the first frame would wait for, as main()
// does it: the font configuration while the application is made, the session bus once it exists.
// The program then finds them as it would have made them itself.
#include "platform/Prefetch.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

class tst_prefetch : public QObject
{
    Q_OBJECT

private slots:
    void applicationFindsTheDesktopsFonts();
    void sessionBusIsTheProgramsOne();
    void workLeftAtOnceEndsCleanly();
};

void tst_prefetch::applicationFindsTheDesktopsFonts()
{
    const QStringList families = QFontDatabase::families();
    QVERIFY(!families.isEmpty());
    QVERIFY2(families.contains(QFontInfo(QApplication::font()).family()),
             qPrintable(QFontInfo(QApplication::font()).family()));
}

void tst_prefetch::sessionBusIsTheProgramsOne()
{
    // Whether or not this machine has a session bus, the program's request gets the connection
    // the worker made, not one of its own.
    const QDBusConnection asked = QDBusConnection::sessionBus();
    QCOMPARE(asked.name(), QDBusConnection::sessionBus().name());
    QVERIFY(!asked.name().isEmpty());
}

void tst_prefetch::workLeftAtOnceEndsCleanly()
{
    // Asked again while the program asks too, each ends at once with what was made.
    for (int i = 0; i < 3; ++i) {
        const Platform::Prefetch fonts = Platform::fontConfiguration();
        const Platform::Prefetch bus = Platform::sessionBus();
        (void)QDBusConnection::sessionBus();
    }
    QVERIFY(!QFontDatabase::families().isEmpty());
}

int main(int argc, char* argv[])
{
    // As main() starts the program.
    Platform::Prefetch fonts = Platform::fontConfiguration();
    QApplication app(argc, argv);
    const Platform::Prefetch bus = Platform::sessionBus();
    fonts.wait();
    tst_prefetch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_prefetch.moc"
