#pragma once

#include <QColor>

namespace Platform {

// How far apart two colours are for the eye: the contrast ratio of their relative luminance,
// from 1 (the same) to 21 (black on white).
double contrast(const QColor& one, const QColor& other);

// The text colour to draw on a fixed background: the one wanted (usually the palette's) while it
// reads well there, else black or white, whichever reads better. A dark palette's light text
// would vanish on the light backgrounds the windows keep.
QColor readableOn(const QColor& background, const QColor& wanted);

} // namespace Platform
