#pragma once

#include <QString>

// The settings file gsIniFile: the main window's position and the default database.
namespace Globals {

// gsDbase = the stored default database when it is one that bValidDbase accepts, else "".
void GetDefaultDb();

// Stores path, as given, as the default database.
void WriteDefaultDb(const QString& path);

// The main window's position and outer size in twips, as the "Position" section keeps them.
struct WindowPosition
{
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// The position a first start uses: the top left corner, 640 by 480 pixels.
WindowPosition defaultPosition();

// Reads "Left", "Top", "Width" and "Height"; a missing key gives its default.
WindowPosition readPosition();

// Writes "Left", "Top", "Width" and "Height", in that order.
void writePosition(const WindowPosition& position);

} // namespace Globals
