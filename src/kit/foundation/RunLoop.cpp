#include "kit/foundation/RunLoop.h"

#include "kit/foundation/Log.h"

#include <cassert>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kit {

namespace {

constexpr Seconds minimumTimerInterval { 0.0001 };

std::mutex mainLoopMutex;
std::shared_ptr<RunLoop> mainLoop; // guarded by mainLoopMutex

std::chrono::steady_clock::duration toDuration(Seconds seconds)
{
    if (!(seconds.count() > 0))
        return {};
    return std::chrono::round<std::chrono::steady_clock::duration>(seconds);
}

class TimerImpl;

// Scheduled entries are ordered by due time, then by the order of scheduling.
struct Key {
    MonotonicTime due;
    unsigned long long sequence;
    auto operator<=>(const Key&) const = default;
};

struct Entry {
    // A timer entry: the loop holds timers only weakly.
    std::weak_ptr<TimerImpl> timer;

    // A perform entry.
    bool isPerform = false;
    Object* target = nullptr;
    std::shared_ptr<Object> retainedTarget;
    std::string selector;
    std::shared_ptr<Object> argument;
    std::function<void()> action; // empty: send the selector by name
};

}

// The scheduling state, shared with the timers (which reach it weakly, as they may outlive
// the loop). Main thread only.
struct RunLoopCore {
    std::shared_ptr<Clock> clock;
    ManualClock* manualClock = nullptr;
    std::map<Key, Entry> entries;
    unsigned long long nextSequence = 0;
    int firingDepth = 0;
    // Entries cancelled while a callback runs; released when the outermost callback has
    // returned, so that a cancellation never destroys the object whose code is running.
    std::vector<Entry> released;
    // Manual clock: waits for background work, run once the outermost callback has returned.
    std::vector<std::function<void()>> settling;

    Key insert(MonotonicTime due, Entry entry)
    {
        Key key { due, nextSequence++ };
        entries.emplace(key, std::move(entry));
        return key;
    }

    void release(std::vector<Entry>&& dropped)
    {
        if (firingDepth > 0) {
            for (auto& entry : dropped)
                released.push_back(std::move(entry));
            return;
        }
        dropped.clear();
    }

    void endCallback()
    {
        if (--firingDepth > 0)
            return;
        if (!released.empty()) {
            std::vector<Entry> dropped;
            dropped.swap(released);
            dropped.clear();
        }
        settle();
    }

    void settle()
    {
        while (!settling.empty()) {
            std::vector<std::function<void()>> waits;
            waits.swap(settling);
            for (auto& wait : waits)
                wait();
        }
    }
};

namespace {

class TimerImpl final : public Timer, public std::enable_shared_from_this<TimerImpl> {
public:
    TimerImpl(std::weak_ptr<RunLoopCore> core, Seconds interval, bool repeats, std::function<void(Timer&)> fire)
        : core_(std::move(core))
        , interval_(interval < minimumTimerInterval ? minimumTimerInterval : interval)
        , repeats_(repeats)
        , fire_(std::move(fire))
    {
    }

    ~TimerImpl() override { unschedule(); }

    void invalidate() override
    {
        valid_ = false;
        unschedule();
        // The callback may capture a handle to this timer; dropping it breaks that cycle.
        // While it runs it is released after it returns instead.
        if (!firing_)
            fire_ = nullptr;
    }

    bool isValid() const override { return valid_; }
    Seconds interval() const override { return interval_; }

    void schedule(RunLoopCore& core, MonotonicTime due)
    {
        Entry entry;
        entry.timer = weak_from_this();
        key_ = core.insert(due, std::move(entry));
    }

    // Called by the loop with its entry already removed.
    void fire(RunLoopCore& core, MonotonicTime due, long useCountOutsideLoop)
    {
        key_.reset();
        if (!valid_)
            return;
        firing_ = true;
        fire_(*this);
        firing_ = false;
        // A timer whose last handle was dropped inside its callback is finished too.
        bool stillHeld = weak_from_this().use_count() > useCountOutsideLoop;
        if (repeats_ && valid_ && stillHeld && !key_) {
            MonotonicTime next = due + toDuration(interval_);
            MonotonicTime now = core.clock->now();
            if (next <= now) {
                // The loop was late: skip the missed fires and keep the cadence.
                double missed = std::floor((now - due) / interval_);
                next = due + toDuration(interval_ * (missed + 1));
                if (next <= now)
                    next = now + toDuration(interval_);
            }
            schedule(core, next);
            return;
        }
        valid_ = false;
        fire_ = nullptr;
    }

private:
    void unschedule()
    {
        if (!key_)
            return;
        if (auto core = core_.lock())
            core->entries.erase(*key_);
        key_.reset();
    }

