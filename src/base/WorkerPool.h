#pragma once

class QThreadPool;

// The program's one pool of worker threads: long work (jobs) and work split across cores run on
// it, so the program never holds more workers than the machine has cores, and a thread, once
// started, serves every later call. Its threads stay until the program ends.
namespace WorkerPool {

QThreadPool& pool();

} // namespace WorkerPool
