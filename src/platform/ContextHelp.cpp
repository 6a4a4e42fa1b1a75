#include "platform/ContextHelp.h"

#include <QMainWindow>

namespace Platform {

void installContextHelp(QMainWindow& frame)
{
    Q_UNUSED(frame);
}

} // namespace Platform
