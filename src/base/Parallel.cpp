#include "base/Parallel.h"

#include "base/WorkerPool.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace Parallel {

int threads()
{
    // The machine is shared with the rest of the desktop; more than eight rarely pays.
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1U, 8U));
}

void forEach(std::size_t count, int threads, const std::function<void(std::size_t)>& work)
{
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable helperEnded;
    std::size_t helpersRunning = 0;
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard<std::mutex> guard(lock);
                if (!failure) {
                    failure = std::current_exception();
                }
                next = count; // the others stop at their next item
            }
        }
    };
    // Helpers come from the worker pool, only where one of its threads is free now: a caller
    // that is itself a job never waits for a helper that cannot start, as it takes every item
    // that no helper took.
    const std::size_t helpers =
        std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1))) - (count > 0);
    for (std::size_t i = 0; i < helpers; ++i) {
        {
            const std::lock_guard<std::mutex> guard(lock);
            ++helpersRunning;
        }
        const bool started = WorkerPool::pool().tryStart([&] {
            run();
            const std::lock_guard<std::mutex> guard(lock);
            --helpersRunning;
            helperEnded.notify_all();
        });
        if (!started) {
            const std::lock_guard<std::mutex> guard(lock);
            --helpersRunning;
            break;
        }
    }
    run();
    std::unique_lock<std::mutex> ended(lock);
    helperEnded.wait(ended, [&] { return helpersRunning == 0; });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace Parallel
