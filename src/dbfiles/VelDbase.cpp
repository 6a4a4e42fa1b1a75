#include "dbfiles/VelDbase.h"

#include "core/ErrorTags.h"
#include "dbfiles/BackupName.h"
#include "dbfiles/CommandJob.h"
#include "dbfiles/CompactRoom.h"
#include "dbfiles/RepairMessage.h"
#include "dbfiles/StepFailure.h"
#include "engine/files/Engine.h"
#include "engine/jet/JetConvert.h"
#include "engine/server/Links.h"
#include "engine/sqlite/PresenceLock.h"
#include "engine/sqlite/SafeFile.h"
#include "platform/CommonDialog.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <memory>
#include <optional>

namespace VelDbase {

namespace Number = VelError::Number;

namespace {

// The advice about other users, for the failures that are about them; any other cause (no
// permission, a read-only or full disk, damage) speaks for itself.
QString othersAdvice(const VelError::Error& error)
{
    const bool inUse =
        error.number() == Number::FileInUse || error.number() == Number::OpenedExclusively;
    return inUse ? QCoreApplication::translate(
                       "VelDbase", "Please try later when no one else is using the system.")
                 : QString();
}

// A failure whose report adds the advice about other users, where it is about them.
VelError::Error withAdvice(const VelError::Error& failure)
{
    const QString advice = othersAdvice(failure);
    if (advice.isEmpty()) {
        return failure;
    }
    return {failure.number(), failure.description() + QStringLiteral("\r\n") + advice};
}

// Compact and Repair work on the file alone: tables it links to on a server stay as they are.
QString serverTablesUntouched()
{
    return QCoreApplication::translate(
        "VelDbase", "\r\nThe file's links are kept; the server tables are not touched.");
}

// Whether the file links tables to a server; a file that cannot tell has none.
bool hasServerLinks(const QString& path)
{
    try {
        return !Engine::Links::links(path).isEmpty();
    } catch (const VelError::Error&) {
        return false;
    }
}

struct DialogKind
{
    const char* action;
    const char* title;
    bool save;
};

constexpr DialogKind dialogKinds[] = {
    {"NEW", QT_TRANSLATE_NOOP("VelDbase", "New Database"), true},
    {"OPEN", QT_TRANSLATE_NOOP("VelDbase", "Open Database"), false},
    {"REPAIR", QT_TRANSLATE_NOOP("VelDbase", "Repair Database"), false},
    {"COMPACT", QT_TRANSLATE_NOOP("VelDbase", "Compact Database"), false},
};

// The caller holds path exclusively.
void removeLeftoversOf(const QString& path)
{
    Engine::SafeFile::removeLeftovers(Engine::SafeFile::realPath(path),
                                      {"compact", "convert", "repair"});
    Engine::SafeFile::removeLeftovers(backupName(path), {"backup"});
}

} // namespace

QString sSelectDbase(Platform::CommonDialog& dialog, const QString& action)
{
    const QString kind = action.toUpper();

    dialog.DefaultExt = QStringLiteral("mdb");
    dialog.FileName.clear();
    dialog.CancelError = true;
    dialog.Filter =
        QCoreApplication::translate("VelDbase", "Database (*.mdb)|*.mdb|All files (*.*)|*.*|");
    dialog.Flags = Platform::CommonDialog::HideReadOnly | Platform::CommonDialog::FileMustExist;
    bool save = false;
    for (const DialogKind& entry : dialogKinds) {
        if (kind == QLatin1String(entry.action)) {
            dialog.DialogTitle = QCoreApplication::translate("VelDbase", entry.title);
            save = entry.save;
        }
    }
    const auto shown = failureOf([&] { save ? dialog.showSave() : dialog.showOpen(); });
    if (shown && shown->number() == Number::Cancelled) {
        return {};
    }
    // Any other failure of the dialog is no cancel: the test open decides.
    const QString path = dialog.FileName;
    if (kind == QLatin1String("NEW")) {
        return path;
    }
    return testOpen(path, kind) ? path : QString();
}

void removeLeftovers(const QString& path)
{
    Engine::PresenceLock sole;
    if (sole.acquire(path, true) != Engine::PresenceLock::Result::Acquired) {
        return; // in use: the leftovers may be a running compaction's own files
    }
    // Tidying up is never a reason not to open a file.
    failureOf([&] { removeLeftoversOf(path); });
}

bool testOpen(const QString& path, const QString& action)
{
    const auto opened = failureOf([&] { Engine::OpenDatabase(path)->Close(); });
    // A damaged database is still a database: repairing it is what the Repair command is for.
    if (opened && !(action.toUpper() == QLatin1String("REPAIR") &&
                    opened->number() == Number::DatabaseDamaged)) {
        reportFailure(QLatin1String(VelError::Tags::VelDbase::sSelectDbase), *opened);
        return false;
    }
    return true;
}

void CompactDbase(Platform::CommonDialog& dialog)
{
    const QString tag = QLatin1String(VelError::Tags::VelDbase::CompactDbase);
    const QString path = sSelectDbase(dialog, QStringLiteral("Compact"));
    if (path.isEmpty()) {
        return;
    }
    auto wait = std::make_unique<Platform::WaitCursor>();

    const bool linked = hasServerLinks(path);
    // Sole use, held until the compacted file is in place, so nobody slips in between.
    std::shared_ptr<Engine::Database> held;
    if (const auto failed = failureOf([&] { held = Engine::OpenDatabase(path, true); })) {
        reportFailure(tag, *failed, othersAdvice(*failed));
        return;
    }

    const QString backup = backupName(path);
    if (sameFile(path, backup)) {
        VelError::ReportError(
            tag, Number::PathFileAccess,
            QCoreApplication::translate(
                "VelDbase", "The backup copy of '%1' would have the name of the database itself, "
                            "so it was not compacted. Give the database a name whose first full "
                            "stop is not followed by BAK.")
                .arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (const auto failed = failureOf([&] { checkCompactRoom(path, backup); })) {
        reportFailure(tag, *failed);
        return;
    }

    // A file of the older engine is not compacted but converted: the original stays as the backup.
    const bool converts = held->format() == Engine::FileFormat::Jet;
    QString prompt =
        QCoreApplication::translate("VelDbase", "Your existing %1\r\nwill be copied to %2")
            .arg(path, backup);
    if (QFileInfo(backup).exists() || QFileInfo(backup).isSymLink()) {
        prompt += QCoreApplication::translate(
            "VelDbase", "\r\nreplacing the file of that name that is there now.");
    }
    if (converts) {
        prompt += QCoreApplication::translate(
            "VelDbase", "\r\nThe compacted database will be in Halvoren's own database "
                        "format.");
    }
    if (linked) {
        prompt += serverTablesUntouched();
    }
    if (Platform::services().msgBox(prompt,
                                    Platform::Style::OkCancel + Platform::Style::Exclamation,
                                    QCoreApplication::translate("VelDbase", "Compact database")) ==
        Platform::Answer::Cancel) {
        return;
    }

    // What a killed compaction or repair of this file left behind goes now: sole use of the file
    // proves that no running work owns it.
    removeLeftoversOf(path);

    // The backup is complete and on disk before the compacted copy replaces the file; a failure
    // at any point leaves the file as it was, and so does a cancel before the files are placed.
    auto notes = std::make_shared<Engine::ConversionNotes>();
    auto work = [held, backup, converts, notes](Platform::JobControl& control) {
        const double copyShare = 0.4;
        std::optional<Engine::PendingFile> backupCopy;
        if (const auto failed = failureOf([&] {
                backupCopy = Engine::copyDatabaseFile(*held, backup, control.phase(0.0, copyShare));
            })) {
            throw withAdvice(*failed);
        }
        std::optional<Engine::PendingFile> compacted;
        const auto compactFailed = failureOf([&] {
            const Engine::Progress rest = control.phase(copyShare, 1.0);
            compacted = converts ? Engine::convertedCopy(held->path(), rest, notes.get())
                                 : Engine::compactedCopy(*held, rest);
        });
        if (compactFailed && compactFailed->number() == Number::Cancelled) {
            throw *compactFailed;
        }
        // From the first rename on, the work runs to its end; a cancel asked for before it
        // leaves every file as it was.
        if (!control.commit()) {
            control.checkCancelled();
        }
        // The backup stays whatever the compaction did.
        if (const auto failed = failureOf([&] { backupCopy->place(); })) {
            throw withAdvice(*failed);
        }
        if (compactFailed) {
            throw *compactFailed;
        }
        compacted->place();
        held->Close();
    };
    // The command's one yield, as the file is about to be replaced; the work then runs beside
    // the event loop.
    Platform::services().doEvents();
    runCommandJob(std::move(wait), work, [tag, notes](const Platform::Job& job) {
        if (job.wasCancelled()) {
            return;
        }
        if (job.failure()) {
            reportFailure(tag, *job.failure());
            return;
        }
        // The words alone only when everything was converted as it was.
        const QStringList lines =
            QStringList{notes->lost
                            ? QCoreApplication::translate(
                                  "VelDbase", "Compact completed, but not everything could "
                                              "be converted:")
                            : QCoreApplication::translate("VelDbase", "Compact completed.")} +
            notes->lines;
        Platform::services().msgBox(
            lines.join(QStringLiteral("\r\n")),
            notes->lost ? Platform::Style::Exclamation : Platform::Style::Information, QString());
    });
}

void RepairDbase(Platform::CommonDialog& dialog)
{
    const QString tag = QLatin1String(VelError::Tags::VelDbase::RepairDbase);
    const QString path = sSelectDbase(dialog, QStringLiteral("Repair"));
    if (path.isEmpty()) {
        return;
    }
    // Recognised by its header, so that a damaged file of the older engine is left alone too.
    if (Engine::isJetFile(path)) {
        Platform::services().msgBox(Engine::jetRepairNotSupportedText(),
                                    Platform::Style::Exclamation, QString());
        return;
    }
    auto wait = std::make_unique<Platform::WaitCursor>();

    // The engine takes its presence lock before it reads the file, so "damaged" means that sole
    // use was had all the same.
    const auto opened = failureOf([&] { Engine::OpenDatabase(path, true)->Close(); });
    if (opened && opened->number() != Number::DatabaseDamaged) {
        reportFailure(tag, *opened, othersAdvice(*opened));
        return;
    }
    Platform::services().doEvents();

    auto report = std::make_shared<Engine::RepairReport>();
    auto work = [path, report](Platform::JobControl& control) {
        *report = Engine::RepairDatabase(path, control.phase(0.0, 1.0));
    };
    runCommandJob(std::move(wait), work, [tag, path, report](const Platform::Job& job) {
        if (job.wasCancelled()) {
            return;
        }
        if (job.failure()) {
            reportFailure(tag, *job.failure(), othersAdvice(*job.failure()));
            return;
        }
        const RepairMessage message = repairMessage(*report);
        const QString untouched = hasServerLinks(path) ? serverTablesUntouched() : QString();
        Platform::services().msgBox(message.text + untouched,
                                    message.warning ? Platform::Style::Exclamation
                                                    : Platform::Style::Information,
                                    QString());
    });
}

} // namespace VelDbase
