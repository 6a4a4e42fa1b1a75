#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Sizes and positions are kept in twips (1/1440 inch) where the program's tables give them, and
// converted to pixels with the screen's logical dots per inch.
namespace Twips {

double perPixelX();
double perPixelY();

int toPixelsX(double twips);
int toPixelsY(double twips);
double fromPixelsX(int pixels);
double fromPixelsY(int pixels);

// A rectangle given in twips (left, top, width, height), in pixels.
QRect toPixels(double left, double top, double width, double height);

} // namespace Twips
