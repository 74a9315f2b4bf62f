#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace kit {

// Turns SIGINT and SIGTERM into a callback on a thread of its own, so that no work is done
// inside a signal handler. The constructor blocks both signals in the calling thread (and
// so in every thread it starts later): create it first thing in main, before any thread.
// One per process; destroying it stops the thread and unblocks the signals again.
class SignalWatcher {
public:
    // `onSignal` runs on the watcher's thread with the signal's number; it must only do
    // thread-safe things (set a flag, post to a run loop, wake a loop).
    explicit SignalWatcher(std::function<void(int signal)> onSignal);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Replaces the callback (for a presenter created after the watcher). Thread-safe.
    void setHandler(std::function<void(int signal)>);

private:
    void watch();

    std::mutex handlerMutex_;
    std::function<void(int)> onSignal_; // guarded by handlerMutex_
    std::atomic<bool> stopping_ { false };
    std::thread thread_;
};

}
