/*
 * Holds the pointer to the main frame and writes the title, version, database and activity texts
 * through it. setFrame() must run before the panels can be filled; until then those writes are
 * skipped, while the form's caption is still set and events are still processed.
 */
#include "core/Title.h"

#include "base/Version.h"
#include "core/ErrorTags.h"
#include "core/Frame.h"
#include "core/Globals.h"
#include "core/VelError.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QWidget>

namespace Globals {

namespace {
Frame* current = nullptr;
}

Frame* frame()
{
    return current;
}

void setFrame(Frame* frame)
{
    current = frame;
}

QString versionText()
{
    return QCoreApplication::translate("Globals", "Ver %1.%2.%3")
        .arg(Version::major)
        .arg(Version::minor)
        .arg(Version::revision);
}

QString oneLine(const QString& text)
{
    QString line = text;
    for (QChar& c : line) {
        // Swaps one character for one, so the length stays the same: a tab, 0x09, becomes U+2409.
        // DEL lies outside that run and needs its own case.
        if (c.unicode() < 0x20) {
            c = QChar(0x2400 + c.unicode());
        } else if (c.unicode() == 0x7F) {
            c = QChar(0x2421);
        }
    }
    return line;
}

void SetTitle(QWidget& form)
{
    VelError::trap(QLatin1String(VelError::Tags::Globals::SetTitle), [&] {
        form.setWindowTitle(gsAppTitle);
        if (current != nullptr) {
            current->setPanelText(3, oneLine(gsDbase));
            current->setPanelText(1, versionText());
        }
        Platform::services().doEvents();
    });
}

void SetStatus(const QString& message)
{
    if (current != nullptr) {
        current->setPanelText(2, message);
    }
    Platform::services().doEvents();
}

} // namespace Globals
