// The module's entry: the help viewer and the printer query, for Platform::desktopParts().
#include "platform/Desktop.h"
#include "platform/desktop/HelpViewer.h"

#include <QPrinterInfo>

namespace {

std::unique_ptr<Platform::HelpWindow> helpViewer(const QString& helpFile)
{
    return std::make_unique<Platform::HelpViewer>(helpFile);
}

// No value means no default printer, which bColourPrinter reports as an error.
std::optional<bool> defaultPrinterColour()
{
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull()) {
        return std::nullopt;
    }
    // A colour printer set to print in grey by default still counts as colour.
    return printer.defaultColorMode() == QPrinter::Color ||
           printer.supportedColorModes().contains(QPrinter::Color);
}

// Static storage keeps the returned pointer valid while the module stays loaded.
constexpr Platform::DesktopParts parts{&helpViewer, &defaultPrinterColour};

} // namespace

// C linkage keeps the exported name unmangled.
extern "C" Q_DECL_EXPORT const Platform::DesktopParts* halvorenDesktopParts()
{
    return &parts;
}
