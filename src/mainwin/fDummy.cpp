#include "mainwin/fDummy.h"

#include "base/Twips.h"
#include "core/VelError.h"

fDummy::fDummy()
{
    setObjectName(QStringLiteral("fDummy"));
    setWindowTitle(QStringLiteral("Dummy"));
    setAttribute(Qt::WA_DontShowOnScreen);
    setGeometry(Twips::toPixels(1095, 1485, 2985, 1155));
    // Load handler: whether failures are trapped is fixed here, once.
    VelError::gbInIDE = VelError::bInIDE();
}

QWidget* fDummy::create()
{
    return new fDummy;
}
