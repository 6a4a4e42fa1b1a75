#pragma once

#include <QIcon>

// The pictures compiled into the program (the toolbar's and the icon) under ":/icons/"; to be
// called before one is used.
void registerIcons();

// The application icon, which the frame and the list-search window carry.
QIcon appIcon();
