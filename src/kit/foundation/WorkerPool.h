#pragma once

#include "kit/foundation/ThreadSafety.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kit {

// The program's one pool of threads for data-parallel work (scaling, colour filters): the
// only place that starts threads for computation.
//
// shared() is made on first use with a fixed number of helper threads: one fewer than the
// processors the process may run on (its affinity mask, not the machine's count nor its
// load), at most three. A process pinned to one processor starts no helper at all and
// parallelFor runs everything on the caller. The helpers are joined when the process exits
// (an exit handler); a parallelFor after that runs on the caller alone.
//
// parallelFor(parts, work) calls work(part, slot) once for every part in [0, parts) and
// returns when all calls have returned, every write they made visible to the caller. The
// calling thread takes parts too, and helpers take what is left as they get to it, so a
// busy machine costs no more than working alone. `slot`, in [0, concurrency()), names the
// thread within this one call (0 the caller), for scratch memory per thread. Several
// threads may call parallelFor at once (the processing thread and the main thread do);
// work may itself call parallelFor. Work must not throw.
class WorkerPool {
public:
    using Work = std::function<void(size_t part, size_t slot)>;

    static WorkerPool& shared();
    // The processors the process may run on, at least 1.
    static size_t usableProcessors();

    // A pool of its own (tests): `helpers` threads besides the callers.
    explicit WorkerPool(size_t helpers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Threads that may work on one call: the helpers and the caller.
    size_t concurrency() const { return helperCount_ + 1; }
    void parallelFor(size_t parts, const Work& work);
    // Ends and joins the helpers; later calls run on the caller.
    void stop();

private:
    struct Job;
    void helperLoop(size_t slot);
    bool takePart(Job&, size_t& part) KIT_REQUIRES(mutex_);
    void finishPart(Job&) KIT_REQUIRES(mutex_);

    Mutex mutex_;
    std::condition_variable_any wake_; // a job came, or the pool stops
    std::condition_variable_any finished_; // a job's last part is done
    std::vector<Job*> jobs_ KIT_GUARDED_BY(mutex_); // with parts not yet taken
    bool stopping_ KIT_GUARDED_BY(mutex_) { false };
    const size_t helperCount_;
    std::vector<std::thread> helpers_ KIT_GUARDED_BY(mutex_);
};

// The shared pool's parallelFor.
inline void parallelFor(size_t parts, const WorkerPool::Work& work)
{
    WorkerPool::shared().parallelFor(parts, work);
}

}
