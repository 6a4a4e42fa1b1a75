// The error trap and the error log: what the user sees, what the log keeps, and that the reporter
// never becomes a failure itself.
#include "CoreSupport.h"
#include "ScriptedServices.h"
#include "core/Frame.h"
#include "core/Globals.h"
#include "core/Title.h"
#include "core/Validation.h"
#include "core/VelError.h"
#include "core/VelStrng.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using Platform::ScriptedServices;

namespace {

// Drives the error reporter, the log writer and the trap, and checks both what is shown and what
// is stored. Scripted services stand in for the message box and the clock, so boxes are recorded
// rather than shown and the time is chosen by the test. A failure thrown inside trap() goes to
// ReportError(), which shows the box first and then appends a record to the file named by
// Globals::gsErrorLog. Each test, and each data row, gets a new sandbox and new services from
// init(). Tests that change other global state, such as the debugger flag or the frame, must put
// it back themselves.
const QDateTime boxTime(QDate(2026, 3, 5), QTime(13, 5, 9));
// Differs from boxTime in minutes and seconds, so a record shows which of the two clock readings
// it used.
const QDateTime closeTime(QDate(2026, 3, 5), QTime(13, 7, 41));

// Looks up the log's path at each call, so it follows a test that has pointed gsErrorLog
// elsewhere.
QString readLog()
{
    return QString::fromUtf8(TestSupport::readFile(Globals::gsErrorLog));
}

} // namespace

class TestErrorTrap : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each data row, so no log or recorded box
    // carries over from one to the next.
    void init()
    {
        m_sandbox = std::make_unique<TestSupport::Sandbox>();
        m_services = std::make_unique<ScriptedServices>();
    }
    // Releases the two in the reverse of the order in which init() made them.
    void cleanup()
    {
        m_services.reset();
        m_sandbox.reset();
    }

    void report_data();
    void report();
    void timeStampIsReadAfterTheBoxCloses();
    void midnightShowsTheDateAlone();
    void twoFailuresGiveTwoRecords();
    void noLogMeansBoxOnly();
    void descriptionWithLineBreaks();
    void everyTagIsWrittenOnce();
    void unwritableLog_data();
    void unwritableLog();
    void oddLogFile_data();
    void oddLogFile();
    void reporterSurvivesMissingServices();
    void writeErrorLog();
    void trapReturnsNormallyWithResultSoFar();
    void trapReportsOtherFailures();
    void trapUnderDebuggerPropagates();
    void debuggerIsRecognised();
    void tagsOfTheTable_data();
    void tagsOfTheTable();

private:
    std::unique_ptr<TestSupport::Sandbox> m_sandbox;
    std::unique_ptr<ScriptedServices> m_services;
};

void TestErrorTrap::report_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("firstLine");

    QTest::newRow("ordinary") << "VelStrng - sNullTrim()" << 9 << "Subscript out of range"
                              << "Error no. 9 in VelStrng - sNullTrim().";
    // The number is written with its sign and without digit grouping, even close to the lower
    // limit of a 32-bit int.
    QTest::newRow("negative") << "Globals - Main()" << -2147217900 << "x"
                              << "Error no. -2147217900 in Globals - Main().";
    QTest::newRow("zero") << "Globals - bValidDbase()" << 0 << "/tmp/a.mdb cannot be found."
                          << "Error no. 0 in Globals - bValidDbase().";
    // The tag is taken as it is: no parentheses are added, and only the full stop that ends the
    // sentence follows it.
    QTest::newRow("irregular tag") << "MdiMain - GetDefaultDb" << 3024 << "y"
                                   << "Error no. 3024 in MdiMain - GetDefaultDb.";
    // An empty description still keeps its line break, so the box text ends in CR LF and the log
    // record has an empty second line.
    QTest::newRow("empty description") << "Globals- SetTitle()" << 5 << ""
                                       << "Error no. 5 in Globals- SetTitle().";
}

// Compares the box and the log with texts built from the same first line, so the two cannot differ
// in wording. The log record is the box text followed by the time line.
void TestErrorTrap::report()
{
    QFETCH(QString, tag);
    QFETCH(int, number);
    QFETCH(QString, description);
    QFETCH(QString, firstLine);
    m_services->setNow(boxTime);

    VelError::ReportError(tag, number, description);

    // Exactly one box must have been asked for; its untitled state is checked below as well.
    const auto boxes = m_services->calls(QStringLiteral("msgBox"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).text, firstLine + QStringLiteral("\r\n") + description);
    QCOMPARE(boxes.at(0).style, 48);
    QVERIFY(boxes.at(0).title.isEmpty());

    // The time uses the short US form that main() fixes through the locale: no leading zeros in
    // month, day or hour, and a two-digit year.
    const QString expected = firstLine + QStringLiteral("\r\n") + description +
                             QStringLiteral("\r\nDate and time: 3/5/26 1:05:09 PM\r\n");
    QCOMPARE(readLog(), expected);
}

