/*
 * Measures the contrast between two colours and picks a text colour that reads on a given
 * background.
 */
#include "platform/Colours.h"

#include <algorithm>
#include <cmath>

namespace Platform {

namespace {

// Relative luminance of an sRGB colour.
double luminance(const QColor& colour)
{
    // Undoes the sRGB gamma curve, since the weights below apply to linear light; black gives 0
    // and white 1.
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// Enough for ordinary text.
constexpr double readable = 4.5;

} // namespace

double contrast(const QColor& one, const QColor& other)
{
    const double a = luminance(one);
    const double b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableOn(const QColor& background, const QColor& wanted)
{
    if (contrast(background, wanted) >= readable) {
        return wanted;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // White on #777777 reaches only about 4.48, so black, at about 4.69, replaces it.
    return contrast(background, black) >= contrast(background, white) ? black : white;
}

} // namespace Platform
