#pragma once

#include "kit/foundation/Clock.h"
#include "kit/foundation/Object.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kit {

class RunLoop;

// A one-shot or repeating timer on a run loop. The loop holds it while it is scheduled;
// invalidate() (or destroying the last handle the caller keeps, see TimerHandle) stops it.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
    virtual Seconds interval() const = 0;
};

// The main thread's event loop: timers, delayed performs, work posted from other threads,
// and the wake-ups of whatever presenter drives it. Lives on the main thread; only post()
// may be called from another thread.
//
// Ordering: everything due fires in due-time order; entries due at the same time fire in
// the order they were scheduled.
class RunLoop {
public:
    explicit RunLoop(std::shared_ptr<Clock> clock);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The process's main loop. setMain() installs one (the program and tests decide on the
    // clock); main() asserts that one has been installed.
    static RunLoop& main();
    static void setMain(std::shared_ptr<RunLoop>);
    static std::shared_ptr<RunLoop> makeMain(std::shared_ptr<Clock>);

    Clock& clock() const;
    MonotonicTime now() const;

    // Timers, added in the default mode. The callback gets the timer (to invalidate it).
    std::shared_ptr<Timer> scheduleTimer(Seconds interval, bool repeats, std::function<void(Timer&)> fire);

    // A delayed message: after `delay`, run `action`. `target` is retained until the
    // perform fires or is cancelled (if it is owned by a shared_ptr at all). The selector
    // identifies the request for cancelPreviousPerformRequests.
    void perform(Object& target, std::string selector, Seconds delay, std::function<void()> action);
    // The same, sending the selector by name with `argument` (retained) to the target.
    void perform(Object& target, std::string selector, std::shared_ptr<Object> argument, Seconds delay);

    // Cancels every pending perform of the target, or only those with the selector.
    void cancelPreviousPerformRequests(const Object& target);
    void cancelPreviousPerformRequests(const Object& target, std::string_view selector);
    size_t pendingPerformCount(const Object& target) const;

    // Thread-safe: `work` runs on the loop's thread at its next turn, in posting order.
    void post(std::function<void()> work);

    // Runs everything that is due now (timers, performs, posted work). Returns the number of
    // callbacks run.
    size_t runDue();

    // Manual clock only: moves the clock forward, firing everything that comes due on the
    // way, each at its own time (the clock reads the due time while it fires).
    void advance(Seconds duration);
    void runUntil(MonotonicTime time);

    // The time of the earliest scheduled entry, if any (a presenter sleeps until then).
    std::optional<MonotonicTime> nextDueTime() const;

    // Blocks until posted work arrives, wake() is called, or `deadline` passes.
    void waitForWork(std::optional<MonotonicTime> deadline);
    void wake();

    // Runs until stop(): sleeps to the next due entry on a real clock.
    void run();
    void stop();
    bool isStopped() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}
