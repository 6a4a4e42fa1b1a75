#include "platform/FirstFrame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace Platform {

namespace {

// How long a window that is not painted may keep the work waiting.
constexpr int unpaintedWait = 500; // ms

// Watches the window system's window of a widget until its first frame; owned by the widget.
class FirstFrameWatch : public QObject
{
public:
    FirstFrameWatch(QWidget& widget, std::function<void()> work)
        : QObject(&widget), m_window(widget.windowHandle()), m_work(std::move(work))
    {
        m_window->installEventFilter(this);
        QTimer::singleShot(unpaintedWait, this, &FirstFrameWatch::run);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window &&
            (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest)) {
            // The window paints and flushes while it handles the event; this comes after it.
            QTimer::singleShot(0, this, [this] {
                if (!m_window.isNull() && m_window->isExposed()) {
                    run();
                }
            });
        }
        return false;
    }

private:
    void run()
    {
        if (std::function<void()> work = std::exchange(m_work, nullptr)) {
            deleteLater();
            work();
        }
    }

    QPointer<QWindow> m_window;
    std::function<void()> m_work;
};

} // namespace

void afterFirstFrame(QWidget& window, std::function<void()> work)
{
    if (window.windowHandle() == nullptr || !window.isVisible()) {
        work();
        return;
    }
    new FirstFrameWatch(window, std::move(work)); // owned by the window
}

} // namespace Platform
