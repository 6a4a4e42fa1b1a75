#pragma once

#include "BaseSupport.h"

#include "engine/sqlite/Connection.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// What the suites of the engine and above share: fixture databases and other programs on them.
// Linked in, it points the engine at the built reader of the older format when the application
// object is made (JetReaderAtStart.cpp), as the program finds the reader beside itself.
namespace TestSupport {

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

// Some 10 MB in small pages, a quarter of the rows deleted: long work of a few hundred progress
// steps for compaction and repair. damaged: a stretch in the middle overwritten.
void makeLongWorkDb(const QString& path, bool damaged = false);

} // namespace TestSupport
