#include "dbfiles/VelDbase.h"

#include "platform/CommonDialog.h"

namespace VelDbase {

QString sSelectDbase(Platform::CommonDialog& dialog, const QString& action)
{
    Q_UNUSED(dialog);
    Q_UNUSED(action);
    return {};
}

void CompactDbase(Platform::CommonDialog& dialog)
{
    Q_UNUSED(dialog);
}

void RepairDbase(Platform::CommonDialog& dialog)
{
    Q_UNUSED(dialog);
}

} // namespace VelDbase
