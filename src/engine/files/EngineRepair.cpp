// Repair of SQLite databases: a healthy file is left exactly as it is; a damaged one is rebuilt
// from what its pages still hold into a fresh database, which takes the file's place by an
// atomic rename while the damaged original is kept beside it. The file's pages are read
// directly, so damage the engine refuses to read past (a header, a root page, a file cut short)
// costs only what is really gone.
#include "engine/files/Engine.h"

#include "base/Error.h"
#include "base/Parallel.h"
#include "engine/repair/LogFiles.h"
#include "engine/repair/PageScan.h"
#include "engine/repair/RebuildGuard.h"
#include "engine/repair/RowRecovery.h"
#include "engine/repair/StandIns.h"
#include "engine/sqlite/HandlerProgress.h"
#include "engine/sqlite/SafeFile.h"
#include "engine/sqlite/Statement.h"
#include "engine/sqlite/Transaction.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <optional>

namespace Engine {

using VelError::Error;
namespace Number = VelError::Number;
using PageScan::SchemaEntry;

namespace {

// True when the engine's own check passes; integrity_check(1) stops at the first problem, which
// goes to problem. A function of the file's own program that the check would call gets a
// stand-in: the file is not damaged for calling it.
bool passesCheck(sqlite3* db, const Progress& progress, const char* sql, QString* problem = nullptr)
{
    bool ok = false;
    for (int tries = 0; tries < 16; ++tries) {
        HandlerProgress handler(db, 200000, progress);
        Statement check(db, QString::fromLatin1(sql));
        const bool row = check.ok() && check.step() == SQLITE_ROW;
        const QString missing =
            row ? QString() : StandIns::missingFunction(QString::fromUtf8(sqlite3_errmsg(db)));
        if (!missing.isEmpty()) {
            check.finalize();
            handler.rethrow();
            StandIns::add(db, missing);
            continue;
        }
        if (row && problem != nullptr) {
            *problem = QString::fromUtf8(check.columnUtf8(0));
        }
        ok = row && qstrcmp(check.columnUtf8(0), "ok") == 0;
        ok = ok && check.step() == SQLITE_DONE;
        check.finalize();
        handler.rethrow();
        break;
    }
    return ok;
}

QString freeName(const QString& base)
{
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n) {
        name = base + QStringLiteral("-%1").arg(n);
    }
    return name;
}

void moveFile(const QString& from, const QString& to)
{
    if (!QFile::rename(from, to)) {
        throw Error(Number::PathFileAccess,
                    QCoreApplication::translate("Engine", "%1 could not be moved aside.")
                        .arg(quotedPath(from)));
    }
}

// A log file beside the database that is another's is moved aside before the engine reads the
// file, so it is never applied. The lines the report gives about it.
QStringList setAsideForeignLogs(const QString& target)
{
    QStringList lines;
    while (const auto foreign = LogFiles::foreignLog(target)) {
        const QString aside = freeName(foreign->file + QStringLiteral(".foreign"));
        moveFile(foreign->file, aside);
        lines << QCoreApplication::translate(
                     "Engine", "The log file %1 does not belong to the database (%2); it was "
                               "moved aside as %3 and not applied.")
                     .arg(quotedPath(foreign->file), foreign->reason, quotedPath(aside));
    }
    return lines;
}

// The header fields a fresh database carries over from the damaged one, numbers only.
void carryHeader(sqlite3* fresh, const Pages::PageFile& file, Pages::TextEncoding encoding,
                 const QString& path)
{
    const char* encodings[] = {"", "UTF-8", "UTF-16le", "UTF-16be"};
    QString pragmas = QStringLiteral("PRAGMA page_size=%1; PRAGMA encoding='%2';")
                          .arg(file.pageSize())
                          .arg(QLatin1String(encodings[int(encoding)]));
    const Pages::Header& header = file.header();
    if (header.magicOk) {
        pragmas += QStringLiteral("PRAGMA user_version=%1; PRAGMA application_id=%2; "
                                  "PRAGMA auto_vacuum=%3;")
                       .arg(qint32(header.userVersion))
                       .arg(qint32(header.applicationId))
                       .arg(header.largestRoot == 0         ? 0
                            : header.incrementalVacuum != 0 ? 2
                                                            : 1);
    } else {
        pragmas += QStringLiteral("PRAGMA user_version=0;"); // page 1 is written even then
    }
    // Nothing to protect until the file is complete, and it is written once and by this
    // connection alone: no journal, no locking between statements, a cache that holds most of
    // it, the sorter's threads for the indexes and its scratch space in memory.
    pragmas += QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                              "PRAGMA locking_mode=EXCLUSIVE; PRAGMA temp_store=MEMORY; "
                              "PRAGMA cache_size=-262144; PRAGMA threads=4;");
    exec(fresh, pragmas, path);
}

bool rebuildsAsTable(const SchemaEntry& entry)
{
    return entry.type == QLatin1String("table") &&
           (!entry.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) ||
            entry.name.compare(QLatin1String("sqlite_sequence"), Qt::CaseInsensitive) == 0);
}

