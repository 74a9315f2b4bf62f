#include "kit/presenters/SignalWatcher.h"

#include <csignal>
#include <pthread.h>

namespace kit {

namespace {

sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal))
{
    sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([this] { watch(); });
}

SignalWatcher::~SignalWatcher()
{
    stopping_ = true;
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
    sigset_t set = watchedSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void SignalWatcher::setHandler(std::function<void(int)> handler)
{
    std::lock_guard lock(handlerMutex_);
    onSignal_ = std::move(handler);
}

void SignalWatcher::watch()
{
    sigset_t set = watchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            continue;
        if (stopping_)
            return;
        std::function<void(int)> handler;
        {
            std::lock_guard lock(handlerMutex_);
            handler = onSignal_;
        }
        if (handler)
            handler(signal);
    }
}

}
