/*
 * Closes, centres and raises windows. Centring measures in twips, takes the offset from
 * centredOffset() and converts it back to pixels for the move. Closing goes through the list of
 * loaded forms one at a time and gives up at the first window that stays.
 */
#include "core/VelForm.h"

#include "base/Twips.h"
#include "core/Committable.h"
#include "core/ErrorTags.h"
#include "core/VelError.h"
#include "platform/Forms.h"
#include "platform/Services.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace VelForm {

void CloseAllChildren()
{
    VelError::trap(QLatin1String(VelError::Tags::VelForm::CloseAllChildren), [] {
        qsizetype last = Platform::Forms::count() - 1;
        qsizetype current = 0;
        while (current <= last) {
            // The list is fetched anew on each pass because closing a window changes it; value()
            // gives null for an index past its end.
            QWidget* form = Platform::Forms::loaded().value(current);
            if (form == nullptr) {
                return; // a window's own close took others with it
            }
            if (Platform::Forms::isMdiFrame(form)) {
                ++current;
                continue;
            }
            // The program's own close waits for the window's work to be saved: what follows
            // (another database, a compaction) needs every window gone.
            if (auto* pending = dynamic_cast<Globals::Committable*>(form);
                pending != nullptr && !pending->commitPendingWork()) {
                return; // the user went back to the work; the rest stay loaded
            }
            // The count shows whether the unload worked: if it has not fallen, going on could try
            // the same window again and again.
            const qsizetype before = Platform::Forms::count();
            Platform::Forms::unload(form);
            if (Platform::Forms::count() >= before) {
                return; // it refused to close; the rest stay loaded
            }
            // The next window slides into the freed index, so current stays and only the end
            // moves. With a frame, A and B, last starts at 2; the frame moves current to 1, A and
            // then B are closed there, and last reaches 0, which ends the loop.
            --last;
        }
    });
}

qint64 centredOffset(double outer, double inner)
{
    // Round half to even, then divide by two dropping the fraction.
    const double difference = outer - inner;
    // std::round takes halves away from zero, so exact halves are redone below: 2.5 becomes 2 *
    // round(1.25) = 2 and gives 1, while 3.5 becomes 2 * round(1.75) = 4 and gives 2. A negative
    // difference of -3 gives -1.
    double whole = std::round(difference);
    if (std::fabs(difference - std::trunc(difference)) == 0.5) {
        whole = 2 * std::round(difference / 2);
    }
    return static_cast<qint64>(whole) / 2;
}

void CenterForm(QWidget& form, QWidget* frame)
{
    if (form.isMinimized() || form.isMaximized()) {
        return;
    }
    auto* sub = qobject_cast<QMdiSubWindow*>(form.parentWidget());
    const bool child = sub != nullptr && !Platform::Forms::isMdiFrame(&form);
    if (child && frame != nullptr) {
        const auto* main = qobject_cast<QMainWindow*>(frame);
        const auto* area =
            main != nullptr ? qobject_cast<QMdiArea*>(main->centralWidget()) : nullptr;
        if (area != nullptr) {
            if (sub->isMinimized() || sub->isMaximized()) {
                return;
            }
            // The viewport's size is used because the child is positioned inside it, so no origin
            // has to be added here.
            const QSize inner = area->viewport()->size();
            const qint64 left =
                centredOffset(Twips::fromPixelsX(inner.width()), Twips::fromPixelsX(sub->width()));
            const qint64 top = centredOffset(Twips::fromPixelsY(inner.height()),
                                             Twips::fromPixelsY(sub->height()));
            sub->move(Twips::toPixelsX(static_cast<double>(left)),
                      Twips::toPixelsY(static_cast<double>(top)));
            return;
        }
    }
    QWidget& window = child ? *sub : form;
    const QScreen* screen =
        window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->geometry();
    // The frame geometry counts the title bar and borders, which move() also places.
    const QRect outer = window.frameGeometry();
    const qint64 left =
        centredOffset(Twips::fromPixelsX(area.width()), Twips::fromPixelsX(outer.width()));
    const qint64 top =
        centredOffset(Twips::fromPixelsY(area.height()), Twips::fromPixelsY(outer.height()));
    // The screen's own corner is added since a second screen need not start at 0, 0.
    window.move(area.left() + Twips::toPixelsX(static_cast<double>(left)),
                area.top() + Twips::toPixelsY(static_cast<double>(top)));
}

void SetOnTop(QWidget& form, bool onTop)
{
    // Changing the flag hides the window; it comes back where it was.
    QWidget* window = form.window();
    // Read before the flag changes, or a visible window would look hidden and never be shown
    // again. One that was hidden beforehand stays hidden.
    const bool visible = window->isVisible();
    const QRect place = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    window->setGeometry(place);
    if (visible) {
        window->show();
    }
    Platform::services().doEvents();
}

} // namespace VelForm
