#include "mainwin/mdiMain.h"

#include "base/ProgramData.h"
#include "base/Twips.h"
#include "base/Version.h"
#include "core/Committable.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/Title.h"
#include "core/Validation.h"
#include "dbfiles/SampleDbase.h"
#include "dbfiles/VelDbase.h"
#include "mainwin/WindowPlacement.h"
#include "platform/Forms.h"
#include "platform/Job.h"
#include "platform/Services.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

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
    if (!Globals::gsDbase.isEmpty()) {
        VelDbase::removeLeftovers(Globals::gsDbase);
    }
    Globals::SetStatus(tr("Ready"));
    Globals::SetTitle(*this);
    if (Globals::gsDbase.isEmpty()) {
        Globals::gsDbase = Globals::sampleDbase(ProgramData::folder());
        if (!Globals::bValidDbase(Globals::gsDbase)) {
            Platform::services().msgBox(tr("Cannot find %1").arg(Globals::gsDbase),
                                        Platform::Style::OkOnly, Globals::gsAppTitle);
            // Nothing makes the list-search commands available again in this run.
            for (const char* name : {"mnuEditListSearch", "mnuEditOpenTable"}) {
                if (auto* command = findChild<QAction*>(QString::fromLatin1(name))) {
                    command->setEnabled(false);
                }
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
    const QRect stored = toRect(Globals::readPosition());
    const QRect fallback = toRect(Globals::defaultPosition());
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->geometry());
    }
    m_restored = WindowPlacement::usable(stored, fallback, screens);
    m_sizeSettled = false;
    move(m_restored.topLeft());
    resize(m_restored.size());
    noteDecoration();
}

void mdiMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    noteDecoration();
}

void mdiMain::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    noteDecoration();
}

void mdiMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    noteDecoration();
}

void mdiMain::noteDecoration()
{
    const QMargins frame = decoration(*this);
    if (isMaximized() || isMinimized() || isFullScreen() || frame.isNull()) {
        return;
    }
    // A maximised window may wear less decoration than a normal one; the place saved for it
    // uses the normal window's.
    m_normalDecoration = frame;
    // The stored size is the outer one. A window manager tells the decoration only some time
    // after the window is shown; once it is known, the inside gives way to it, so the window
    // keeps its size from one run to the next.
    if (!m_sizeSettled) {
        m_sizeSettled = true;
        resize(m_restored.size().shrunkBy(frame));
    }
}

void mdiMain::savePosition()
{
    // The coordinates the window reports in its state: a maximised one the place and size it
    // fills, which the next start gives to a normal window; a minimised one the place it
    // returns to, since it has no other. The outer place is the inside grown by the decoration
    // the window system tells now: pos() keeps the decoration of the last move or resize, which a
    // window manager may change after it (a maximised window wears less).
    const bool minimised = isMinimized();
    const QRect outer = minimised ? normalGeometry().marginsAdded(m_normalDecoration)
                                  : geometry().marginsAdded(decoration(*this));
    Globals::writePosition({Twips::fromPixelsX(outer.left()), Twips::fromPixelsY(outer.top()),
                            Twips::fromPixelsX(outer.width()), Twips::fromPixelsY(outer.height())});
}

void mdiMain::commitChildren(QList<QPointer<QWidget>> windows,
                             const std::function<void(bool)>& done)
{
    while (!windows.isEmpty()) {
        QWidget* window = windows.takeFirst().data();
        auto* pending = dynamic_cast<Globals::Committable*>(window);
        if (pending == nullptr) {
            continue;
        }
        m_committingWindow = window;
        pending->commitApart([this, windows, done](bool committed) {
            if (!committed) {
                done(false);
                return;
            }
            commitChildren(windows, done);
        });
        return;
    }
    done(true);
}

void mdiMain::closeEvent(QCloseEvent* event)
{
    if (m_committing && m_committingWindow) {
        event->ignore(); // the close goes on once the child windows' saves are through
        return;
    }
    QList<QPointer<QWidget>> windows;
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
    // Quick saves let the window close in this event; a longer one leaves the program live and
    // closes it once saved, unless the user goes back to a row.
    auto handling = std::make_shared<bool>(true);
    auto committed = std::make_shared<std::optional<bool>>();
    m_committing = true;
    commitChildren(windows, [this, handling, committed](bool all) {
        m_committing = false;
        if (*handling) {
            *committed = all;
        } else if (all) {
            QTimer::singleShot(0, this, [this] { close(); });
        }
    });
    *handling = false;
    if (!committed->value_or(false)) {
        event->ignore();
        return;
    }
    // Long work still running is cancelled where it may be, and waited for where it may not (a
    // compaction placing its files); the window closes once the last job has ended and told
    // its end. The window stays alive meanwhile.
    const std::vector<Platform::Job*> jobs = Platform::Job::runningJobs();
    if (!jobs.empty()) {
        for (Platform::Job* job : jobs) {
            job->cancel();
            connect(job, &Platform::Job::finished, this, [this] {
                QTimer::singleShot(0, this, [this] {
                    if (Platform::Job::runningJobs().empty()) {
                        close();
                    }
                });
            });
        }
        event->ignore();
        return;
    }
    savePosition();
    Platform::services().help(Platform::HelpCommand::Quit, 0);
    event->accept();
    QCoreApplication::quit();
}
