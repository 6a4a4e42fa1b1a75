/*
 * Turns the control's properties into one request for the services' file dialog and puts the
 * chosen name back in FileName.
 */
#include "platform/CommonDialog.h"

#include "base/Error.h"
#include "platform/Services.h"

#include <QCoreApplication>

namespace Platform {

void CommonDialog::showOpen()
{
    show(false);
}

void CommonDialog::showSave()
{
    show(true);
}

void CommonDialog::show(bool save)
{
    FileDialogRequest request;
    request.title = DialogTitle;
    request.filter = Filter;
    request.defaultExt = DefaultExt;
    request.fileName = FileName;
    request.save = save;
    request.hideReadOnly = (Flags & HideReadOnly) != 0;
    // A file to be saved may be new, so the flag counts only when opening.
    request.fileMustExist = !save && (Flags & FileMustExist) != 0;
    const auto chosen = services().fileDialog(request);
    if (!chosen) {
        if (CancelError) {
            throw VelError::Error(VelError::Number::Cancelled,
                                  QCoreApplication::translate("Platform", "Cancel was selected."));
        }
        // FileName keeps its earlier value, the only sign of a cancel here.
        return;
    }
    FileName = *chosen;
}

} // namespace Platform
