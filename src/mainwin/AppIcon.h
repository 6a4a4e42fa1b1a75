#pragma once

#include <QIcon>

// The application icon, which the frame and the list-search window carry.
QIcon appIcon();
