#pragma once

#include <future>

namespace Platform {

// Reads the desktop's font configuration (its files and font caches) on a worker while the caller
// goes on: the window system's set-up takes longer, and the first text shown would otherwise wait
// for the reading. Waits for it to end before going.
class FontConfigLoad
{
public:
    FontConfigLoad();
    ~FontConfigLoad();
    FontConfigLoad(const FontConfigLoad&) = delete;
    FontConfigLoad& operator=(const FontConfigLoad&) = delete;

    void wait();

private:
    std::future<void> m_read;
};

} // namespace Platform
