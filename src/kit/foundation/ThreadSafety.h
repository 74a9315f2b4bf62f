#pragma once

#include <mutex>

// Lock annotations for clang's -Wthread-safety: a member marked KIT_GUARDED_BY(m) may be
// touched only with m held, a function marked KIT_REQUIRES(m) only be called with it held,
// and the compiler checks both. Other compilers see empty macros.
#if defined(__clang__)
#define KIT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KIT_THREAD_ANNOTATION(x)
#endif

#define KIT_CAPABILITY(name) KIT_THREAD_ANNOTATION(capability(name))
#define KIT_SCOPED_CAPABILITY KIT_THREAD_ANNOTATION(scoped_lockable)
#define KIT_GUARDED_BY(m) KIT_THREAD_ANNOTATION(guarded_by(m))
#define KIT_PT_GUARDED_BY(m) KIT_THREAD_ANNOTATION(pt_guarded_by(m))
#define KIT_REQUIRES(...) KIT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KIT_EXCLUDES(...) KIT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define KIT_ACQUIRE(...) KIT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KIT_RELEASE(...) KIT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KIT_TRY_ACQUIRE(...) KIT_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define KIT_NO_THREAD_SAFETY_ANALYSIS KIT_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace kit {

// A std::mutex the analysis knows. Lockable, so std::condition_variable_any waits on it.
class KIT_CAPABILITY("mutex") Mutex {
public:
    void lock() KIT_ACQUIRE() { mutex_.lock(); }
    void unlock() KIT_RELEASE() { mutex_.unlock(); }
    bool try_lock() KIT_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope.
class KIT_SCOPED_CAPABILITY MutexLocker {
public:
    explicit MutexLocker(Mutex& mutex) KIT_ACQUIRE(mutex)
        : mutex_(mutex)
    {
        mutex_.lock();
    }
    ~MutexLocker() KIT_RELEASE() { mutex_.unlock(); }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    Mutex& mutex_;
};

}
