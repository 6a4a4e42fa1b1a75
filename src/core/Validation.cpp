/*
 * Decides whether a path may become the current database and sets the toolbar buttons through the
 * main frame. The check runs under the error trap, and the button functions share one helper that
 * does nothing while there is no frame.
 */
#include "core/Validation.h"

#include "base/VelFile.h"
#include "core/ErrorTags.h"
#include "core/Frame.h"
#include "core/Globals.h"
#include "core/VelError.h"
#include "platform/Services.h"

#include <QCoreApplication>

namespace Globals {

bool bValidDbase(const QString& path)
{
    bool valid = true;
    const QString tag = QLatin1String(VelError::Tags::Globals::bValidDbase);
    const bool completed = VelError::trap(tag, [&] {
        if (!anyDatabase && !path.contains(QStringLiteral("HALVOREN.MDB"), Qt::CaseInsensitive)) {
            Platform::services().msgBox(
                QCoreApplication::translate(
                    "Globals",
                    "For the purpose of this demo you can only open the mdb provided with it"),
                Platform::Style::OkOnly, QString());
            valid = false;
        }
        // Skipped once the name test has failed, so the user gets one message rather than two.
        if (valid && !VelFile::bFileExists(path)) {
            VelError::ReportError(
                tag, 0, QCoreApplication::translate("Globals", "%1 cannot be found.").arg(path));
            valid = false;
        }
    });
    // Both are needed: a failure caught by the trap can leave valid still true, and the path must
    // then be refused.
    return completed && valid;
}

namespace {
void setButtons(std::initializer_list<std::pair<const char*, bool>> states)
{
    Frame* main = frame();
    if (main == nullptr) {
        return;
    }
    for (const auto& [key, enabled] : states) {
        main->setButtonEnabled(QString::fromLatin1(key), enabled);
    }
}
} // namespace

void ResetToolbar()
{
    setButtons({{"New", true}, {"Open", true}, {"Help", true}, {"Print", false}, {"Save", false}});
}

void EnableToolbar()
{
    // Print and Save are left out, so they keep whatever state they had.
    setButtons({{"New", true}, {"Open", true}, {"Help", true}});
}

} // namespace Globals
