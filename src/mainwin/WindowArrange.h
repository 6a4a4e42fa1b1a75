#pragma once

#include <QList>
#include <QRect>
#include <QSize>

class QMdiArea;

// The Window menu's arrangements of the frame's child windows.
namespace WindowArrange {

// count rectangles that fill area: side by side (Qt::Horizontal) or one above the other
// (Qt::Vertical). The last one takes what integer division leaves over.
QList<QRect> tiles(const QRect& area, qsizetype count, Qt::Orientation direction);

// Places minimised windows of the given sizes in a row along the bottom of area, left to
// right, starting a new row above when one is full.
QList<QRect> iconSlots(const QRect& area, const QList<QSize>& sizes);

void cascade(QMdiArea& area);
void tileSideBySide(QMdiArea& area);
void tileOneAboveTheOther(QMdiArea& area);
void arrangeIcons(QMdiArea& area);

} // namespace WindowArrange
