#include "kit/foundation/Thread.h"

#include <cassert>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kit {

namespace {

// Thrown by Thread::exit() and caught only by the thread's start routine.
struct ThreadExit { };

thread_local Thread* currentThread = nullptr;

}

std::shared_ptr<Thread> Thread::create(std::string name, std::function<void(Thread&)> entry)
{
    return std::shared_ptr<Thread>(new Thread(std::move(name), std::move(entry)));
}

Thread::Thread(std::string name, std::function<void(Thread&)> entry)
    : name_(std::move(name))
    , entry_(std::move(entry))
{
}

Thread::~Thread()
{
    // The last reference may be dropped by the thread itself as its start routine ends.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void Thread::start()
{
    if (started_.exchange(true))
        return;
    std::lock_guard lock(joinMutex_);
    thread_ = std::thread(&Thread::trampoline, shared_from_this());
}

void Thread::trampoline(std::shared_ptr<Thread> self)
{
    currentThread = self.get();
    // The OS limits thread names to 15 bytes.
    pthread_setname_np(pthread_self(), self->name_.substr(0, 15).c_str());
    try {
        self->entry_(*self);
    } catch (const ThreadExit&) {
    }
    self->entry_ = nullptr; // release what the entry captured on this thread
    self->finished_ = true;
    currentThread = nullptr;
}

void Thread::join()
{
    assert(currentThread != this && "a thread cannot join itself");
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable())
        thread_.join();
}

std::string Thread::description() const
{
    return "<Thread " + name_ + ">";
}

void Thread::exit()
{
    assert(currentThread && "Thread::exit() called outside a kit::Thread");
    throw ThreadExit {};
}

Thread* Thread::current()
{
    return currentThread;
}

bool Thread::isMainThread()
{
    return ::getpid() == static_cast<pid_t>(::syscall(SYS_gettid));
}

std::string Thread::currentName()
{
    if (currentThread)
        return currentThread->name_;
    if (isMainThread())
        return "main";
    char buffer[16] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) == 0 && buffer[0])
        return buffer;
    return "thread " + std::to_string(::syscall(SYS_gettid));
}

}