// The tables a virtual table's module keeps its rows in: the virtual table's name, "_" and a
// suffix the module uses. For a module not known here, any one suffix.
bool shadowOf(const SchemaEntry& table, const SchemaEntry& virtualTable)
{
    static const QRegularExpression usingModule(QStringLiteral("\\bUSING\\s+(\\w+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QHash<QString, QStringList> suffixes{
        {QStringLiteral("fts5"), {"data", "idx", "content", "docsize", "config"}},
        {QStringLiteral("fts4"), {"content", "segments", "segdir", "docsize", "stat"}},
        {QStringLiteral("fts3"), {"content", "segments", "segdir", "docsize", "stat"}},
        {QStringLiteral("rtree"), {"node", "parent", "rowid"}},
        {QStringLiteral("rtree_i32"), {"node", "parent", "rowid"}},
        {QStringLiteral("geopoly"), {"node", "parent", "rowid"}},
    };
    const QString prefix = virtualTable.name + QLatin1Char('_');
    if (!table.name.startsWith(prefix, Qt::CaseInsensitive)) {
        return false;
    }
    const QString suffix = table.name.mid(prefix.size()).toLower();
    const QString module = usingModule.match(virtualTable.sql).captured(1).toLower();
    const auto known = suffixes.constFind(module);
    return known != suffixes.constEnd() ? known->contains(suffix)
                                        : !suffix.isEmpty() && !suffix.contains(QLatin1Char('_'));
}

bool isVirtual(const SchemaEntry& entry)
{
    return entry.type == QLatin1String("table") &&
           entry.sql.trimmed().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive);
}

// Rebuilds into fresh what the damaged file's pages still hold.
void salvage(const Pages::PageFile& file, const PageScan::Layout& layout, sqlite3* fresh,
             const QString& path, bool indexesDisagree, const std::function<void(double)>& tick,
             RepairReport& report)
{
    carryHeader(fresh, file, layout.encoding, path);
    RebuildGuard guard(fresh);
    Transaction rebuild(fresh, Transaction::Kind::Deferred, path);
    RowRecovery rows(file, layout, fresh, guard, tick);
    if (indexesDisagree) {
        rows.compareWithIndexes();
    }
    QStringList lost;
    if (!layout.schemaComplete) {
        lost << QCoreApplication::translate("Engine",
                                            "Part of the list of tables could not be read.");
    }
    // A virtual table's module keeps its rows in tables of its own, which only the module can
    // keep consistent with each other: the virtual table and those tables are left out together,
    // so that the table can be created again.
    QSet<QString> shadows;
    for (const SchemaEntry& entry : layout.schema) {
        if (!isVirtual(entry)) {
            continue;
        }
        QStringList own;
        for (const SchemaEntry& table : layout.schema) {
            if (table.type == QLatin1String("table") && !isVirtual(table) &&
                shadowOf(table, entry)) {
                shadows.insert(table.name.toLower());
                own << table.name;
            }
        }
        lost << (own.isEmpty()
                     ? QCoreApplication::translate("Engine",
                                                   "The virtual table %1 was not rebuilt.")
                           .arg(entry.name)
                     : QCoreApplication::translate("Engine",
                                                   "The virtual table %1 was not rebuilt, and the "
                                                   "tables that hold its rows (%2) were left out "
                                                   "with it.")
                           .arg(entry.name, own.join(QStringLiteral(", "))));
    }
    for (const SchemaEntry& entry : layout.schema) {
        if (!rebuildsAsTable(entry) || isVirtual(entry) || shadows.contains(entry.name.toLower())) {
            continue;
        }
        if (entry.name.compare(QLatin1String("sqlite_sequence"), Qt::CaseInsensitive) == 0) {
            rows.addTable(entry, true);
            continue;
        }
        const QString refused = guard.create(entry);
        if (!refused.isEmpty()) {
            lost << QCoreApplication::translate("Engine", "The table %1 was not rebuilt: %2.")
                        .arg(entry.name, refused);
        }
        rows.addTable(entry, refused.isEmpty());
    }
    rows.run();
    // Indexes are built anew from the rows; views and triggers come last, so that no trigger
    // fires while rows are copied.
    for (const char* type : {"index", "view", "trigger"}) {
        for (const SchemaEntry& entry : layout.schema) {
            if (entry.type != QLatin1String(type) || entry.sql.isEmpty() ||
                shadows.contains(entry.table.toLower())) {
                continue;
            }
            if (const QString refused = guard.create(entry); !refused.isEmpty()) {
                lost << QCoreApplication::translate("Engine", "The %1 %2 was not rebuilt: %3.")
                            .arg(entry.type, entry.name, refused);
            }
        }
    }
    rebuild.commit();
    report.recovered = rows.recovered();
    report.notRecovered = lost + rows.lost();
}

} // namespace

