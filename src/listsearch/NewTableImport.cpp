// Open Table's New Table from File: a table made from a CSV file, on a job.
#include "core/ErrorTags.h"
#include "core/Globals.h"
#include "core/ShownJob.h"
#include "core/Title.h"
#include "core/VelError.h"
#include "engine/sqlite/Errors.h"
#include "listsearch/CsvFile.h"
#include "listsearch/ImportQuestion.h"
#include "listsearch/ListSearch.h"
#include "platform/Job.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QPointer>

#include <memory>

namespace ListSearch {

namespace {

// Looks the text up in the context "fOpenTable", so a text reworded here needs its entry there
// reworded too; without an entry Qt returns the text as written.
QString tr(const char* text)
{
    return QCoreApplication::translate("fOpenTable", text);
}

const char* const tag = VelError::Tags::fOpenTable::cmdNewFromFile_Click;

// The one table being made from a file, while it is.
struct Making
{
    std::unique_ptr<Platform::Job> job;
    // Built on *job, so it has to go first: declared after job, it is destroyed before it, and the
    // finished handler resets it before letting the job go.
    std::unique_ptr<Globals::ShownJob> shown;
};
Making making;

} // namespace

void importNewTable(QMdiArea& area)
{
    // A job still held means a table is being made: a second request ends here, before any dialog
    // opens.
    if (making.job) {
        return;
    }
    Platform::FileDialogRequest pick;
    pick.title = tr("New Table from File");
    pick.filter = tr("CSV files (*.csv)|*.csv|All files (*.*)|*.*|");
    pick.defaultExt = QStringLiteral("csv");
    const std::optional<QString> file = Platform::services().fileDialog(pick);
    if (!file) {
        return;
    }
    Platform::ImportRequest ask;
    ask.title = tr("New Table from File");
    ask.prompt = tr("Make a new table of the database from %1: a field for each column, named "
                    "by the first line and of the kind of values found in it, with every row "
                    "of the file, or no table at all.")
                     .arg(Engine::quotedPath(*file));
    ask.newTable = true;
    // Offers the file's name without its last extension: "sales.2024.csv" gives "sales.2024".
    ask.tableName = QFileInfo(*file).completeBaseName();
    std::optional<ImportAnswer> answer;
    if (!VelError::trap(QLatin1String(tag), [&] { answer = askImport(*file, ask); }) || !answer) {
        return;
    }
    CsvFile::NewTable request;
    request.database = Globals::gsDbase;
    // The trimmed name serves from here on: in the request, the status text and the window opened
    // at the end.
    request.table = answer->choice.tableName.trimmed();
    request.source = *file;
    request.delimiter = answer->choice.delimiter;
    request.found = answer->preview.found;
    auto added = std::make_shared<qint64>(0);
    // The job gets its own copy of request, as this function returns without waiting for it.
    making.job = std::make_unique<Platform::Job>([request, added](Platform::JobControl& control) {
        *added = CsvFile::create(request, control);
    });
    making.shown = std::make_unique<Globals::ShownJob>(*making.job, Globals::fileCommands(), true);
    Globals::SetStatus(
        tr("Making the table \"%1\" from %2 ...").arg(request.table, QFileInfo(*file).fileName()));
    // Connected before start, so that the end of a quick job is not missed. With area as the
    // context object, the handler runs in area's thread.
    QObject::connect(making.job.get(), &Platform::Job::finished, &area,
                     [area = QPointer<QMdiArea>(&area), table = request.table] {
                         making.shown.reset();
                         // Taking the job out of making lets a new import begin, even from within
                         // the calls below, while the object lives on until the handler ends so
                         // that its outcome can be read.
                         const std::unique_ptr<Platform::Job> job = std::move(making.job);
                         Globals::SetStatus(QStringLiteral("Ready"));
                         if (job->wasCancelled()) {
                             Globals::SetStatus(tr("Making the table was cancelled; no table "
                                                   "was made."));
                         } else if (job->failure()) {
                             VelError::ReportError(QLatin1String(tag), job->failure()->number(),
                                                   job->failure()->description());
                         } else if (area) {
                             showTableWindow(*area, table);
                         }
                     });
    making.job->start();
}

} // namespace ListSearch
