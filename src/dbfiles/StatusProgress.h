#pragma once

#include "engine/Engine.h"

#include <QElapsedTimer>

namespace VelDbase {

// Progress of long work in the main window's status bar while it lives; the window repaints
// as the work goes on.
class StatusProgress
{
public:
    StatusProgress();
    ~StatusProgress();
    StatusProgress(const StatusProgress&) = delete;
    StatusProgress& operator=(const StatusProgress&) = delete;

    // A callback for one phase of the work: its fraction 0..1 is shown within from..to.
    Engine::Progress phase(double from, double to);

private:
    void show(double fraction);

    int m_percent = -1;
    QElapsedTimer m_sinceYield;
};

} // namespace VelDbase
