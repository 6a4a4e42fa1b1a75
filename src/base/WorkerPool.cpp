#include "base/WorkerPool.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace WorkerPool {

namespace {

class Workers : public QThreadPool
{
public:
    Workers()
    {
        // Two at least: a job may wait for another one, which must find a thread to run on.
        setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        setExpiryTimeout(-1);
    }
};

} // namespace

QThreadPool& pool()
{
    // Destroyed at the very end, once it has waited for whatever still runs on it.
    static Workers workers;
    return workers;
}

} // namespace WorkerPool
