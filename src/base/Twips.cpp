/*
 * Converts between twips and pixels, with a separate scale for each axis because the screen may
 * report different densities. The primary screen is asked again on each conversion.
 */
#include "base/Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace Twips {

namespace {

double dpi(bool horizontal)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Stands in when there is no screen, so the scale stays finite: 1440 / 96 = 15 twips per
    // pixel.
    if (screen == nullptr) {
        return 96.0;
    }
    const double value = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    return value > 0 ? value : 96.0;
}

// Half pixels round away from zero, the same way everywhere.
int roundPixels(double value)
{
    return static_cast<int>(std::lround(value));
}

} // namespace

double perPixelX()
{
    return 1440.0 / dpi(true);
}

double perPixelY()
{
    return 1440.0 / dpi(false);
}

int toPixelsX(double twips)
{
    return roundPixels(twips / perPixelX());
}

int toPixelsY(double twips)
{
    return roundPixels(twips / perPixelY());
}

double fromPixelsX(int pixels)
{
    return pixels * perPixelX();
}

double fromPixelsY(int pixels)
{
    return pixels * perPixelY();
}

QRect toPixels(double left, double top, double width, double height)
{
    // Each value is rounded alone: at 15 twips per pixel, left 7 and width 7 both give 0, though
    // their sum gives 1.
    return {toPixelsX(left), toPixelsY(top), toPixelsX(width), toPixelsY(height)};
}

} // namespace Twips
