#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kit {

// A named thread of the program (the processing thread). Created with create(), started
// with start(); the thread keeps its own Thread object alive until its entry returns, so
// the creator may drop its reference. cancel() only sets a flag that the entry polls with
// isCancelled(). exit(), called on the thread itself, ends it at once: it unwinds the
// entry's stack (destructors run) by throwing a private exception that the thread's start
// routine catches, so code between the entry and exit() must not swallow every exception
// (catch (...)) or be noexcept.
class Thread : public std::enable_shared_from_this<Thread> {
public:
    static std::shared_ptr<Thread> create(std::string name, std::function<void(Thread&)> entry);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread once; later calls do nothing.
    void start();
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const { return started_ && !finished_; }
    bool isFinished() const { return finished_; }
    // Waits for the thread's end. Must not be called from the thread itself.
    void join();

    const std::string& name() const { return name_; }
    // "<Thread name>", for log lines that show a thread.
    std::string description() const;

    // Ends the calling thread, which must be a started Thread (asserts otherwise).
    [[noreturn]] static void exit();
    // The Thread running the caller, or null on a thread not made by this class.
    static Thread* current();
    // The caller's thread name for log lines: the Thread's name, "main" on the process's
    // main thread, else the OS thread name.
    static std::string currentName();
    static bool isMainThread();

private:
    Thread(std::string name, std::function<void(Thread&)> entry);
    static void trampoline(std::shared_ptr<Thread> self);

    std::string name_;
    std::function<void(Thread&)> entry_;
    std::atomic<bool> cancelled_ { false };
    std::atomic<bool> started_ { false };
    std::atomic<bool> finished_ { false };
    std::mutex joinMutex_; // guards thread_ while joining
    std::thread thread_;
};

}
