#include "mainwin/AppIcon.h"

// The pictures are compiled into the program's static library, which has to register them.
void registerIcons()
{
    Q_INIT_RESOURCE(icons);
}

QIcon appIcon()
{
    registerIcons();
    return QIcon(QStringLiteral(":/icons/halvoren.svg"));
}
