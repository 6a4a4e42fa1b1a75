#include "dbfiles/VelDbase.h"

#include "dbfiles/BackupName.h"
#include "dbfiles/CompactRoom.h"
#include "dbfiles/StatusProgress.h"
#include "dbfiles/StepFailure.h"
#include "engine/Engine.h"
#include "engine/jet/JetConvert.h"
#include "platform/CommonDialog.h"
#include "platform/Services.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <optional>

namespace VelDbase {

namespace Number = VelError::Number;

namespace {

const QString othersAdvice =
    QStringLiteral("Please try later when no one else is using the system.");

struct DialogKind
{
    const char* action;
    const char* title;
    bool save;
};

constexpr DialogKind dialogKinds[] = {
    {"NEW", "New Database", true},
    {"OPEN", "Open Database", false},
    {"REPAIR", "Repair Database", false},
    {"COMPACT", "Compact Database", false},
};

} // namespace

QString sSelectDbase(Platform::CommonDialog& dialog, const QString& action)
{
    const QString tag = QStringLiteral("VelDbase - sSelectDbase()");
    const QString kind = action.toUpper();

    dialog.DefaultExt = QStringLiteral("mdb");
    dialog.FileName.clear();
    dialog.CancelError = true;
    dialog.Filter = QStringLiteral("Database (*.mdb)|*.mdb|All files (*.*)|*.*|");
    dialog.Flags = Platform::CommonDialog::HideReadOnly | Platform::CommonDialog::FileMustExist;
    bool save = false;
    for (const DialogKind& entry : dialogKinds) {
        if (kind == QLatin1String(entry.action)) {
            dialog.DialogTitle = QLatin1String(entry.title);
            save = entry.save;
        }
    }
    const auto shown = failureOf([&] { save ? dialog.ShowSave() : dialog.ShowOpen(); });
    if (shown && shown->number() == Number::Cancelled) {
        return {};
    }
    // Any other failure of the dialog is no cancel: the test open decides.
    const QString path = dialog.FileName;
    if (kind == QLatin1String("NEW")) {
        return path;
    }
    return bTestOpen(path, kind) ? path : QString();
}

bool bTestOpen(const QString& path, const QString& action)
{
    const auto opened = failureOf([&] { Engine::OpenDatabase(path)->Close(); });
    // A damaged database is still a database: repairing it is what the Repair command is for.
    if (opened && !(action.toUpper() == QLatin1String("REPAIR") &&
                    opened->number() == Number::DatabaseDamaged)) {
        reportFailure(QStringLiteral("VelDbase - sSelectDbase()"), *opened);
        return false;
    }
    return true;
}

void CompactDbase(Platform::CommonDialog& dialog)
{
    const QString tag = QStringLiteral("VelDbase - CompactDbase()");
    const QString path = sSelectDbase(dialog, QStringLiteral("Compact"));
    if (path.isEmpty()) {
        return;
    }
    const Platform::WaitCursor wait;

    // Sole use, held until the compacted file is in place, so nobody slips in between.
    std::unique_ptr<Engine::Database> held;
    if (const auto failed = failureOf([&] { held = Engine::OpenDatabase(path, true); })) {
        reportFailure(tag, *failed, othersAdvice);
        return;
    }

    const QString backup = sBackupName(path);
    if (bSameFile(path, backup)) {
        VelError::ReportError(
            tag, Number::PathFileAccess,
            QStringLiteral("The backup copy of '%1' would have the name of the database itself, "
                           "so it was not compacted. Give the database a name whose first full "
                           "stop is not followed by BAK.")
                .arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (const auto failed = failureOf([&] { CheckCompactRoom(path, backup); })) {
        reportFailure(tag, *failed);
        return;
    }

    // A file of the older engine is not compacted but converted: the original stays as the backup.
    const bool converts = held->format() == Engine::FileFormat::Jet;
    QString prompt =
        QStringLiteral("Your existing ") + path + QStringLiteral("\r\nwill be copied to ") + backup;
    if (converts) {
        prompt += QStringLiteral("\r\nThe compacted database will be in Halvoren's own database "
                                 "format.");
    }
    if (Platform::services().msgBox(
            prompt, Platform::Style::OkCancel + Platform::Style::Exclamation,
            QStringLiteral("Compact database")) == Platform::Answer::Cancel) {
        return;
    }

    // The backup is complete and on disk before the compacted copy replaces the file; a failure
    // at any point leaves the file as it was.
    StatusProgress progress;
    const double copyShare = 0.4;
    std::optional<Engine::PendingFile> backupCopy;
    std::optional<Engine::PendingFile> compacted;
    if (const auto failed = failureOf([&] {
            backupCopy = Engine::CopyDatabaseFile(*held, backup, progress.phase(0.0, copyShare));
        })) {
        reportFailure(tag, *failed, othersAdvice);
        return;
    }
    const auto compactFailed = failureOf([&] {
        const Engine::Progress rest = progress.phase(copyShare, 1.0);
        compacted =
            converts ? Engine::ConvertedCopy(*held, rest) : Engine::CompactedCopy(*held, rest);
    });
    // The backup stays whatever the compaction did.
    if (const auto failed = failureOf([&] { backupCopy->place(); })) {
        reportFailure(tag, *failed, othersAdvice);
        return;
    }
    if (compactFailed) {
        reportFailure(tag, *compactFailed);
        return;
    }
    if (const auto failed = failureOf([&] { compacted->place(); })) {
        reportFailure(tag, *failed);
        return;
    }
    held->Close();
    Platform::services().msgBox(QStringLiteral("Compact completed."), Platform::Style::Information,
                                QString());
}

void RepairDbase(Platform::CommonDialog& dialog)
{
    const QString tag = QStringLiteral("VelDbase - RepairDbase()");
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
    const Platform::WaitCursor wait;

    // The engine takes its presence lock before it reads the file, so "damaged" means that sole
    // use was had all the same.
    const auto opened = failureOf([&] { Engine::OpenDatabase(path, true)->Close(); });
    if (opened && opened->number() != Number::DatabaseDamaged) {
        reportFailure(tag, *opened, othersAdvice);
        return;
    }
    Platform::services().doEvents();

    Engine::RepairReport report;
    {
        StatusProgress progress;
        if (const auto failed = failureOf(
                [&] { report = Engine::RepairDatabase(path, progress.phase(0.0, 1.0)); })) {
            reportFailure(tag, *failed, othersAdvice);
            return;
        }
    }
    QString message = QStringLiteral("Repair completed successfully.");
    if (!report.wasHealthy) {
        message += QStringLiteral("\r\nThe damaged original was kept as ") +
                   QDir::toNativeSeparators(report.damagedCopy) + QLatin1Char('.');
    }
    if (!report.notRecovered.isEmpty()) {
        message += QStringLiteral("\r\nWhat could not be recovered:\r\n") +
                   report.notRecovered.join(QStringLiteral("\r\n"));
    }
    Platform::services().msgBox(message,
                                report.notRecovered.isEmpty() ? Platform::Style::Information
                                                              : Platform::Style::Exclamation,
                                QString());
}

} // namespace VelDbase
