#include "core/Database.h"

#include "core/VelError.h"

namespace Globals {

void SetDbase(const QString& action)
{
    Q_UNUSED(action);
}

void CreateAppDbase(const QString& path)
{
    Q_UNUSED(path);
}

} // namespace Globals
