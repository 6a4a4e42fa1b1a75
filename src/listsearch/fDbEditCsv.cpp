// The list-search window's CSV files: export of the rows, import into the table, and a CSV
// file dropped on the window.
#include "listsearch/fDbEdit.h"

#include "core/ErrorTags.h"
#include "core/Globals.h"
#include "core/ShownJob.h"
#include "core/Title.h"
#include "core/VelError.h"
#include "engine/sqlite/Errors.h"
#include "listsearch/CsvFile.h"
#include "listsearch/DBGrid.h"
#include "listsearch/DataSet.h"
#include "listsearch/GridModel.h"
#include "listsearch/ImportQuestion.h"
#include "platform/Job.h"
#include "platform/Services.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>

using namespace ListSearch;

namespace {

// A dropped file that reads as CSV: by its name, as the desktop names such files.
std::optional<QString> droppedCsv(const QMimeData* data)
{
    // Just one URL counts: two files dropped together give nullopt, and so does dragged text
    // without a URL. The null test has to come first because the other two read through data.
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
        return std::nullopt;
    }
    const QUrl url = data->urls().constFirst();
    const QString path = url.toLocalFile();
    // Only the name decides, whatever its case: "ROWS.CSV" passes and "rows.csv.txt" does not. The
    // file is not opened here, so its content is first met by the import.
    if (!url.isLocalFile() || !path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    return path;
}

} // namespace

// Runs work as a job and hands its result to done once the job has finished. A set m_csvJob is the
// mark of a job in progress: export and import both test it before they get here, because a second
// call would replace the job object under the first. Both functions outlive the caller's stack
// frame, so what they capture must be held by value.
void fDbEdit::runCsvJob(std::function<qint64(Platform::JobControl&)> work,
                        std::function<void(const Platform::Job&, qint64)> done)
{
    // Shared by the job's lambda and the finished handler, whichever lives longer. It stays 0 when
    // work throws, since the assignment is then never reached.
    auto count = std::make_shared<qint64>(0);
    m_csvJob = std::make_unique<Platform::Job>(
        [work = std::move(work), count](Platform::JobControl& control) { *count = work(control); });
    m_csvShown = std::make_unique<Globals::ShownJob>(*m_csvJob, QStringList(), true);
    connect(m_csvJob.get(), &Platform::Job::finished, this, [this, count, done = std::move(done)] {
        // The shown job was built on *m_csvJob, so it goes first. The job then moves to a local:
        // m_csvJob is already null while done runs, which may open a message, yet the job that
        // done reads by reference lives until the handler returns.
        m_csvShown.reset();
        const std::unique_ptr<Platform::Job> job = std::move(m_csvJob);
        done(*job, *count);
    });
    // Started only after the connection is made, so the finished signal cannot come before there
    // is a handler for it.
    m_csvJob->start();
}

// All questions come before the pending row is committed, so giving up at any of them leaves the
// row being edited as it is.
void fDbEdit::DBGList_Export()
{
    if (!m_model || m_csvJob) {
        return;
    }
    Platform::FileDialogRequest ask;
    ask.title = tr("Export Rows");
    ask.filter = tr("CSV files (*.csv)|*.csv|All files (*.*)|*.*|");
    ask.defaultExt = QStringLiteral("csv");
    ask.save = true;
    ask.fileMustExist = false;
    const std::optional<QString> target = Platform::services().fileDialog(ask);
    if (!target) {
        return;
    }
    if (QFileInfo::exists(*target) &&
        Platform::services().msgBox(
            tr("%1 is there already. Replace it?").arg(Engine::quotedPath(*target)),
            Platform::Style::OkCancel + Platform::Style::Exclamation,
            QString()) != Platform::Answer::Ok) {
        return;
    }
    const int delimiter =
        Platform::services().choose(tr("Which character separates the fields in the file?"),
                                    {tr("Comma"), tr("Semicolon"), tr("Tab"), tr("Cancel")},
                                    Platform::Style::OkOnly, QString());
    // The answer is the button's position: 0 to 2 pick a character from ",;\t" below, so 1 gives
    // the semicolon. Cancel is 3 and ends the export, as does a negative answer.
    if (delimiter < 0 || delimiter > 2) {
        return;
    }
    CsvFile::Export request;
    request.database = Globals::gsDbase;
    request.table = m_dtaList->property("RecordSource").toString();
    request.target = *target;
    request.delimiter = ",;\t"[delimiter];
    // The fields keep the model's column order but skip hidden columns, so a position in
    // request.fields is not a column number: with column 1 hidden and column 0 shown, column 2's
    // field is at position 1.
    for (int column = 0; column < m_model->columnCount(); ++column) {
        if (!m_grid->isColumnHidden(column)) {
            request.fields.append(m_model->columns().at(column).field);
        }
    }
    const QString searched = m_txtSearch->text();
    const int item = m_cboSearch->currentIndex();
    // The question makes sense only with a text typed and a chosen item that has an entry in
    // m_sSearchFields; otherwise the search members are left untouched, as they are for "Every
    // row".
    if (!searched.isEmpty() && item >= 0 && item < m_sSearchFields.size()) {
        const int choice = Platform::services().choose(
            tr("Export every row, or only the rows whose %1 starts with \"%2\"?")
                .arg(m_cboSearch->currentText(), searched),
            {tr("Every row"), tr("Matching rows"), tr("Cancel")}, Platform::Style::OkOnly,
            QString());
        if (choice == 1) {
            request.searchField =
                static_cast<int>(request.fields.indexOf(m_sSearchFields.at(item)));
            request.searchText = searched;
        } else if (choice != 0) {
            return;
        }
    }
    m_grid->flushEditor();
    if (!commitPendingWork()) {
        return; // the file gets the rows as they are saved
    }
    Globals::SetStatus(tr("Exporting rows to %1 ...").arg(QFileInfo(*target).fileName()));
    // The request is captured by value because the job is still running when this function has
    // returned.
    runCsvJob([request](Platform::JobControl& control) { return CsvFile::write(request, control); },
              [path = *target](const Platform::Job& job, qint64 rows) {
                  Globals::SetStatus(QStringLiteral("Ready"));
                  // Cancellation is tested before failure, so a job that has both is told as
                  // cancelled and raises no error report.
                  if (job.wasCancelled()) {
                      Globals::SetStatus(tr("The export was cancelled; no file was written."));
                  } else if (job.failure()) {
                      VelError::ReportError(QLatin1String(VelError::Tags::fDbEdit::DBGList_Export),
                                            job.failure()->number(), job.failure()->description());
                  } else {
                      Platform::services().msgBox(
                          tr("%n row(s) were exported to %1.", nullptr, static_cast<int>(rows))
                              .arg(Engine::quotedPath(path)),
                          Platform::Style::Information, QString());
                  }
              });
}

