#pragma once

#include <QMainWindow>

class QMdiArea;

// The multiple-document frame: the one top-level window the user sees.
class mdiMain : public QMainWindow
{
    Q_OBJECT
public:
    mdiMain();

    QMdiArea* mdiArea() const { return m_area; }

private:
    QMdiArea* m_area = nullptr;
};
