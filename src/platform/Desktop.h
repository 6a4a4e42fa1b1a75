#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace Platform {

// The help viewer as the help commands drive it.
class HelpWindow
{
public:
    virtual ~HelpWindow() = default;

    virtual const QString& helpFile() const = 0;
    virtual void showContents() = 0;
    virtual void showSearch() = 0; // the index, with an empty keyword
    virtual void showHelpOnHelp() = 0;
    virtual void showContext(int context) = 0;
};

// The parts of the desktop the first frame does without: the help viewer and the printer query,
// with the libraries they bring. They live in a module of their own beside the program, loaded
// when one of them is first used.
struct DesktopParts
{
    // A help viewer for the help file given, not yet shown.
    std::unique_ptr<HelpWindow> (*helpViewer)(const QString& helpFile);
    // Whether the default printer prints in colour; none when no printer is installed.
    std::optional<bool> (*defaultPrinterColour)();
};

// The module's parts, loaded on the first call. Throws VelError::Error when the module cannot
// be loaded; a later call tries again.
const DesktopParts& desktopParts();

// The module in the folder given (the program's own folder for desktopParts()).
const DesktopParts& loadDesktopParts(const QString& folder);

// Where desktopParts() looks instead of the program's folder: a test runs from another folder.
void setDesktopModuleFolder(const QString& folder);

// The module's file name and its one entry, looked up by name once it is loaded.
inline constexpr const char* desktopModuleFile = "libhalvoren-desktop.so";
inline constexpr const char* desktopPartsEntry = "halvorenDesktopParts";

} // namespace Platform

extern "C" const Platform::DesktopParts* halvorenDesktopParts();