// Reached from a drop as well, so the checks for a model, a running job and a read-only table are
// made here, before any question is asked.
void fDbEdit::DBGList_Import(const QString& file)
{
    if (!m_model || m_csvJob) {
        return;
    }
    if (m_readOnly) {
        refuseChange();
        return;
    }
    CsvFile::Import request;
    request.database = Globals::gsDbase;
    request.table = m_dtaList->property("RecordSource").toString();
    request.source = file;
    // The fields come from the data set and are not filtered by hidden columns, unlike those of
    // the export.
    request.fields = m_data->fields();
    Platform::ImportRequest ask;
    ask.title = tr("Import Rows");
    ask.prompt = tr("Add the rows of %1 to the table \"%2\"? Every row is added, or none.")
                     .arg(Engine::quotedPath(file), request.table);
    std::optional<ImportAnswer> answer;
    if (!VelError::trap(QLatin1String(VelError::Tags::fDbEdit::DBGList_Import),
                        [&] { answer = askImport(file, ask); }) ||
        !answer) {
        return;
    }
    request.delimiter = answer->choice.delimiter;
    request.byPosition = answer->choice.byPosition;
    // The header is matched to fields first, and the || keeps commitPendingWork from running when
    // that fails: a file that does not fit leaves the row being edited unsaved and unchanged.
    if (!VelError::trap(QLatin1String(VelError::Tags::fDbEdit::DBGList_Import),
                        [&] { CsvFile::columnFields(request, answer->preview.header); }) ||
        !commitPendingWork()) {
        return;
    }
    Globals::SetStatus(tr("Importing %1 ...").arg(QFileInfo(file).fileName()));
    runCsvJob([request](Platform::JobControl& control) { return CsvFile::read(request, control); },
              [this](const Platform::Job& job, qint64 rows) {
                  Globals::SetStatus(QStringLiteral("Ready"));
                  if (job.wasCancelled()) {
                      Globals::SetStatus(tr("The import was cancelled; no row was added."));
                  } else if (job.failure()) {
                      VelError::ReportError(QLatin1String(VelError::Tags::fDbEdit::DBGList_Import),
                                            job.failure()->number(), job.failure()->description());
                  } else {
                      // Must come before the message: followOthers returns at once while a modal
                      // window is open, and the new rows would then not be read in by this call.
                      followOthers(); // the rows added on the job's connection
                      Platform::services().msgBox(
                          tr("%n row(s) were added.", nullptr, static_cast<int>(rows)),
                          Platform::Style::Information, QString());
                  }
              });
}

void fDbEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_model && !m_readOnly && droppedCsv(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QWidget::dragEnterEvent(event);
}

void fDbEdit::dropEvent(QDropEvent* event)
{
    if (const std::optional<QString> file = droppedCsv(event->mimeData())) {
        event->acceptProposedAction();
        DBGList_Import(*file);
        return;
    }
    QWidget::dropEvent(event);
}
