#pragma once

class QLabel;

namespace Platform::FitText {

// The caption sizes were laid out for a narrower desktop font than most have today. When a
// label's text does not fit its rectangle, the label's font is narrowed (same family, size and
// weight) just enough that it does, so no word of the caption is cut off.
void fitLabel(QLabel& label);

} // namespace Platform::FitText