void TestErrorTrap::timeStampIsReadAfterTheBoxCloses()
{
    m_services->setNow(boxTime);
    // Runs while the box counts as open and moves the clock on by 2 minutes 32 seconds. A reporter
    // that read the time before showing the box would log 1:05:09 instead of 1:07:41.
    m_services->setOnMsgBox([this](const ScriptedServices::Call&) {
        QVERIFY(!QFile::exists(Globals::gsErrorLog)); // nothing is written while the box is up
        m_services->setNow(closeTime);
    });
    VelError::ReportError(QStringLiteral("Globals - Main()"), 5, QStringLiteral("late"));
    QVERIFY(readLog().endsWith(QStringLiteral("\r\nDate and time: 3/5/26 1:07:41 PM\r\n")));
}

void TestErrorTrap::midnightShowsTheDateAlone()
{
    // Midnight exactly is the edge case: the record then ends after the date, with no 12:00:00 AM.
    m_services->setNow(QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
    VelError::ReportError(QStringLiteral("Globals - Main()"), 5, QStringLiteral("d"));
    QVERIFY2(readLog().endsWith(QStringLiteral("\r\nDate and time: 12/31/26\r\n")),
             qPrintable(readLog()));

    // One second later the time is there again.
    QFile::remove(Globals::gsErrorLog);
    // The log was removed first, so the ending checked below belongs to this report alone.
    m_services->setNow(QDateTime(QDate(2026, 12, 31), QTime(0, 0, 1)));
    VelError::ReportError(QStringLiteral("Globals - Main()"), 5, QStringLiteral("d"));
    QVERIFY(readLog().endsWith(QStringLiteral("\r\nDate and time: 12/31/26 12:00:01 AM\r\n")));
}

void TestErrorTrap::twoFailuresGiveTwoRecords()
{
    m_services->setNow(boxTime);
    VelError::ReportError(QStringLiteral("Globals - SetDbase()"), 53, QStringLiteral("one"));
    m_services->setNow(closeTime);
    VelError::ReportError(QStringLiteral("VelDbase - CompactDbase()"), 3356, QStringLiteral("two"));

    // The second record follows the first directly, with no blank line between them, and each
    // carries the time of its own report.
    QCOMPARE(readLog(), QStringLiteral("Error no. 53 in Globals - SetDbase().\r\none\r\n"
                                       "Date and time: 3/5/26 1:05:09 PM\r\n"
                                       "Error no. 3356 in VelDbase - CompactDbase().\r\ntwo\r\n"
                                       "Date and time: 3/5/26 1:07:41 PM\r\n"));
    QCOMPARE(m_services->messages().size(), 2);
}

void TestErrorTrap::noLogMeansBoxOnly()
{
    // Keep the path before it is cleared, to be able to check afterwards that nothing was written
    // under it.
    const QString log = Globals::gsErrorLog;
    Globals::gsErrorLog.clear();
    VelError::ReportError(QStringLiteral("Globals - Main()"), 5, QStringLiteral("shown"));
    VelError::WriteErrorLog(QStringLiteral("not written"));
    // An empty log name turns off the log only. The report still shows its box, while
    // WriteErrorLog() shows nothing.
    QCOMPARE(m_services->messages(),
             QStringList{QStringLiteral("Error no. 5 in Globals - Main().\r\nshown")});
    QVERIFY(!QFile::exists(log));
    // The whole sandbox must be empty, which also rules out a file written under some other name.
    QCOMPARE(QDir(m_sandbox->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TestErrorTrap::everyTagIsWrittenOnce()
{
    // A tag is the name a failure is known by in the box and the log: written in one table, a
    // second copy of it cannot drift from the first.
    const QString src = qEnvironmentVariable("HALVOREN_SOURCE_DIR") + "/src";
    // Without the environment variable the path would be just "/src"; a folder that does not exist
    // would yield no files and hence no stray tags.
    QVERIFY(QDir(src).exists());
    // Matches a quoted module name, a hyphen with an optional blank before it, and a procedure
    // name with or without "()". So it finds "Globals- SetTitle()" as well as "MdiMain -
    // GetDefaultDb".
    static const QRegularExpression tag(QStringLiteral("\"([A-Za-z]+ ?- [A-Za-z_]+(?:\\(\\))?)\""));
    QStringList outside;
    QStringList inTable;
    for (QDirIterator it(src, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        // ErrorTags.h is the one place where a tag may be spelled out; a match in any other source
        // file lands in the list that must stay empty.
        const bool table = path.endsWith(QLatin1String("/core/ErrorTags.h"));
        const QString code = QString::fromUtf8(TestSupport::readFile(path));
        for (auto found = tag.globalMatch(code); found.hasNext();) {
            const QString text = found.next().captured(1);
            (table ? inTable : outside) << QDir(src).relativeFilePath(path) + ": " + text;
        }
    }
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join('\n')));
    // Guards against a hollow pass: if the expression or the path stopped matching, both lists
    // would be empty and the other two checks would succeed.
    QVERIFY(inTable.size() > 20);
    // A set drops duplicates, so the sizes differ as soon as one tag stands twice in the table.
    // The path prefix is the same for all of these entries and does not hide a repeat.
    QCOMPARE(QSet<QString>(inTable.cbegin(), inTable.cend()).size(), inTable.size());
}

void TestErrorTrap::descriptionWithLineBreaks()
{
    m_services->setNow(boxTime);
    const QString description =
        QStringLiteral("'x.mdb' is in use.\r\nPlease try later when no one else is using the "
                       "system.");
    VelError::ReportError(QStringLiteral("VelDbase - RepairDbase()"), 3045, description);

    QCOMPARE(m_services->messages().value(0),
             QStringLiteral("Error no. 3045 in VelDbase - RepairDbase().\r\n") + description);
    // Four lines, each ended by CR LF, split into five pieces. The empty last piece proves that
    // the record ends with a line break, so the next one starts on a new line.
    const QStringList lines = readLog().split(QStringLiteral("\r\n"));
    QCOMPARE(lines, (QStringList{QStringLiteral("Error no. 3045 in VelDbase - RepairDbase()."),
                                 QStringLiteral("'x.mdb' is in use."),
                                 QStringLiteral("Please try later when no one else is using the "
                                                "system."),
                                 QStringLiteral("Date and time: 3/5/26 1:05:09 PM"), QString()}));
}

void TestErrorTrap::unwritableLog_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("directory in its place") << "directory";
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("folder that cannot be created") << "proc";
    QTest::newRow("read-only folder") << "readonly";
}

void TestErrorTrap::unwritableLog()
{
    QFETCH(QString, kind);
    if (kind == QLatin1String("directory")) {
        // Puts a directory exactly where the log file should be, so opening it for writing fails.
        QVERIFY(QDir().mkpath(Globals::gsErrorLog));
    } else if (kind == QLatin1String("missing")) {
        // The folder "gone" is never created by the test, and the check at the end requires that
        // no log file appears in it either.
        Globals::gsErrorLog = m_sandbox->path(QStringLiteral("gone/Halvoren.err"));
    } else if (kind == QLatin1String("proc")) {
        // Nothing can be created under /proc by ordinary means, so making the folder would not
        // help either.
        Globals::gsErrorLog = QStringLiteral("/proc/halvoren-none/Halvoren.err");
    } else {
        // The superuser could write despite the permissions, and the log would then appear.
        if (geteuid() == 0) {
            QSKIP("the superuser writes into read-only folders");
        }
        const QString folder = m_sandbox->path(QStringLiteral("ro"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        Globals::gsErrorLog = folder + QStringLiteral("/Halvoren.err");
    }

    VelError::ReportError(QStringLiteral("Globals - Main()"), 70, QStringLiteral("still shown"));
    // A failed log write must stay silent: the list below holds the one box of ReportError() and
    // none for this call.
    VelError::WriteErrorLog(QStringLiteral("nowhere"));

    QCOMPARE(m_services->messages(),
             QStringList{QStringLiteral("Error no. 70 in Globals - Main().\r\nstill shown")});
    QVERIFY(!QFileInfo(Globals::gsErrorLog).isFile());
    // Makes the folder writable again for its removal. For the other three kinds there is no such
    // folder, so the call fails and its result is ignored.
    QFile::setPermissions(m_sandbox->path(QStringLiteral("ro")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestErrorTrap::oddLogFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a pipe") << "fifo";
    QTest::newRow("a link to an endless device") << "zero";
    QTest::newRow("a file at its size limit") << "huge";
}

// Whatever stands under the log's name, a report is shown at once and nothing waits, grows
// without bound or writes to a device.
void TestErrorTrap::oddLogFile()
{
    QFETCH(QString, kind);
    const QByteArray name = QFile::encodeName(Globals::gsErrorLog);
    qint64 hugeSize = 0;
    if (kind == QLatin1String("fifo")) {
        // Nobody reads from this pipe, so an ordinary open for writing would wait for ever.
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        // Reading through this link never reaches an end, so a writer that first read the old log
        // in full would not return.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), Globals::gsErrorLog));
    } else {
        QFile huge(Globals::gsErrorLog);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // This leaves 5 bytes below 1 MiB. Even the short second text, 7 characters and a CR LF,
        // would pass that mark, so neither write may change the file.
        hugeSize = 1024 * 1024 - 5;
        QVERIFY(huge.resize(hugeSize));
    }

    VelError::ReportError(QStringLiteral("Globals - Main()"), 70, QStringLiteral("still shown"));
    VelError::WriteErrorLog(QStringLiteral("nowhere"));

    QCOMPARE(m_services->messages(),
             QStringList{QStringLiteral("Error no. 70 in Globals - Main().\r\nstill shown")});
    if (kind == QLatin1String("huge")) {
        QCOMPARE(QFileInfo(Globals::gsErrorLog).size(), hugeSize);
    } else {
        // isFile() follows links, so this holds only if the pipe or the link to the device was not
        // replaced by a regular log file.
        QVERIFY(!QFileInfo(Globals::gsErrorLog).isFile());
    }
}

// There is nothing to compare here; the test passes if the reporter returns although the box
// cannot be shown. An exception leaving ReportError() would fail it.
void TestErrorTrap::reporterSurvivesMissingServices()
{
    m_services.reset(); // no message box can be shown at all
    VelError::ReportError(QStringLiteral("Globals - Main()"), 5, QStringLiteral("unseen"));
    m_services = std::make_unique<ScriptedServices>();
}

void TestErrorTrap::writeErrorLog()
{
    VelError::WriteErrorLog(QStringLiteral("first"));
    VelError::WriteErrorLog(QStringLiteral("line one\r\nline two"));
    // WriteErrorLog() adds just a CR LF to the text. Unlike a report, it writes no error line and
    // no time, and it shows no box.
    QCOMPARE(readLog(), QStringLiteral("first\r\nline one\r\nline two\r\n"));
    QVERIFY(m_services->calls().isEmpty());
}

void TestErrorTrap::trapReturnsNormallyWithResultSoFar()
{
    QString result;
    // The lambda captures by reference, so what it stored before the throw is still there
    // afterwards. A caller gets false and the result as far as it was built.
    const bool ok = VelError::trap(QStringLiteral("Globals - SetDbase()"), [&] {
        result = QStringLiteral("partial");
        throw VelError::Error(53, QStringLiteral("File not found"));
    });
    QVERIFY(!ok);
    QCOMPARE(result, QStringLiteral("partial"));
    QCOMPARE(
        m_services->messages(),
        QStringList{QStringLiteral("Error no. 53 in Globals - SetDbase().\r\nFile not found")});

    // No failure: no report, and the trap says so.
    m_services->clear();
    // The tag serves only for reporting, so on success any text will do.
    QVERIFY(VelError::trap(QStringLiteral("x"), [] {}));
    QVERIFY(m_services->calls().isEmpty());
}

void TestErrorTrap::trapReportsOtherFailures()
{
    // An exception that is not a VelError::Error carries no number of its own; it is reported as
    // number 51 with its what() text as the description.
    VelError::trap(QStringLiteral("Globals - SetDbase()"),
                   [] { throw std::runtime_error("out of room"); });
    QCOMPARE(m_services->messages(),
             QStringList{QStringLiteral("Error no. 51 in Globals - SetDbase().\r\nout of room")});
}

void TestErrorTrap::trapUnderDebuggerPropagates()
{
    // With this flag set, trap() must let the exception through unchanged instead of reporting it.
    VelError::gbInIDE = true;
    bool caught = false;
    try {
        VelError::trap(QStringLiteral("Globals - SetDbase()"),
                       [] { throw VelError::Error(53, QStringLiteral("File not found")); });
    } catch (const VelError::Error& e) {
        caught = e.number() == 53;
    }
    // The flag is global, so it is reset before the checks: a failing QVERIFY returns at once, and
    // later tests would otherwise run with the trap turned off.
    VelError::gbInIDE = false;
    QVERIFY(caught);
    // Letting the failure through replaces the report altogether: no box and no log file.
    QVERIFY(m_services->calls().isEmpty());
    QVERIFY(!QFile::exists(Globals::gsErrorLog));
}

void TestErrorTrap::debuggerIsRecognised()
{
    // Runs a program and returns its trimmed standard output. The result is empty if the program
    // could not start or printed nothing, which the caller uses to tell a refused trace from an
    // answer.
    auto inIde = [](const QString& program, const QStringList& arguments, bool traced = false) {
        QProcess process;
        if (traced) {
            // The leak checker of the sanitizer build cannot work under a tracer.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
            // The setting is appended after a colon, so options already in the environment stay in
            // force.
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               options + (options.isEmpty() ? "" : ":") + "detect_leaks=0");
            process.setProcessEnvironment(environment);
        }
        process.start(program, arguments);
        // The wait is bounded at 20 seconds, so a child that hangs cannot stall the whole run.
        process.waitForFinished(20000);
        return QString::fromLatin1(process.readAllStandardOutput().trimmed());
    };
    const QString holder = TestSupport::holderProgram();
    // The untraced run comes first and must say false; otherwise a program that always said true
    // would pass the second check.
    QCOMPARE(inIde(holder, {QStringLiteral("-"), QStringLiteral("in-ide")}),
             QStringLiteral("false"));
    const QString tracer = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (tracer.isEmpty()) {
        QSKIP("no tracer here to play the debugger");
    }
    // strace takes the debugger's part. Here -f follows child processes, and -o /dev/null discards
    // the trace, which leaves the holder's own answer to be read.
    const QString watched =
        inIde(tracer,
              {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"), holder,
               QStringLiteral("-"), QStringLiteral("in-ide")},
              true);
    // Some systems and containers forbid tracing; the program then gives no answer, and that says
    // nothing about the detection.
    if (watched.isEmpty()) {
        QSKIP("tracing is not allowed here");
    }
    QCOMPARE(watched, QStringLiteral("true"));
}

namespace {

// A main window whose every part fails, to make the procedures that use it report.
class FailingFrame : public Globals::Frame
{
public:
    QWidget* widget() override { fail(); }
    void setPanelText(int, const QString&) override { fail(); }
    QString panelText(int) const override { fail(); }
    void setButtonEnabled(const QString&, bool) override { fail(); }
    Platform::CommonDialog& dialog() override { fail(); }
    void setProgress(int) override { fail(); }
    void setCancel(std::function<void()>) override { fail(); }
    void setCommandBusy(const QString&, bool) override { fail(); }

private:
    // As fail() never returns, the overrides with a return type need no return statement. Number
    // 91 is what the SetTitle row expects to find in the report.
    [[noreturn]] static void fail() { throw VelError::Error(91, QStringLiteral("No frame")); }
};

} // namespace

void TestErrorTrap::tagsOfTheTable_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("firstLine");
    // Each row names a procedure and the first line of its report, which shows that the procedure
    // uses its own tag from the table.
    QTest::newRow("ArrayToString") << "ArrayToString"
                                   << "Error no. 9 in VelStrng - ArrayToString().";
    QTest::newRow("SetTitle") << "SetTitle"
                              << "Error no. 91 in Globals- SetTitle().";
    QTest::newRow("bValidDbase") << "bValidDbase"
                                 << "Error no. 0 in Globals - bValidDbase().";
}

void TestErrorTrap::tagsOfTheTable()
{
    // Procedures driven into their traps; the start procedure's is checked with start-up.
    QFETCH(QString, procedure);
    QFETCH(QString, firstLine);
    FailingFrame frame;
    if (procedure == QLatin1String("ArrayToString")) {
        QString list;
        // An empty array is enough to make this procedure fail with number 9.
        VelStrng::ArrayToString(VelStrng::StringArray(), list);
    } else if (procedure == QLatin1String("SetTitle")) {
        Globals::setFrame(&frame);
        QWidget form;
        Globals::SetTitle(form);
        // The frame is a local object, so the global pointer to it must be cleared before the
        // function ends.
        Globals::setFrame(nullptr);
    } else {
        // No such file was put into the sandbox. The procedure reports this with number 0 and also
        // returns false.
        QVERIFY(!Globals::bValidDbase(m_sandbox->path(QStringLiteral("HALVOREN.MDB"))));
    }
    QCOMPARE(m_services->messages().size(), 1);
    // Only the text before the first CR LF is compared, since the descriptions are not what this
    // table is about.
    QCOMPARE(m_services->messages().at(0).section(QStringLiteral("\r\n"), 0, 0), firstLine);
}

int main(int argc, char* argv[])
{
    // The log's date format is the system's: fix one so the expected texts are exact.
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("LANG", "en_US.UTF-8");
    QApplication app(argc, argv);
    // Makes the system locale, fixed by the two variables above, the default for every QLocale
    // created from here on. The expected dates depend on it.
    QLocale::setDefault(QLocale::system());
    TestErrorTrap test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errortrap.moc"
