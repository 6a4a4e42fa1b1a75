#include "listsearch/ListSearch.h"

#include "core/ErrorTags.h"
#include "core/Globals.h"
#include "core/ShownJob.h"
#include "core/Title.h"
#include "core/VelError.h"
#include "engine/Tables.h"
#include "engine/sqlite/FileFormat.h"
#include "listsearch/fDbEdit.h"
#include "listsearch/fOpenTable.h"
#include "platform/Forms.h"
#include "platform/Job.h"
#include "platform/Services.h"

#include <QCoreApplication>

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace ListSearch {

namespace {

// Where a window is, or is on its way: one for the example, one for each table of Open Table.
struct Slot
{
    QPointer<fDbEdit> window;
    QPointer<fDbEdit> opening; // its rows are opened on a job: not shown yet
};

Slot example;
// The windows of Open Table, by table name.
std::map<QString, Slot> tableWindows;

// Brings the slot's window forward; false when it has none, shown or on its way.
bool bringForward(QMdiArea& area, const Slot& slot)
{
    if (slot.opening) {
        return true;
    }
    fDbEdit* open = slot.window.data();
    if (open == nullptr) {
        return false;
    }
    if (auto* sub = qobject_cast<QMdiSubWindow*>(open->parentWidget())) {
        if (sub->isMinimized()) {
            sub->showMaximized();
        }
        area.setActiveSubWindow(sub);
        sub->raise();
    }
    return true;
}

// Shows the loaded window maximised in the area.
void place(QMdiArea& area, fDbEdit* window)
{
    QMdiSubWindow* sub = area.addSubWindow(window); // owns the window from here
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(window->windowIcon());
    sub->resize(sub->sizeHint());
    sub->move(0, 0); // where it goes when restored from its maximised start
    Platform::Forms::load(window);
    sub->showMaximized();
    window->txtSearch()->setFocus();
}

// Loads the window into slot: shown at once, or once its rows are open on a job. False when it
// could not be loaded (the failure has been reported).
bool load(QMdiArea& area, std::unique_ptr<fDbEdit> form, Slot& slot)
{
    if (!form->Form_Load()) {
        return false; // the window goes with nothing of it shown
    }
    if (!form->loading()) {
        slot.window = form.get();
        place(area, form.release());
        return true;
    }
    // Placed once its rows are there; it goes with the area should that go first.
    fDbEdit* waiting = form.release();
    slot.opening = waiting;
    QObject::connect(&area, &QObject::destroyed, waiting, &QObject::deleteLater);
    // Placed, laid out and first painted on a pass of the event loop after the one that took
    // the rows in, so that the window answers in between.
    QObject::connect(
        waiting, &fDbEdit::loaded, &area,
        [&area, &slot, waiting](bool ok) {
            slot.opening = nullptr;
            if (ok) {
                slot.window = waiting;
                place(area, waiting);
            } else {
                waiting->deleteLater();
            }
        },
        Qt::QueuedConnection);
    return true;
}

// Open Table's list of a file of the older format, read on a job: reading it converts the file.
// The area's until it has ended, so that it goes with the area should that go first.
class Listing : public QObject
{
public:
    explicit Listing(QMdiArea& area) : QObject(&area) {}

    std::unique_ptr<Platform::Job> job;
    std::optional<Globals::ShownJob> shown; // after the job: gone before it
};

QPointer<Listing> listing;

void offerTables(QMdiArea& area, std::vector<Engine::TableEntry> tables)
{
    fOpenTable dialog(Globals::gsDbase, std::move(tables), area.window());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (dialog.newFromFileChosen()) {
        importNewTable(area);
        return;
    }
    if (dialog.chosenTable().isNull()) {
        return;
    }
    showTableWindow(area, dialog.chosenTable());
}

void listOnJob(QMdiArea& area)
{
    Globals::SetStatus(QCoreApplication::translate("fDbEdit", "Retrieving ..."));
    auto* under = new Listing(area);
    listing = under;
    auto tables = std::make_shared<std::vector<Engine::TableEntry>>();
    under->job = std::make_unique<Platform::Job>(
        [tables, path = Globals::gsDbase](Platform::JobControl& control) {
            *tables = Engine::listTables(path, control.phase(0, 1));
            control.checkCancelled();
        });
    under->shown.emplace(*under->job, Globals::fileCommands(), true);
    QObject::connect(under->job.get(), &Platform::Job::finished, under, [&area, under, tables] {
        under->shown.reset();
        const Platform::Job& job = *under->job;
        under->deleteLater(); // the job goes once its signal has returned
        if (job.wasCancelled()) {
            Globals::SetStatus(conversionCancelledText());
            return;
        }
        Globals::SetStatus(QCoreApplication::translate("mdiMain", "Ready"));
        if (job.failure()) {
            VelError::ReportError(QLatin1String(VelError::Tags::fOpenTable::Form_Load),
                                  job.failure()->number(), job.failure()->description());
            return;
        }
        // Offered from the event loop, not from inside the job's signal.
        QMetaObject::invokeMethod(
            &area, [&area, tables] { offerTables(area, std::move(*tables)); },
            Qt::QueuedConnection);
    });
    under->job->start();
}

} // namespace

QString conversionCancelledText()
{
    return QCoreApplication::translate(
        "fDbEdit", "Opening was cancelled; nothing of the file's conversion was kept.");
}

void showListSearchWindow(QMdiArea& area)
{
    if (!bringForward(area, example)) {
        load(area, std::make_unique<fDbEdit>(), example);
    }
}

bool showTableWindow(QMdiArea& area, const QString& table)
{
    Slot& slot = tableWindows[table];
    return bringForward(area, slot) ||
           load(area, std::make_unique<fDbEdit>(RecordSource::wholeTable(table)), slot);
}

bool listSearchWindowOpening()
{
    return example.opening ||
           std::any_of(tableWindows.begin(), tableWindows.end(),
                       [](const auto& entry) { return !entry.second.opening.isNull(); });
}

void chooseTable(QMdiArea& area)
{
    if (listing) {
        return; // the list under way is offered when it is there
    }
    if (Engine::detectFormat(Globals::gsDbase) == Engine::FileFormat::Jet) {
        listOnJob(area);
        return;
    }
    std::vector<Engine::TableEntry> tables;
    const bool listed = VelError::trap(QLatin1String(VelError::Tags::fOpenTable::Form_Load), [&] {
        const Platform::WaitCursor wait;
        tables = Engine::listTables(Globals::gsDbase);
    });
    if (!listed) {
        return;
    }
    offerTables(area, std::move(tables));
}

} // namespace ListSearch
