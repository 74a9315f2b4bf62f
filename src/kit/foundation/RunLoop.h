#pragma once

#include "kit/foundation/Clock.h"
#include "kit/foundation/Object.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kit {

class RunLoop;

// A one-shot or repeating timer on a run loop. The loop holds it only weakly: the handle
// that scheduleTimer() returns keeps it alive, and invalidate() or destroying the last
// handle stops it. While its callback runs the timer stays alive even if the callback
// drops the last handle. A repeating timer fires at its start + n × interval (no drift);
// fires missed because the loop was late are skipped, not bunched. Intervals below
// 0.1 ms are raised to 0.1 ms.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
    virtual Seconds interval() const = 0;
};

// The main thread's event loop: timers, delayed performs, work posted from other threads,
// and the wake-ups of whatever presenter drives it. Lives on the main thread; only post(),
// wake(), stop() and isStopped() may be called from another thread.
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
    // Keep the result: a timer whose handle is dropped never fires.
    [[nodiscard]] std::shared_ptr<Timer> scheduleTimer(
        Seconds interval, bool repeats, std::function<void(Timer&)> fire);

    // A delayed message: after `delay`, run `action`. `target` is retained until the
    // perform fires or is cancelled, if it is owned by a shared_ptr at all
    // (weak_from_this()); a target that is not shared-owned is not retained, and whoever
    // owns it must cancel its requests before destroying it. The selector identifies the
    // request for cancelPreviousPerformRequests. Cancelling from inside a callback is
    // safe; references it releases are dropped once that callback has returned.
    void perform(Object& target, std::string selector, Seconds delay, std::function<void()> action);
    // The same, sending target.invokeSelector(selector, argument) with `argument`
    // retained until then; a selector the target does not answer is logged.
    void perform(Object& target, std::string selector, std::shared_ptr<Object> argument, Seconds delay);

    // Cancels every pending perform of the target, or only those with the selector.
    void cancelPreviousPerformRequests(const Object& target);
    void cancelPreviousPerformRequests(const Object& target, std::string_view selector);
    size_t pendingPerformCount(const Object& target) const;

    // Manual clock: `waitUntilDone` stands for work that another thread has just begun for
    // the program (a start-up scan) and that virtual time must not run ahead of. It runs on
    // the loop's thread once the callback that made this call has returned (at once outside
    // of one), before anything else fires or the clock moves, and blocks until that work is
    // done. So a run on virtual time never depends on the machine's speed. On a real clock
    // the work goes on beside the loop and this does nothing.
    void finishBeforeTimeMoves(std::function<void()> waitUntilDone);

    // Thread-safe: `work` runs on the loop's thread at its next turn, in posting order.
    void post(std::function<void()> work);
    // Called after every post() and wake(), on the calling thread, so that a presenter
    // blocked in its own event wait can be woken too. Must be thread-safe; set it before
    // other threads post. An empty function removes it.
    void setWakeUpHandler(std::function<void()> handler);

    // Runs everything that is due now (timers, performs, posted work). Returns the number of
    // callbacks run.
    size_t runDue();

    // Manual clock only: moves the clock forward, firing everything that comes due on the
    // way, each at its own time (the clock reads the due time while it fires).
    void advance(Seconds duration);
    void runUntil(MonotonicTime time);

    // The time of the earliest scheduled entry, if any (a presenter sleeps until then).
    std::optional<MonotonicTime> nextDueTime() const;

    // Blocks until posted work arrives, wake() is called, or `deadline` passes. Thread-safe
    // wake(). On a manual clock the time left to the deadline is waited in real time and
    // the clock does not move.
    void waitForWork(std::optional<MonotonicTime> deadline);
    void wake();

    // Runs until stop(): sleeps to the next due entry on a real clock; on a manual clock,
    // when nothing is posted, jumps the clock to the next due entry (virtual time), and
    // blocks for posted work when nothing is scheduled. stop() may come from any thread
    // or from a callback; once stopped, run() returns at once.
    void run();
    void stop();
    bool isStopped() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}
