#include "core/Database.h"

#include "core/Frame.h"
#include "core/Globals.h"
#include "core/Title.h"
#include "core/Validation.h"
#include "core/VelError.h"
#include "dbfiles/VelDbase.h"
#include "lib/VelFile.h"
#include "lib/VelForm.h"
#include "platform/Services.h"

#if __has_include("core/Settings.h")
#include "core/Settings.h"
#else
#include <QFile>
#include <QSaveFile>
#endif

namespace Globals {

namespace {

#if __has_include("core/Settings.h")
void storeDefaultDb(const QString& path)
{
    WriteDefaultDb(path);
}
#else
// Stand-in for the settings file's own writer until it is part of the program: section
// "Database", key "Default", everything else in the file kept, the file replaced atomically.
void storeDefaultDb(const QString& path)
{
    QStringList lines;
    QFile in(gsIniFile);
    if (in.open(QIODevice::ReadOnly)) {
        lines = QString::fromUtf8(in.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.constLast().isEmpty()) {
            lines.removeLast();
        }
    }
    const QString entry = QStringLiteral("Default=") + path;
    qsizetype section = -1;
    qsizetype sectionEnd = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            if (section >= 0) {
                sectionEnd = i;
                break;
            }
            if (line.compare(QLatin1String("[Database]"), Qt::CaseInsensitive) == 0) {
                section = i;
            }
        } else if (section >= 0 &&
                   line.section(QLatin1Char('='), 0, 0)
                           .trimmed()
                           .compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0) {
            lines[i] = entry;
            section = -2;
            break;
        }
    }
    if (section == -1) {
        lines << QStringLiteral("[Database]") << entry;
    } else if (section >= 0) {
        while (sectionEnd > section + 1 && lines.at(sectionEnd - 1).trimmed().isEmpty()) {
            --sectionEnd;
        }
        lines.insert(sectionEnd, entry);
    }
    QSaveFile out(gsIniFile);
    if (out.open(QIODevice::WriteOnly)) {
        out.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        out.commit(); // a failed write goes unnoticed, as with the settings file's own writer
    }
}
#endif

} // namespace

void SetDbase(const QString& action)
{
    VelError::Trap(QStringLiteral("Globals - SetDbase()"), [&] {
        Frame* main = frame();
        if (main == nullptr) {
            throw VelError::Error(VelError::Number::Internal,
                                  QStringLiteral("The main window is not loaded."));
        }
        const QString path = VelDbase::sSelectDbase(main->dialog(), action);
        Platform::services().doEvents();
        if (path.isEmpty()) {
            return;
        }
        if (!VelFile::bFileExists(path)) {
            CreateAppDbase(path);
        }
        ResetToolbar();
        if (!bValidDbase(path)) {
            ResetToolbar();
            return;
        }
        // Kept exactly as chosen: file names are case-sensitive here, so an upper-cased path
        // would name a file that does not exist.
        gsDbase = path;
        storeDefaultDb(gsDbase);
        VelForm::CloseAllChildren();
        if (QWidget* form = main->widget()) {
            SetTitle(*form);
        }
        EnableToolbar();
    });
}

void CreateAppDbase(const QString& path)
{
    VelError::Trap(QStringLiteral("Globals - CreateAppDbase()"), [&] {
        // The pointer is back to normal before any report: the guard ends with the body.
        const Platform::WaitCursor wait;
        Platform::services().msgBox(
            QStringLiteral("Put your code to create the database here ") +
                QStringLiteral("- or have an empty database and just do a file copy to ") + path,
            Platform::Style::OkOnly, QString());
    });
}

} // namespace Globals
