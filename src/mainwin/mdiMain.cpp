#include "mainwin/mdiMain.h"

#include "platform/Forms.h"

#include <QMdiArea>

mdiMain::mdiMain()
{
    setObjectName(QStringLiteral("mdiMain"));
    setWindowTitle(QStringLiteral("Halvorene"));
    m_area = new QMdiArea(this);
    m_area->setObjectName(QStringLiteral("mdiArea"));
    m_area->setBackground(QColor(0x80, 0x80, 0x80));
    setCentralWidget(m_area);
    Platform::Forms::load(this);
}
