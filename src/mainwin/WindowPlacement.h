#pragma once

#include <QList>
#include <QRect>

// Whether a stored window rectangle (outer frame, in pixels) can be used on the current screens.
namespace WindowPlacement {

// The rectangle the window opens with: the stored one where it is usable, else the default size
// for an impossible size (zero, negative, beyond every screen) and the default corner for a
// window that would lie entirely off every screen.
QRect usable(const QRect& stored, const QRect& fallback, const QList<QRect>& screens);

} // namespace WindowPlacement
