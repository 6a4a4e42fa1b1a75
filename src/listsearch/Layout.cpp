/*
 * Computes control positions in twips, without touching any widget. arrange() takes sizes from a
 * placement such as design() and chains the positions, and toPixels() turns a rectangle into whole
 * pixels.
 */
#include "listsearch/Layout.h"

#include <cmath>

namespace ListSearch::Layout {

Placement design()
{
    return {
        {120, 60, 8415, 615},   {0, 720, 840, 195},     {840, 600, 2715, 315},
        {3900, 720, 1110, 255}, {5220, 660, 2715, 315}, {300, 1020, 4035, 1455},
    };
}

double scaleFor(double desktopPoints)
{
    // Never shrinks: 12 pt gives 12 / 9, about 1.33, and 8 pt gives 1.
    return desktopPoints > defaultDesktopPoints ? desktopPoints / defaultDesktopPoints : 1.0;
}

std::optional<Placement> arrange(const Placement& current, double innerWidth, double innerHeight,
                                 bool minimised)
{
    if (minimised || innerHeight < minInnerHeight || innerWidth < minInnerWidth) {
        return std::nullopt;
    }
    // Sizes are kept except the grid's, and each position builds on those set before it, so the
    // order matters. From design(), lblSearch.top is 187.5 + 615 + 125 = 927.5 and the grid's top
    // 927.5 + 195 + 250 = 1372.5.
    Placement p = current;
    p.lblInfo.left = margin;
    p.lblInfo.top = 1.5 * margin;
    p.lblSearch.left = p.lblInfo.left;
    p.lblSearch.top = p.lblInfo.top + p.lblInfo.height + margin;
    p.txtSearch.left = p.lblSearch.left + p.lblSearch.width + margin;
    p.txtSearch.top = p.lblSearch.top;
    p.lblSortBy.left = p.txtSearch.left + p.txtSearch.width + margin;
    p.lblSortBy.top = p.lblSearch.top;
    p.cboSearch.left = p.lblSortBy.left + p.lblSortBy.width + margin;
    p.cboSearch.top = p.lblSearch.top;
    p.DBGList.left = p.lblSearch.left;
    p.DBGList.top = p.lblSearch.top + p.lblSearch.height + 2 * margin;
    p.DBGList.width = innerWidth - 2 * margin;
    p.DBGList.height = innerHeight - p.DBGList.top - margin;
    return p;
}

QRect toPixels(const Rect& rect, double twipsPerPixelX, double twipsPerPixelY)
{
    auto edge = [](double twips, double perPixel) {
        return static_cast<int>(std::lround(twips / perPixel));
    };
    // Width comes from rounded edges, not from rounding itself: at 15 twips per pixel, two
    // adjoining 22-twip boxes span pixels 0 to 1 and 1 to 3, with no gap.
    const int left = edge(rect.left, twipsPerPixelX);
    const int top = edge(rect.top, twipsPerPixelY);
    const int right = edge(rect.left + rect.width, twipsPerPixelX);
    const int bottom = edge(rect.top + rect.height, twipsPerPixelY);
    return QRect(left, top, right - left, bottom - top);
}

} // namespace ListSearch::Layout
