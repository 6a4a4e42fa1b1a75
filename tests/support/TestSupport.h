#pragma once

#include "engine/sqlite/Connection.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QSemaphore>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

class QWidget;

// Shared pieces of the test suites.
namespace TestSupport {

// The folder of the built program, with the sample database and the help file.
QString binDir();

// A temporary folder that is also the configuration folder (settings file, error log) while it
// lives; the program's globals are reset to a fresh run.
class Sandbox
{
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    QString path(const QString& name = QString()) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
    bool m_hadConfig = false;
};

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// A "Customers" database with the nine fields; rows are (name, contact) pairs, the other fields
// generated. An empty list makes an empty table.
void makeCustomersDb(const QString& path, const QList<QStringList>& rows = {});

// Rows for makeCustomersDb named "Name 1" to "Name n".
QList<QStringList> namedRows(int n);

// A connection of its own to path, as another program has one: past the engine's open, so it
// takes no presence lock. Closed (false) when the file cannot be opened.
Engine::Connection openRaw(const QString& path);

// Runs SQL on a database file directly (fixture set-up and checks).
void execSql(const QString& path, const QString& sql);
QStringList querySql(const QString& path, const QString& sql); // first column of each row
// Runs SQL on a database file in the sqlite3 shell, another program on the same file; fails the
// test when the shell reports an error.
void shellSql(const QString& path, const QString& sql);
// What the sqlite3 shell prints for sql on the file, trimmed: another program's view of it. A
// failure of the shell gives its error text in a line that says so.
QString shellQuery(const QString& path, const QString& sql);

// A second real process that keeps a database open through the engine until it is stopped.
class Holder
{
public:
    Holder(const QString& path, bool exclusive);
    ~Holder();
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool started() const { return m_started; }
    void kill();

private:
    QProcess m_process;
    bool m_started = false;
};

// Asks another process for the write lock of a database without waiting: true when it got it,
// false when a lock of this process (or any other) stood in the way.
bool writeLockFree(const QString& path);

// The holder program, for tests that run it themselves.
QString holderProgram();

// A sample file of the older engine in the source tree (tests/fixtures/jet).
QString jetFixture(const QString& name);

// What an mdbtools command prints; empty when the tools are not installed.
QString mdbTool(const QString& tool, const QStringList& arguments);

// A small file system of its own for one test, mounted on folder; mounting needs privileges a
// CI machine may not grant, so a test without one skips.
class SmallDisk
{
public:
    SmallDisk(const QString& folder, int megabytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }

    // Takes every free byte.
    void fill() const;
    // From now on nothing on it can be written.
    bool makeReadOnly() const;

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// The visible help viewers (top-level windows "fHelp").
QList<QWidget*> visibleViewers();

// Lets the event loop run until no job runs any more and every job's end has been handled (the
// messages of a command that runs as a job are shown then). False after the time limit.
[[nodiscard]] bool waitForJobs(int milliseconds = 120000);

// The files in a folder, hidden ones included, by name; the error log of a sandbox left out.
QStringList folderListing(const QString& folder);

// Some 10 MB in small pages, a quarter of the rows deleted: long work of a few hundred progress
// steps for compaction and repair. damaged: a stretch in the middle overwritten.
void makeLongWorkDb(const QString& path, bool damaged = false);

// Holds the work of the next job that starts at its first report of more than above and less
// than below per cent, inside the work, until released (at the latest when the pause goes).
class JobPause
{
public:
    JobPause(int above, int below);
    ~JobPause();
    JobPause(const JobPause&) = delete;
    JobPause& operator=(const JobPause&) = delete;

    bool reached() const { return m_reached; }
    void release();

private:
    std::atomic<bool> m_reached = false;
    std::atomic<bool> m_released = false;
    QSemaphore m_release;
};

} // namespace TestSupport
