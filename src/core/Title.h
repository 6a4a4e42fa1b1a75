#pragma once

#include <QString>

class QWidget;

namespace Globals {

// Caption of form = the application title; status bar panels 3 (current database) and 1 (version).
void SetTitle(QWidget& form);

// The activity message in status bar panel 2.
void SetStatus(const QString& message);

// "Ver 1.0.0"
QString versionText();

} // namespace Globals
