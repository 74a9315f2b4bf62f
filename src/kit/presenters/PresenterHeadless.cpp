#include "kit/presenters/PresenterHeadless.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/script/ScriptRunner.h"
#include "kit/ui/Window.h"

#include <algorithm>

namespace kit {

PresenterHeadless::PresenterHeadless(std::shared_ptr<Window> window, PresenterOptions options)
    : Presenter(std::move(window), options)
{
}

PresenterHeadless::~PresenterHeadless() = default;

void PresenterHeadless::wakeFromAnyThread()
{
    RunLoop::main().wake();
}

void PresenterHeadless::run(ScriptRunner* script)
{
    auto& loop = RunLoop::main();
    log(loop.clock().isManual() ? "presenter: headless, virtual time" : "presenter: headless, real time");
    loop.runDue();
    if (script) {
        while (!isTerminationRequested() && script->step()) { }
    } else {
        // Nothing to play: run until a signal asks for the end. Virtual time has nobody to
        // move it, so on the manual clock only posted work runs meanwhile.
        while (!isTerminationRequested()) {
            if (loop.clock().isManual()) {
                loop.runDue();
                loop.waitForWork(std::nullopt);
            } else {
                advanceInRealTime(Seconds(1));
            }
        }
    }
    loop.runDue();
    terminateApplication();
}

void PresenterHeadless::advance(Seconds duration)
{
    if (RunLoop::main().clock().isManual())
        advanceManually(duration);
    else
        advanceInRealTime(duration);
}

void PresenterHeadless::advanceWhile(std::function<bool()> pending, Seconds limit)
{
    if (!pending || !pending())
        return;
    if (RunLoop::main().clock().isManual())
        advanceManually(limit, pending);
    else
        advanceInRealTime(limit, pending);
    if (!isTerminationRequested() && pending())
        logf("presenter: still waiting after %.1f s; going on", limit.count());
}

// Moves virtual time in steps that stop at every scheduled entry.
void PresenterHeadless::advanceManually(Seconds duration, const std::function<bool()>& pending)
{
    auto& loop = RunLoop::main();
    const MonotonicTime end = loop.now() + std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
    while (loop.now() < end && !isTerminationRequested()) {
        if (pending && !pending())
            return;
        MonotonicTime next = end;
        if (auto due = loop.nextDueTime(); due && *due > loop.now())
            next = std::min(next, *due);
        else if (due && pending)
            next = loop.now(); // due now: fire it and look again
        loop.runUntil(next);
    }
}

void PresenterHeadless::advanceInRealTime(Seconds duration, const std::function<bool()>& pending)
{
    auto& loop = RunLoop::main();
    const MonotonicTime end = loop.now() + std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
    for (;;) {
        loop.runDue();
        if (loop.now() >= end || isTerminationRequested() || (pending && !pending()))
            return;
        MonotonicTime deadline = end;
        if (auto due = loop.nextDueTime())
            deadline = std::min(deadline, *due);
        if (deadline > loop.now())
            loop.waitForWork(deadline);
    }
}

}
