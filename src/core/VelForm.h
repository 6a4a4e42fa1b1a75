#pragma once

#include <QtGlobal>

class QWidget;

namespace VelForm {

// Closes every loaded window except the frame, in load order; stops at a window that refuses.
void CloseAllChildren();

// Centres form in the frame's inner area (a child window with the frame given) or on the screen.
// A minimised or maximised form stays where it is.
void CenterForm(QWidget& form, QWidget* frame = nullptr);

// (outer - inner) rounded to a whole number (a half to the even one), then halved towards zero:
// the offset that centres inner in outer.
qint64 centredOffset(double outer, double inner);

// Keeps form above all other windows, or releases it.
void SetOnTop(QWidget& form, bool onTop);

} // namespace VelForm
