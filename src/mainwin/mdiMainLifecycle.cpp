#include "mainwin/mdiMain.h"

#include "base/Twips.h"
#include "base/Version.h"
#include "core/Committable.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/Title.h"
#include "core/Validation.h"
#include "mainwin/WindowPlacement.h"
#include "platform/Forms.h"
#include "platform/Services.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <limits>

namespace {

// The window decoration around the client area, where the window system has told it.
QMargins decoration(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

// Twips to pixels, or nothing for a value no window coordinate can hold.
std::optional<int> pixels(double twips, double perPixel)
{
    const double value = std::round(twips / perPixel);
    if (!std::isfinite(value) || std::fabs(value) > 1e6) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

QRect toRect(const Globals::WindowPosition& position)
{
    const auto left = pixels(position.left, Twips::perPixelX());
    const auto top = pixels(position.top, Twips::perPixelY());
    const auto width = pixels(position.width, Twips::perPixelX());
    const auto height = pixels(position.height, Twips::perPixelY());
    // An impossible value makes the rectangle unusable, so the defaults replace it.
    return {left.value_or(std::numeric_limits<int>::min() / 2),
            top.value_or(std::numeric_limits<int>::min() / 2), width.value_or(-1),
            height.value_or(-1)};
}

} // namespace

void mdiMain::load()
{
    Globals::setFrame(this);

    restorePosition();
    Globals::gsDbase.clear();
    Globals::SetStatus(tr("Retrieving defaults"));
    Globals::GetDefaultDb();
    Globals::SetStatus(tr("Ready"));
    Globals::SetTitle(*this);
    if (Globals::gsDbase.isEmpty()) {
        Globals::gsDbase = QCoreApplication::applicationDirPath() + QStringLiteral("/Halvoren.mdb");
        if (!Globals::bValidDbase(Globals::gsDbase)) {
            Platform::services().msgBox(tr("Cannot find %1").arg(Globals::gsDbase),
                                        Platform::Style::OkOnly, Globals::gsAppTitle);
            // Nothing makes the list-search command available again in this run.
            if (auto* listSearch = findChild<QAction*>(QStringLiteral("mnuEditListSearch"))) {
                listSearch->setEnabled(false);
            }
        }
    }
    setWindowTitle(Globals::gsAppTitle +
                   QStringLiteral(" %1.%2").arg(Version::major).arg(Version::minor));
    Globals::ResetToolbar();
    Globals::SetStatus(tr("Ready"));
}

void mdiMain::restorePosition()
{
    const QRect stored = toRect(Globals::ReadPosition());
    const QRect fallback = toRect(Globals::defaultPosition());
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->geometry());
    }
    const QRect outer = WindowPlacement::usable(stored, fallback, screens);
    const QMargins frame = decoration(*this);
    move(outer.topLeft());
    resize(outer.size().shrunkBy(frame));
}

void mdiMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The stored size is the outer one; once the window system reports the decoration, the
    // client area gives way to it, so the window keeps its size from one run to the next.
    if (!m_frameCorrected && !isMaximized() && !isMinimized()) {
        m_frameCorrected = true;
        const QMargins frame = decoration(*this);
        if (!frame.isNull()) {
            resize(size().shrunkBy(frame));
        }
    }
}

void mdiMain::savePosition()
{
    // A minimised or maximised window reports the place it returns to, so the next start opens
    // a usable normal window.
    const bool normal = !isMaximized() && !isMinimized() && !isFullScreen();
    const QMargins frame = decoration(*this);
    QRect outer;
    if (normal) {
        outer = QRect(pos(), size().grownBy(frame));
    } else {
        const QRect client = normalGeometry();
        outer = client.marginsAdded(frame);
    }
    Globals::WritePosition({Twips::fromPixelsX(outer.left()), Twips::fromPixelsY(outer.top()),
                            Twips::fromPixelsX(outer.width()), Twips::fromPixelsY(outer.height())});
}

bool mdiMain::commitChildren()
{
    QList<QWidget*> windows;
    for (const QMdiSubWindow* sub : m_area->subWindowList()) {
        if (sub->widget() != nullptr) {
            windows.append(sub->widget());
        }
    }
    for (QWidget* form : Platform::Forms::loaded()) {
        if (form != this && !windows.contains(form)) {
            windows.append(form);
        }
    }
    for (QWidget* window : windows) {
        if (auto* pending = dynamic_cast<Committable*>(window)) {
            if (!pending->commitPendingWork()) {
                return false;
            }
        }
    }
    return true;
}

void mdiMain::closeEvent(QCloseEvent* event)
{
    if (!commitChildren()) {
        event->ignore();
        return;
    }
    savePosition();
    Platform::services().help(Platform::HelpCommand::Quit, 0);
    event->accept();
    QCoreApplication::quit();
}
