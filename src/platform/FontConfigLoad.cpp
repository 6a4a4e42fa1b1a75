#include "platform/FontConfigLoad.h"

#include "base/WorkerPool.h"

#include <QThreadPool>

#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include <memory>

namespace Platform {

FontConfigLoad::FontConfigLoad()
{
    // The configuration is the library's own, made once; whoever asks for it next gets it, and
    // asking at the same time only makes it twice.
    auto read = std::make_shared<std::packaged_task<void()>>([] {
        FcInit();
        // What the reading used for a while lies freed on the worker's own heap, where the
        // windows' thread never reuses it: give it back.
        malloc_trim(0);
    });
    m_read = read->get_future();
    WorkerPool::pool().start([read] { (*read)(); });
}

FontConfigLoad::~FontConfigLoad()
{
    wait();
}

void FontConfigLoad::wait()
{
    if (m_read.valid()) {
        m_read.wait();
    }
}

} // namespace Platform
