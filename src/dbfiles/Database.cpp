#include "dbfiles/Database.h"

#include "base/VelFile.h"
#include "core/ErrorTags.h"
#include "core/Frame.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/SettingsProfile.h"
#include "core/Title.h"
#include "core/Validation.h"
#include "core/VelError.h"
#include "core/VelForm.h"
#include "dbfiles/VelDbase.h"
#include "engine/files/NewDatabase.h"
#include "platform/Forms.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <algorithm>

namespace Globals {

namespace {

bool childWindowStaysLoaded()
{
    const QList<QWidget*> loaded = Platform::Forms::loaded();
    return std::any_of(loaded.cbegin(), loaded.cend(),
                       [](const QWidget* form) { return !Platform::Forms::isMdiFrame(form); });
}

Frame& loadedFrame()
{
    Frame* main = frame();
    if (main == nullptr) {
        throw VelError::Error(VelError::Number::Internal,
                              QStringLiteral("The main window is not loaded."));
    }
    return *main;
}

// What follows the choice of a file that exists: it becomes the current database once it passes
// validation and every child window has let go of the old one.
void adopt(Frame& main, const QString& path)
{
    ResetToolbar();
    if (!bValidDbase(path)) {
        ResetToolbar();
        return;
    }
    // The child windows go first: one the user keeps open for work it could not save
    // stays on the database that work belongs to, so nothing switches.
    VelForm::CloseAllChildren();
    if (childWindowStaysLoaded()) {
        return;
    }
    VelDbase::removeLeftovers(path);
    // Kept exactly as chosen: file names are case-sensitive here, so an upper-cased path
    // would name a file that does not exist.
    gsDbase = path;
    if (Globals::SettingsProfile::isStorable(QStringLiteral("Default"), path)) {
        WriteDefaultDb(gsDbase);
    } else {
        // The settings file keeps one value a line: a name that breaks the line cannot be kept.
        Platform::services().msgBox(
            QCoreApplication::translate(
                "Globals", "The database %1 is open, but the next start will not open it: its "
                           "name contains a line break, which the settings file cannot keep. "
                           "Rename the file or its folder to make it the default database.")
                .arg(oneLine(path)),
            Platform::Style::Information, QString());
    }
    if (QWidget* form = main.widget()) {
        SetTitle(*form);
    }
    EnableToolbar();
}

} // namespace

void SetDbase(const QString& action)
{
    VelError::trap(QLatin1String(VelError::Tags::Globals::SetDbase), [&] {
        Frame& main = loadedFrame();
        const QString path = VelDbase::sSelectDbase(main.dialog(), action);
        Platform::services().doEvents();
        if (path.isEmpty()) {
            return;
        }
        if (!VelFile::bFileExists(path)) {
            CreateAppDbase(path);
            if (anyDatabase && !VelFile::bFileExists(path)) {
                return; // the file could not be made, and that has been said
            }
        } else if (anyDatabase && !VelDbase::testOpen(path, QStringLiteral("OPEN"))) {
            // Any file may be named now, so one that is no database is refused for what it is.
            return;
        }
        adopt(main, path);
    });
}

void openDbase(const QString& path)
{
    VelError::trap(QLatin1String(VelError::Tags::Globals::SetDbase), [&] {
        Frame& main = loadedFrame();
        if (VelDbase::testOpen(path, QStringLiteral("OPEN"))) {
            adopt(main, path);
        }
    });
}

void CreateAppDbase(const QString& path)
{
    VelError::trap(QLatin1String(VelError::Tags::Globals::CreateAppDbase), [&] {
        // The pointer is back to normal before any report: the guard ends with the body.
        const Platform::WaitCursor wait;
        if (anyDatabase) {
            Engine::createDatabase(path);
            return;
        }
        Platform::services().msgBox(
            QCoreApplication::translate(
                "Globals", "Put your code to create the database here - or have an empty "
                           "database and just do a file copy to %1")
                .arg(path),
            Platform::Style::OkOnly, QString());
    });
}

} // namespace Globals
