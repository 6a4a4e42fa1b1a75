// The date type, the configuration folder, the printer check and twips.
#include "CoreSupport.h"
#include "ScriptedServices.h"
#include "base/Error.h"
#include "base/OleDate.h"
#include "base/Twips.h"
#include "core/VelError.h"
#include "platform/VelSys.h"

#include <QApplication>
#include <QDir>
#include <QPrinterInfo>
#include <QTest>

#include <cmath>

// Checks small conversions and system queries, each largely on its own. Date values are converted
// in both directions and compared with known calendar dates. The configuration folder is looked up
// under changed environment variables, which are process-wide and so must be set back within the
// test. The printer check is called directly and then through the error trap. main() fixes the
// time zone, on which the summer time rows rely.
class TestHelpers : public QObject
{
    Q_OBJECT

private slots:
    void oleDate_data();
    void oleDate();
    void oleDateRoundsToTheNextDay();
    void oleDateInvalid();
    void windowsDir_data();
    void windowsDir();
    void colourPrinterWithoutPrinter();
    void twips();
};

void TestHelpers::oleDate_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QDateTime>("when");
    QTest::newRow("zero") << 0.0 << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    QTest::newRow("noon next day") << 1.5 << QDateTime(QDate(1899, 12, 31), QTime(12, 0));
    QTest::newRow("1 January 1900") << 2.0 << QDateTime(QDate(1900, 1, 1), QTime(0, 0));
    // The fraction counts forward even below zero: -1.25 is day -1, 29 December, plus a quarter of
    // a day, 06:00. Plain addition to day 0 would give 28 December, 18:00.
    QTest::newRow("before 1899 with time") << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0));
    QTest::newRow("1 January 1800") << -36522.0 << QDateTime(QDate(1800, 1, 1), QTime(0, 0));
    QTest::newRow("1 January 100") << -657434.0 << QDateTime(QDate(100, 1, 1), QTime(0, 0));
    // The time is spelled as parts of a day: 13 hours of 24, 5 minutes of 1440 and 9 seconds of
    // 86400.
    QTest::newRow("2026 afternoon") << 46101.0 + 13.0 / 24 + 5.0 / 1440 + 9.0 / 86400
                                    << QDateTime(QDate(2026, 3, 20), QTime(13, 5, 9));
    QTest::newRow("9999 last second")
        << 2958465.0 + 86399.0 / 86400 << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59));
    // Summer time starts at 02:00 that night in the test's time zone: 03:00 stays 03:00.
    QTest::newRow("summer time starts") << 46110.125 << QDateTime(QDate(2026, 3, 29), QTime(3, 0));
    // This day has 25 hours in the test's time zone, yet noon is still .5, so the fraction follows
    // the clock and not the time elapsed.
    QTest::newRow("summer time ends") << 46320.5 << QDateTime(QDate(2026, 10, 25), QTime(12, 0));
}

void TestHelpers::oleDate()
{
    QFETCH(double, value);
    QFETCH(QDateTime, when);
    QCOMPARE(OleDate::toDateTime(value), when);
    // The tolerance of 1e-9 days is under a tenth of a millisecond: enough for floating-point
    // noise, far too little to hide a wrong second.
    QVERIFY2(std::fabs(OleDate::fromDateTime(when) - value) < 1e-9,
             qPrintable(QString::number(OleDate::fromDateTime(when), 'f', 10)));
    QCOMPARE(OleDate::toDateTime(OleDate::fromDateTime(when)), when);
}

void TestHelpers::oleDateRoundsToTheNextDay()
{
    // The value lies about 9 microseconds before midnight, so rounding the time has to carry over
    // into the date.
    QCOMPARE(OleDate::toDateTime(0.9999999999), QDateTime(QDate(1899, 12, 31), QTime(0, 0)));
}

void TestHelpers::oleDateInvalid()
{
    QCOMPARE(OleDate::fromDateTime(QDateTime()), 0.0);
}

void TestHelpers::windowsDir_data()
{
    QTest::addColumn<QString>("config");   // empty: unset; "%1": a new folder in a temporary one
    QTest::addColumn<QString>("expected"); // "~" stands for the home folder
    QTest::newRow("absolute, created") << "%1/new/config"
                                       << "%1/new/config";
    QTest::newRow("trailing separator kept") << "%1/cfg/"
                                             << "%1/cfg/";
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("relative is ignored") << "relative/dir"
                                         << "~/.config";
    QTest::newRow("unset") << ""
                           << "~/.config";
}

void TestHelpers::windowsDir()
{
    QFETCH(QString, config);
    QFETCH(QString, expected);
    const QTemporaryDir temp;
    const QByteArray oldHome = qgetenv("HOME");
    // This home folder does not exist yet, so the rows that fall back to "~/.config" also check
    // that the whole path is created.
    qputenv("HOME", QFile::encodeName(temp.path() + QStringLiteral("/home")));
    config.replace(QLatin1String("%1"), temp.path());
    expected.replace(QLatin1String("%1"), temp.path());
    expected.replace(QLatin1String("~"), temp.path() + QStringLiteral("/home"));
    if (config.isEmpty()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    }
    const QString dir = VelSys::sGetWindowsDir();
    // HOME is put back before the checks, because a failing one returns at once and later tests
    // would keep the temporary folder.
    qputenv("HOME", oldHome);
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(dir, expected);
    QVERIFY(QFileInfo(dir).isDir());
}

void TestHelpers::colourPrinterWithoutPrinter()
{
    // With a printer installed the call need not fail, so the case cannot be tested on such a
    // machine.
    if (!QPrinterInfo::defaultPrinter().isNull()) {
        QSKIP("a printer is installed here");
    }
    try {
        (void)VelSys::bColourPrinter();
        QFAIL("no printer must be an error");
    } catch (const VelError::Error& e) {
        QCOMPARE(e.number(), VelError::Number::PrinterError);
    }
    // It reaches the caller's trap like any failure.
    const TestSupport::Sandbox sandbox;
    Platform::ScriptedServices services;
    bool colour = true;
    VelError::trap(QStringLiteral("App - PrintReport()"),
                   [&] { colour = VelSys::bColourPrinter(); });
    // The exception came before the assignment, so the variable keeps the value it had.
    QVERIFY(colour);
    QCOMPARE(services.messages().size(), 1);
    QVERIFY(services.messages().at(0).startsWith(
        QStringLiteral("Error no. 482 in App - PrintReport().")));
}

void TestHelpers::twips()
{
    // The offscreen screen has 96 logical dots per inch: 15 twips per pixel.
    QCOMPARE(Twips::perPixelX(), 15.0);
    QCOMPARE(Twips::toPixelsX(1440), 96);
    QCOMPARE(Twips::toPixelsY(7), 0);
    // One pixel is 15 twips: 8/15 is above one half and rounds up to 1, while 7/15 above rounds
    // down to 0.
    QCOMPARE(Twips::toPixelsY(8), 1);
    QCOMPARE(Twips::fromPixelsX(100), 1500.0);
    // Each part divides evenly by 15, for example 1095/15 = 73 and 2985/15 = 199, so rounding
    // plays no part here.
    QCOMPARE(Twips::toPixels(1095, 1485, 2985, 1155), QRect(73, 99, 199, 77));
}

int main(int argc, char* argv[])
{
    // Set before the application object and any date conversion, so that the whole run uses one
    // zone.
    qputenv("TZ", "Europe/Berlin");
    QApplication app(argc, argv);
    TestHelpers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_helpers.moc"
