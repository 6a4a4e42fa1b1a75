/*
 * Maps the fractions of separate phases onto one percentage in the status bar, yielding to the
 * event loop as it goes.
 */
#include "dbfiles/StatusProgress.h"

#include "core/Frame.h"
#include "platform/Services.h"

#include <algorithm>
#include <cmath>

namespace VelDbase {

StatusProgress::StatusProgress()
{
    m_sinceYield.start();
    show(0.0);
}

StatusProgress::~StatusProgress()
{
    if (Globals::Frame* main = Globals::frame()) {
        main->setProgress(-1);
    }
}

Engine::Progress StatusProgress::phase(double from, double to)
{
    // The callback holds this object's address, so it must not outlive it. With from 0.4 and to
    // 1.0, a fraction of 0.5 shows as 70.
    return [this, from, to](double fraction) {
        show(from + (to - from) * std::clamp(fraction, 0.0, 1.0));
    };
}

void StatusProgress::show(double fraction)
{
    const int percent = static_cast<int>(std::lround(fraction * 100.0));
    // Starts at -1, so the first 0 counts as a change.
    const bool changed = percent != m_percent;
    if (changed) {
        m_percent = percent;
        if (Globals::Frame* main = Globals::frame()) {
            main->setProgress(percent);
        }
    }
    // Repaint when the figure changes, and now and then during a long phase without news.
    if (changed || m_sinceYield.elapsed() >= 200) {
        m_sinceYield.restart();
        Platform::services().doEvents();
    }
}

} // namespace VelDbase
