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

void PresenterHeadless::renderIfNeeded()
{
    if (!compositor_.needsFrame(*window_))
        return;
    compositor_.render(*window_, renderScale());
    ++frameCount_;
}

void PresenterHeadless::run(ScriptRunner* script)
{
    auto& loop = RunLoop::main();
    log(loop.clock().isManual() ? "presenter: headless, virtual time" : "presenter: headless, real time");
    loop.runDue();
    renderIfNeeded();
    if (script) {
        while (!isTerminationRequested() && script->step())
            renderIfNeeded();
    } else {
        // Nothing to play: run until a signal asks for the end. Virtual time has nobody to
        // move it, so on the manual clock only posted work runs meanwhile.
        while (!isTerminationRequested()) {
            if (loop.clock().isManual()) {
                loop.runDue();
                renderIfNeeded();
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

// Moves virtual time in steps that stop at every scheduled entry and, while the window
// changes, at every frame, rendering each frame a display would have shown.
void PresenterHeadless::advanceManually(Seconds duration)
{
    auto& loop = RunLoop::main();
    const MonotonicTime end = loop.now() + std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
    const auto frame = std::chrono::duration_cast<std::chrono::nanoseconds>(frameInterval);
    renderIfNeeded();
    while (loop.now() < end && !isTerminationRequested()) {
        MonotonicTime next = end;
        if (compositor_.needsFrame(*window_))
            next = std::min(next, loop.now() + frame);
        if (auto due = loop.nextDueTime(); due && *due > loop.now())
            next = std::min(next, *due);
        loop.runUntil(next);
        renderIfNeeded();
    }
}

void PresenterHeadless::advanceInRealTime(Seconds duration)
{
    auto& loop = RunLoop::main();
    const MonotonicTime end = loop.now() + std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
    const auto frame = std::chrono::duration_cast<std::chrono::nanoseconds>(frameInterval);
    for (;;) {
        loop.runDue();
        renderIfNeeded();
        if (loop.now() >= end || isTerminationRequested())
            return;
        MonotonicTime deadline = end;
        if (compositor_.needsFrame(*window_))
            deadline = std::min(deadline, loop.now() + frame);
        if (auto due = loop.nextDueTime())
            deadline = std::min(deadline, *due);
        if (deadline > loop.now())
            loop.waitForWork(deadline);
    }
}

}