    std::weak_ptr<RunLoopCore> core_;
    Seconds interval_;
    bool repeats_;
    bool valid_ = true;
    bool firing_ = false;
    std::function<void(Timer&)> fire_;
    std::optional<Key> key_;
};

}

struct RunLoop::Impl {
    std::shared_ptr<RunLoopCore> core = std::make_shared<RunLoopCore>();

    std::mutex postMutex;
    std::condition_variable postCondition;
    std::deque<std::function<void()>> posted; // guarded by postMutex
    bool woken = false; // guarded by postMutex
    std::shared_ptr<std::function<void()>> wakeUpHandler; // guarded by postMutex

    void notifyWakeUp()
    {
        std::shared_ptr<std::function<void()>> handler;
        {
            std::lock_guard lock(postMutex);
            handler = wakeUpHandler;
        }
        if (handler)
            (*handler)();
    }
    std::atomic<bool> stopped { false };

    size_t runPosted()
    {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(postMutex);
            work.swap(posted);
        }
        for (auto& item : work) {
            core->firingDepth++;
            item();
            core->endCallback();
        }
        return work.size();
    }

    bool hasPosted()
    {
        std::lock_guard lock(postMutex);
        return !posted.empty();
    }

    // Fires the earliest entry if it is due at `limit` or before. The manual clock reads
    // the entry's due time while it fires (never going backwards).
    bool fireNext(MonotonicTime limit)
    {
        auto& c = *core;
        auto it = c.entries.begin();
        if (it == c.entries.end() || it->first.due > limit)
            return false;
        Key key = it->first;
        Entry entry = std::move(it->second);
        c.entries.erase(it);
        if (c.manualClock && c.manualClock->now() < key.due)
            c.manualClock->set(key.due);

        c.firingDepth++;
        if (entry.isPerform) {
            if (entry.action) {
                entry.action();
            } else {
                Object* target = entry.retainedTarget ? entry.retainedTarget.get() : entry.target;
                if (!target->invokeSelector(entry.selector, entry.argument.get()))
                    log(std::string(target->className()) + " does not respond to " + entry.selector);
            }
        } else if (auto timer = entry.timer.lock()) {
            timer->fire(c, key.due, 1);
        }
        // Drop the entry's references (target, argument, closure) before the deferred
        // releases so that a target outlives nothing it scheduled.
        entry = Entry {};
        c.endCallback();
        return true;
    }
};

RunLoop::RunLoop(std::shared_ptr<Clock> clock)
    : impl_(std::make_unique<Impl>())
{
    assert(clock && "a run loop needs a clock");
    impl_->core->clock = std::move(clock);
    impl_->core->manualClock = dynamic_cast<ManualClock*>(impl_->core->clock.get());
}

RunLoop::~RunLoop()
{
    // Released targets may cancel their requests on this loop from their destructors;
    // they find it empty.
    auto entries = std::move(impl_->core->entries);
    impl_->core->entries.clear();
    entries.clear();
    impl_->core->released.clear();
}

RunLoop& RunLoop::main()
{
    std::lock_guard lock(mainLoopMutex);
    assert(mainLoop && "RunLoop::main() before setMain()");
    return *mainLoop;
}

void RunLoop::setMain(std::shared_ptr<RunLoop> loop)
{
    // The previous loop is destroyed after the lock is released (reverse declaration order).
    std::shared_ptr<RunLoop> previous;
    std::lock_guard lock(mainLoopMutex);
    previous = std::exchange(mainLoop, std::move(loop));
}

std::shared_ptr<RunLoop> RunLoop::makeMain(std::shared_ptr<Clock> clock)
{
    auto loop = std::make_shared<RunLoop>(std::move(clock));
    setMain(loop);
    return loop;
}

Clock& RunLoop::clock() const
{
    return *impl_->core->clock;
}