RepairReport RepairDatabase(const QString& path, const Progress& progress)
{
    const auto tick = [&](double done) {
        if (progress) {
            progress(done);
        }
    };
    // Sole use for the whole repair. A file the engine refuses as damaged fails the open only
    // after the lock was taken, so the lock alone is taken.
    std::unique_ptr<Database> open;
    PresenceLock lock;
    try {
        open = OpenDatabase(path, true);
    } catch (const Error& e) {
        if (e.number() != Number::DatabaseDamaged) {
            throw;
        }
        int error = 0;
        if (lock.acquire(path, true, &error) != PresenceLock::Result::Acquired) {
            throw Error(
                Number::OpenedExclusively,
                QCoreApplication::translate("Engine", "%1 is in use by another window or program.")
                    .arg(quotedPath(path)));
        }
    }
    const QString target = SafeFile::realPath(path);
    // Sole use from here: what a killed repair or compaction of the file left behind goes.
    SafeFile::removeLeftovers(target, {"compact", "convert", "repair"});
    RepairReport report;
    report.setAside = setAsideForeignLogs(target);

    Connection raw;
    sqlite3* damaged = open ? open->handle() : nullptr;
    if (damaged == nullptr) {
        int rc = SQLITE_OK;
        raw = Connection::tryOpen(path, SQLITE_OPEN_READWRITE, &rc);
        damaged = raw.get();
    }
    QString problem;
    const bool engineHappy =
        damaged != nullptr && passesCheck(damaged, progress, "PRAGMA integrity_check(1)", &problem);
    // The trees read whole, but a table and its index disagree: a page may be another file's.
    static const QRegularExpression indexProblem(
        QStringLiteral("missing from index|wrong # of entries in index|non-unique entry in index"));
    const bool indexesDisagree = indexProblem.match(problem).hasMatch();
    // The engine's connections read the file through its own log; the pages are read here
    // with that log laid over them, the same way.
    Pages::PageFile file(path);
    if (file.header().magicOk && QFile::exists(LogFiles::walPath(target))) {
        LogFiles::WalPages wal = LogFiles::readWal(LogFiles::walPath(target));
        if (wal.databasePages != 0 && wal.pageSize == file.pageSize()) {
            file.overlay(std::move(wal.pages), wal.databasePages);
        }
    }
    if (!file.hasPages()) {
        throw Error(Number::DatabaseDamaged,
                    QCoreApplication::translate("Engine",
                                                "%1 is too badly damaged to be repaired: no "
                                                "page of it can be read.")
                        .arg(quotedPath(path)));
    }
    const PageScan::Layout layout = PageScan::analyse(file);
    // The engine's check lets a page pass that is both a table's and on the list of free pages,
    // which the next row written would overwrite.
    if (engineHappy && file.headerFaults().isEmpty() && !layout.encodingFault &&
        !layout.freeReached) {
        tick(1.0);
        return report;
    }
    if (layout.schema.isEmpty() && layout.unreachedLeaves.empty()) {
        throw Error(Number::DatabaseDamaged,
                    QCoreApplication::translate("Engine",
                                                "%1 is too badly damaged to be repaired: its "
                                                "list of tables cannot be read.")
                        .arg(quotedPath(path)));
    }
    report.wasHealthy = false;
    report.headerRepaired = file.headerFaults();
    if (layout.encodingFault) {
        report.headerRepaired << QCoreApplication::translate("Engine", "its text encoding");
    }

    SafeFile::TempBeside temp(target, "repair", target);
    {
        const Connection fresh =
            Connection::open(temp.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, path);
        sqlite3_extended_result_codes(fresh.get(), 1);
        salvage(
            file, layout, fresh.get(), path, indexesDisagree,
            [&](double done) { tick(0.1 + 0.8 * done); }, report);
        // The file is complete: the disk writes it while the check reads it from the cache. A
        // failed flush is rethrown here, before anything is moved.
        bool sound = false;
        Parallel::forEach(2, 2, [&](std::size_t step) {
            if (step == 0) {
                SafeFile::flushFile(temp.path(), path);
            } else {
                sound = passesCheck(fresh.get(), progress, "PRAGMA quick_check");
            }
        });
        if (!sound) {
            throw Error(Number::DatabaseDamaged,
                        QCoreApplication::translate("Engine",
                                                    "%1 could not be repaired: the rebuilt "
                                                    "database did not pass the check.")
                            .arg(quotedPath(path)));
        }
    }
    // Nothing may stay connected to the damaged file while it is moved aside, and its own log
    // files go with it: left beside the new file, the engine would apply them to it.
    if (open) {
        lock = open->closeKeepingLock();
    }
    raw.close();
    report.damagedCopy = freeName(target + QStringLiteral(".damaged"));
    SafeFile::keepAs(target, report.damagedCopy);
    for (const QString& log : {LogFiles::walPath(target), LogFiles::journalPath(target)}) {
        if (QFileInfo::exists(log)) {
            moveFile(log, report.damagedCopy + log.mid(target.size()));
        }
    }
    QFile::remove(target + QStringLiteral("-shm"));
    temp.renameInto(target, SafeFile::Replace::Always);
    tick(1.0);
    return report;
}

} // namespace Engine
