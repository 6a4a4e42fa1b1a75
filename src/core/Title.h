#pragma once

#include <QString>

class QWidget;

namespace Globals {

// Caption of form = the application title; status bar panels 3 (current database) and 1 (version).
void SetTitle(QWidget& form);

// The activity message in status bar panel 2.
void SetStatus(const QString& message);

// The text on one line, as a panel or message shows a file name: each control character as its
// picture ("\n" as U+240A), so a name with a line break still reads as one name.
QString oneLine(const QString& text);

// "Ver 1.0.0"
QString versionText();

} // namespace Globals
