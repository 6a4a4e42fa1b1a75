#pragma once

#include <QRect>

#include <optional>

// Where the list-search window's controls go when its size changes, in twips with their
// fractions: the explanatory label at the top, the search row below it, the grid taking the rest.
namespace ListSearch::Layout {

inline constexpr double margin = 125;
inline constexpr double minInnerWidth = 7530;
inline constexpr double minInnerHeight = 2385;

struct Rect
{
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

struct Placement
{
    Rect lblInfo, lblSearch, txtSearch, lblSortBy, cboSearch, DBGList;
};

// The controls as the window defines them.
Placement design();

// The arrangement for an inner area of the given size, chained from the sizes in current; no
// arrangement when the window is minimised or smaller than the minimum.
std::optional<Placement> arrange(const Placement& current, double innerWidth, double innerHeight,
                                 bool minimised);

// The window's text is 8.25 pt, with the layout made for it, on a desktop whose own text is
// 9 pt: on a desktop with larger text, the window's text and layout grow by the same factor.
inline constexpr double designPoints = 8.25;
inline constexpr double defaultDesktopPoints = 9;
double scaleFor(double desktopPoints);

// Pixels for the screen: edges are rounded, so a half twip rounds the same way wherever it lies
// and neighbouring edges never drift apart.
QRect toPixels(const Rect& rect, double twipsPerPixelX, double twipsPerPixelY);

} // namespace ListSearch::Layout