MonotonicTime RunLoop::now() const
{
    return impl_->core->clock->now();
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(Seconds interval, bool repeats, std::function<void(Timer&)> fire)
{
    auto timer = std::make_shared<TimerImpl>(impl_->core, interval, repeats, std::move(fire));
    timer->schedule(*impl_->core, now() + toDuration(timer->interval()));
    return timer;
}

void RunLoop::perform(Object& target, std::string selector, Seconds delay, std::function<void()> action)
{
    Entry entry;
    entry.isPerform = true;
    entry.target = &target;
    entry.retainedTarget = target.weak_from_this().lock();
    entry.selector = std::move(selector);
    entry.action = std::move(action);
    if (!entry.action)
        entry.action = [] {};
    impl_->core->insert(now() + toDuration(delay), std::move(entry));
}

void RunLoop::perform(Object& target, std::string selector, std::shared_ptr<Object> argument, Seconds delay)
{
    Entry entry;
    entry.isPerform = true;
    entry.target = &target;
    entry.retainedTarget = target.weak_from_this().lock();
    entry.selector = std::move(selector);
    entry.argument = std::move(argument);
    impl_->core->insert(now() + toDuration(delay), std::move(entry));
}

void RunLoop::cancelPreviousPerformRequests(const Object& target)
{
    auto& c = *impl_->core;
    std::vector<Entry> dropped;
    for (auto it = c.entries.begin(); it != c.entries.end();) {
        if (it->second.isPerform && it->second.target == &target) {
            dropped.push_back(std::move(it->second));
            it = c.entries.erase(it);
        } else {
            ++it;
        }
    }
    c.release(std::move(dropped));
}

void RunLoop::cancelPreviousPerformRequests(const Object& target, std::string_view selector)
{
    auto& c = *impl_->core;
    std::vector<Entry> dropped;
    for (auto it = c.entries.begin(); it != c.entries.end();) {
        if (it->second.isPerform && it->second.target == &target && it->second.selector == selector) {
            dropped.push_back(std::move(it->second));
            it = c.entries.erase(it);
        } else {
            ++it;
        }
    }
    c.release(std::move(dropped));
}

size_t RunLoop::pendingPerformCount(const Object& target) const
{
    size_t count = 0;
    for (const auto& [key, entry] : impl_->core->entries) {
        if (entry.isPerform && entry.target == &target)
            ++count;
    }
    return count;
}

void RunLoop::finishBeforeTimeMoves(std::function<void()> waitUntilDone)
{
    auto& c = *impl_->core;
    if (!c.manualClock || !waitUntilDone)
        return;
    c.settling.push_back(std::move(waitUntilDone));
    if (c.firingDepth == 0)
        c.settle();
}

void RunLoop::post(std::function<void()> work)
{
    {
        std::lock_guard lock(impl_->postMutex);
        impl_->posted.push_back(std::move(work));
    }
    impl_->postCondition.notify_all();
    impl_->notifyWakeUp();
}

void RunLoop::setWakeUpHandler(std::function<void()> handler)
{
    std::lock_guard lock(impl_->postMutex);
    impl_->wakeUpHandler = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
}

size_t RunLoop::runDue()
{
    size_t count = impl_->runPosted();
    MonotonicTime limit = now();
    while (impl_->fireNext(limit))
        ++count;
    return count;
}

void RunLoop::advance(Seconds duration)
{
    runUntil(now() + toDuration(duration));
}

void RunLoop::runUntil(MonotonicTime time)
{
    auto* manual = impl_->core->manualClock;
    assert(manual && "advance()/runUntil() need a manual clock");
    if (!manual)
        return;
    impl_->runPosted();
    while (impl_->fireNext(time))
        impl_->runPosted();
    if (manual->now() < time)
        manual->set(time);
    impl_->runPosted();
}

std::optional<MonotonicTime> RunLoop::nextDueTime() const
{
    const auto& entries = impl_->core->entries;
    if (entries.empty())
        return std::nullopt;
    return entries.begin()->first.due;
}

void RunLoop::waitForWork(std::optional<MonotonicTime> deadline)
{
    std::unique_lock lock(impl_->postMutex);
    auto ready = [this] { return !impl_->posted.empty() || impl_->woken; };
    if (!deadline) {
        impl_->postCondition.wait(lock, ready);
    } else {
        MonotonicTime realDeadline = *deadline;
        if (impl_->core->manualClock)
            realDeadline = std::chrono::steady_clock::now() + (*deadline - now());
        impl_->postCondition.wait_until(lock, realDeadline, ready);
    }
    impl_->woken = false;
}

void RunLoop::wake()
{
    {
        std::lock_guard lock(impl_->postMutex);
        impl_->woken = true;
    }
    impl_->postCondition.notify_all();
    impl_->notifyWakeUp();
}

void RunLoop::run()
{
    while (!impl_->stopped) {
        runDue();
        if (impl_->stopped)
            break;
        auto next = nextDueTime();
        if (impl_->core->manualClock) {
            if (next && !impl_->hasPosted()) {
                runUntil(*next);
                continue;
            }
            if (!next)
                waitForWork(std::nullopt);
            continue;
        }
        waitForWork(next);
    }
}

void RunLoop::stop()
{
    impl_->stopped = true;
    wake();
}

bool RunLoop::isStopped() const
{
    return impl_->stopped;
}

}
