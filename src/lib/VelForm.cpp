/*
 * Closes the application's loaded forms one after another, leaving the MDI frame open.
 */
#include "lib/VelForm.h"

#include "core/VelError.h"
#include "platform/Forms.h"

#include <QWidget>

namespace VelForm {

void CloseAllChildren()
{
    VelError::Trap(QStringLiteral("VelForm - CloseAllChildren()"), [] {
        for (QWidget* form : Platform::Forms::loaded()) {
            // A form that does not unload ends the whole loop, so those after it stay open.
            if (!Platform::Forms::isMdiFrame(form) && !Platform::Forms::unload(form)) {
                return;
            }
        }
    });
}

void CenterForm(QWidget& form, QWidget* frame)
{
    Q_UNUSED(form);
    Q_UNUSED(frame);
}

void SetOnTop(QWidget& form, bool onTop)
{
    Q_UNUSED(form);
    Q_UNUSED(onTop);
}

} // namespace VelForm
