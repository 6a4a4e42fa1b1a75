#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace Platform {
class CommonDialog;
}

namespace Globals {

// What the rest of the program needs of the main window. The frame registers itself when it
// loads, so the core never depends on its widgets.
class Frame
{
public:
    virtual ~Frame() = default;

    virtual QWidget* widget() = 0;
    // Text of status bar panel 1 to 5.
    virtual void setPanelText(int panel, const QString& text) = 0;
    virtual QString panelText(int panel) const = 0;
    // Enabled state of a toolbar button by its key: "New", "Open", "Print", "Save", "Help".
    virtual void setButtonEnabled(const QString& key, bool enabled) = 0;
    // The file dialog control CMDialog1.
    virtual Platform::CommonDialog& dialog() = 0;
    // Progress of long work in the status bar, 0 to 100; a negative value hides it.
    virtual void setProgress(int percent) = 0;
    // What Cancel beside the progress bar, and Esc, do while long work shows; empty: no Cancel.
    virtual void setCancel(std::function<void()> cancel) = 0;
    // Makes a command unavailable while it is busy, or available as it was before. Counted: the
    // command comes back when the last of overlapping jobs ends. Names are the menu items'
    // ("mnuFileCompact"); a toolbar button of the same command follows its menu item.
    virtual void setCommandBusy(const QString& name, bool busy) = 0;
};

Frame* frame();
void setFrame(Frame* frame);

} // namespace Globals
