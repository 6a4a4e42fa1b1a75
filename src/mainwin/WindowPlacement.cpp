/*
 * Repairs the size before the position, because the visibility test needs the rectangle with its
 * final size.
 */
#include "mainwin/WindowPlacement.h"

namespace WindowPlacement {

QRect usable(const QRect& stored, const QRect& fallback, const QList<QRect>& screens)
{
    QRect result = stored;
    // With no screens listed, both screen tests pass and only a zero or negative size is replaced.
    bool fitsSomeScreen = screens.isEmpty();
    for (const QRect& screen : screens) {
        // A single screen has to hold both dimensions.
        fitsSomeScreen = fitsSomeScreen ||
                         (stored.width() <= screen.width() && stored.height() <= screen.height());
    }
    if (stored.width() <= 0 || stored.height() <= 0 || !fitsSomeScreen) {
        result.setSize(fallback.size());
    }
    bool visible = screens.isEmpty();
    for (const QRect& screen : screens) {
        visible = visible || screen.intersects(result);
    }
    if (!visible) {
        result.moveTopLeft(fallback.topLeft());
    }
    return result;
}

} // namespace WindowPlacement
