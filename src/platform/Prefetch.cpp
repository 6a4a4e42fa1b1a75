#include "platform/Prefetch.h"

#include "base/WorkerPool.h"

#include <QDBusConnection>
#include <QThreadPool>

#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include <memory>

namespace Platform {

Prefetch::Prefetch(std::function<void()> work)
{
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
    m_done = task->get_future();
    WorkerPool::pool().start([task] { (*task)(); });
}

Prefetch::~Prefetch()
{
    wait();
}

void Prefetch::wait()
{
    if (m_done.valid()) {
        m_done.wait();
    }
}

Prefetch fontConfiguration()
{
    return Prefetch([] {
        // Made once; asking for it at the same time would only make it twice.
        FcInit();
        // What the reading used for a while lies freed on the worker's own heap, where the
        // windows' thread never reuses it: give it back.
        malloc_trim(0);
    });
}

Prefetch sessionBus()
{
    // The bus is one connection for the whole program: the bridge's request finds this one made,
    // or waits for it under the bus's own lock.
    return Prefetch([] { (void)QDBusConnection::sessionBus(); });
}

} // namespace Platform
