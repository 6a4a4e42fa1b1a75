#pragma once

#include <cstddef>
#include <functional>

namespace Parallel {

// Threads worth using for work split across cores: the machine's, within limits.
int threads();

// Runs work(i) for every i in [0, count) on up to threads threads at once, the calling one among
// them, and returns when all are done. The first failure is thrown again once every thread has
// stopped.
void forEach(std::size_t count, int threads, const std::function<void(std::size_t)>& work);

} // namespace Parallel
