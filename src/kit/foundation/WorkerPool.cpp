#include "kit/foundation/WorkerPool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>
#include <sched.h>
#include <signal.h>

namespace kit {

// One call's parts. It lives on the caller's stack; every field is read and written with
// the pool's mutex held, and a helper lets go of it (its last part counted done) before the
// caller can see the call finished.
struct WorkerPool::Job {
    const Work* work { nullptr };
    size_t parts { 0 };
    size_t next { 0 }; // the first part nobody has taken
    size_t done { 0 }; // parts whose call has returned
};

size_t WorkerPool::usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

WorkerPool& WorkerPool::shared()
{
    // Four threads at most (three helpers and the caller): the pixel work shares the memory
    // bus with the encoder and the interface, and gains little beyond that.
    static WorkerPool* pool = [] {
        auto* made = new WorkerPool(std::min<size_t>(usableProcessors(), 4) - 1);
        std::atexit([] { shared().stop(); });
        return made;
    }();
    return *pool;
}

WorkerPool::WorkerPool(size_t helpers)
    : helperCount_(helpers)
{
    // The helpers take no signals: those are for the program's own threads to handle.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    MutexLocker locker(mutex_);
    for (size_t slot = 1; slot <= helpers; ++slot) {
        helpers_.emplace_back([this, slot] { helperLoop(slot); });
        char name[16];
        std::snprintf(name, sizeof name, "worker %zu", slot);
        pthread_setname_np(helpers_.back().native_handle(), name);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::stop()
{
    std::vector<std::thread> helpers;
    {
        MutexLocker locker(mutex_);
        stopping_ = true;
        helpers.swap(helpers_);
    }
    wake_.notify_all();
    for (std::thread& helper : helpers)
        helper.join();
}

bool WorkerPool::takePart(Job& job, size_t& part)
{
    if (job.next >= job.parts)
        return false;
    part = job.next++;
    if (job.next == job.parts)
        jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    return true;
}

void WorkerPool::finishPart(Job& job)
{
    if (++job.done == job.parts)
        finished_.notify_all();
}

void WorkerPool::helperLoop(size_t slot)
{
    mutex_.lock();
    for (;;) {
        while (!stopping_ && jobs_.empty())
            wake_.wait(mutex_);
        if (stopping_)
            break;
        Job& job = *jobs_.front();
        size_t part = 0;
        takePart(job, part);
        const Work& work = *job.work;
        mutex_.unlock();
        work(part, slot);
        mutex_.lock();
        finishPart(job);
    }
    mutex_.unlock();
}

void WorkerPool::parallelFor(size_t parts, const Work& work)
{
    if (parts == 0)
        return;
    Job job;
    job.work = &work;
    job.parts = parts;
    mutex_.lock();
    if (parts == 1 || stopping_ || helperCount_ == 0) {
        mutex_.unlock();
        for (size_t part = 0; part < parts; ++part)
            work(part, 0);
        return;
    }
    jobs_.push_back(&job);
    mutex_.unlock();
    wake_.notify_all();
    mutex_.lock();
    for (size_t part = 0; takePart(job, part);) {
        mutex_.unlock();
        work(part, 0);
        mutex_.lock();
        finishPart(job);
    }
    while (job.done < job.parts)
        finished_.wait(mutex_);
    mutex_.unlock();
}

}
