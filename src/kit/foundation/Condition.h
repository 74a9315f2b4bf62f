#pragma once

#include "kit/foundation/Time.h"

#include <condition_variable>
#include <mutex>

namespace kit {

// A mutex and a condition variable in one object, as the save queue uses it: lock, test
// the predicate in a loop around wait(), change the state, unlock, signal. wait() and
// waitUntil() must be called with the lock held; they release it while waiting and hold
// it again when they return. Wake-ups may be spurious, so always wait in a loop. Shared
// between threads; not recursive.
class Condition {
public:
    Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }

    void wait();
    // Waits until signalled or until `deadline` on the real monotonic clock passes.
    // Returns false when the deadline passed.
    bool waitUntil(MonotonicTime deadline);

    // Wakes one waiter, or all of them.
    void signal() { cv_.notify_one(); }
    void broadcast() { cv_.notify_all(); }

    // Holds the lock for its scope.
    class Locker {
    public:
        explicit Locker(Condition& condition) : condition_(condition) { condition_.lock(); }
        ~Locker() { condition_.unlock(); }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        Condition& condition_;
    };

private:
    std::mutex mutex_;
    std::condition_variable cv_;
};

}
