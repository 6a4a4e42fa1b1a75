/*
 * Computes places for child windows as plain rectangles, then applies them to the windows of an
 * area. Tiling takes the visible windows that are not minimised and icon arranging the visible
 * minimised ones, both in creation order. Each collects its windows first, so that the rectangle
 * at an index belongs to the window at the same index. Cascading is left to Qt.
 */
#include "mainwin/WindowArrange.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace WindowArrange {

QList<QRect> tiles(const QRect& area, qsizetype count, Qt::Orientation direction)
{
    QList<QRect> result;
    if (count <= 0) {
        return result;
    }
    const bool sideBySide = direction == Qt::Horizontal;
    const int total = sideBySide ? area.width() : area.height();
    const int step = static_cast<int>(total / count);
    for (qsizetype i = 0; i < count; ++i) {
        const int start = static_cast<int>(i) * step;
        // With a total of 100 and three windows, step is 33 and the last length is 100 - 66 = 34.
        const int length = i + 1 == count ? total - start : step;
        result.append(sideBySide ? QRect(area.left() + start, area.top(), length, area.height())
                                 : QRect(area.left(), area.top() + start, area.width(), length));
    }
    return result;
}

QList<QRect> iconSlots(const QRect& area, const QList<QSize>& sizes)
{
    QList<QRect> result;
    int x = area.left();
    // QRect::bottom() is top + height - 1, so the edge just below the area is one more.
    int rowBottom = area.bottom() + 1;
    int rowHeight = 0;
    for (const QSize& size : sizes) {
        // A window wider than the area still gets a place, because a row that is empty never
        // wraps. In an area 200 wide starting at 0, a third window of width 80 would end at 240,
        // so it opens the next row up.
        if (x > area.left() && x + size.width() > area.right() + 1) {
            x = area.left();
            rowBottom -= rowHeight;
            rowHeight = 0;
        }
        result.append(QRect(x, rowBottom - size.height(), size.width(), size.height()));
        x += size.width();
        rowHeight = qMax(rowHeight, size.height());
    }
    return result;
}

namespace {

void tile(QMdiArea& area, Qt::Orientation direction)
{
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* window : area.subWindowList(QMdiArea::CreationOrder)) {
        if (window->isVisible() && !window->isMinimized()) {
            windows.append(window);
        }
    }
    const QList<QRect> places = tiles(area.viewport()->rect(), windows.size(), direction);
    for (qsizetype i = 0; i < windows.size(); ++i) {
        // A maximised window leaves that state first, so that it takes its tile as a normal
        // window.
        if (windows.at(i)->isMaximized()) {
            windows.at(i)->showNormal();
        }
        windows.at(i)->setGeometry(places.at(i));
    }
}

} // namespace

void cascade(QMdiArea& area)
{
    area.cascadeSubWindows();
}

void tileSideBySide(QMdiArea& area)
{
    tile(area, Qt::Horizontal);
}

void tileOneAboveTheOther(QMdiArea& area)
{
    tile(area, Qt::Vertical);
}

void arrangeIcons(QMdiArea& area)
{
    QList<QMdiSubWindow*> icons;
    QList<QSize> sizes;
    for (QMdiSubWindow* window : area.subWindowList(QMdiArea::CreationOrder)) {
        if (window->isVisible() && window->isMinimized()) {
            icons.append(window);
            sizes.append(window->size());
        }
    }
    const QList<QRect> places = iconSlots(area.viewport()->rect(), sizes);
    for (qsizetype i = 0; i < icons.size(); ++i) {
        icons.at(i)->move(places.at(i).topLeft());
    }
}

} // namespace WindowArrange
