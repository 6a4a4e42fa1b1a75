#pragma once

// What the desktop's screen readers need beyond Qt's own accessibility interfaces.
namespace Platform::Accessibility {

// A drop-down list says what it is for, the name it was given or the label that names it, and
// its choice as its value; Qt's own interface on this desktop gives the choice as its name too.
// Installed once; later calls do nothing.
void install();

} // namespace Platform::Accessibility
