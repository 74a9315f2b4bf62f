#pragma once

#include "kit/foundation/ThreadSafety.h"
#include "kit/foundation/Time.h"

#include <condition_variable>
#include <mutex>

namespace kit {

// A mutex and a condition variable in one object, as the save queue uses it: lock, test
// the predicate in a loop around wait(), change the state, unlock, signal. wait() and
// waitUntil() must be called with the lock held; they release it while waiting and hold
// it again when they return. Wake-ups may be spurious, so always wait in a loop. Shared
// between threads; not recursive. Members it guards are marked KIT_GUARDED_BY(condition),
// which clang checks.
class KIT_CAPABILITY("condition") Condition {
public:
    Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    void lock() KIT_ACQUIRE() { mutex_.lock(); }
    void unlock() KIT_RELEASE() { mutex_.unlock(); }
    bool tryLock() KIT_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

    void wait() KIT_REQUIRES(this);
    // Waits until signalled or until `deadline` on the real monotonic clock passes.
    // Returns false when the deadline passed.
    bool waitUntil(MonotonicTime deadline) KIT_REQUIRES(this);

    // Wakes one waiter, or all of them.
    void signal() { cv_.notify_one(); }
    void broadcast() { cv_.notify_all(); }

    // Holds the lock for its scope.
    class KIT_SCOPED_CAPABILITY Locker {
    public:
        explicit Locker(Condition& condition) KIT_ACQUIRE(condition)
            : condition_(condition)
        {
            condition_.lock();
        }
        ~Locker() KIT_RELEASE() { condition_.unlock(); }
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
