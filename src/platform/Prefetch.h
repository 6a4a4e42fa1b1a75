#pragma once

#include <functional>
#include <future>

namespace Platform {

// Work of the desktop's libraries that the first frame would otherwise wait for, done on a worker
// while the program goes on with its own. The library keeps what the work made, so whoever asks
// for it next finds it ready. Waits for the work to end before it goes.
class Prefetch
{
public:
    explicit Prefetch(std::function<void()> work);
    ~Prefetch();
    Prefetch(Prefetch&&) = default;
    Prefetch& operator=(Prefetch&&) = delete;
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;

    void wait();

private:
    std::future<void> m_done;
};

// The font configuration, its files and font caches: started before the application, whose
// connection to the window system takes longer.
Prefetch fontConfiguration();

// The session bus, which the screen reader's bridge connects to, waiting, when the first widget
// is made: started once the application exists.
Prefetch sessionBus();

} // namespace Platform
