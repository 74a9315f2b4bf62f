#pragma once

#include "kit/foundation/Time.h"

#include <atomic>

namespace kit {

// The source of "now" for a run loop. The program runs on the monotonic clock; tests and
// headless scripts run on a manual clock that only moves when told to.
class Clock {
public:
    virtual ~Clock() = default;
    virtual MonotonicTime now() const = 0;
    virtual bool isManual() const { return false; }
};

class MonotonicClock final : public Clock {
public:
    MonotonicTime now() const override { return std::chrono::steady_clock::now(); }
};

// Moves only through RunLoop::advance()/runUntil() (or set() in tests of the clock itself).
// Starts at a fixed, arbitrary time so that runs are reproducible.
class ManualClock final : public Clock {
public:
    MonotonicTime now() const override { return MonotonicTime(std::chrono::nanoseconds(now_.load())); }
    bool isManual() const override { return true; }
    void set(MonotonicTime t)
    {
        now_ = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    }

private:
    std::atomic<long long> now_ { 1'000'000'000'000LL };
};

}
