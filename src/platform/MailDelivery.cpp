/*
 * Takes a draft through the mail routes until one accepts it, then reports a single outcome. run()
 * tries the portal, afterPortal() goes on to xdg-email when the portal fails, watchXdgEmail()
 * waits for that child, and finishWithOutbox() is the last resort; each path ends in finish().
 * Waiting is done by timers that hold only weak references, so the owner of the delivery decides
 * how long it lives. Destroying it stops the timers and silences the callback.
 */
#include "platform/MailDelivery.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace lumivane {

namespace {

std::atomic<bool> desktopMail { true };
std::mutex outboxMutex;
std::filesystem::path outboxOverride; // guarded by outboxMutex

constexpr kit::Seconds childPollInterval { 0.25 };
// With the portal call's default timeout of 5000 ms this comes to about 250 polls at most.
constexpr kit::Seconds portalPollInterval { 0.02 };

bool hasDesktop()
{
    auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

// A scratch folder of this user's for attachment copies handed to another program.
std::filesystem::path scratchFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative path is ignored, since it would depend on the working directory. The fallback has
    // the user id in its name to keep users apart in the shared temporary folder.
    if (runtime && *runtime == '/')
        return std::filesystem::path(runtime) / "lumivane";
    return std::filesystem::temp_directory_path() / ("lumivane-" + std::to_string(::getuid()));
}

}

void MailDelivery::setDesktopMailEnabled(bool enabled)
{
    desktopMail = enabled;
}

bool MailDelivery::desktopMailEnabled()
{
    return desktopMail;
}

void MailDelivery::setOutboxFolder(std::filesystem::path folder)
{
    std::lock_guard lock(outboxMutex);
    outboxOverride = std::move(folder);
}

std::filesystem::path MailDelivery::outboxFolder()
{
    // The lock covers the copy into the return value, so a concurrent setOutboxFolder() cannot
    // change the path halfway.
    std::lock_guard lock(outboxMutex);
    return outboxOverride.empty() ? defaultOutboxFolder() : outboxOverride;
}

std::shared_ptr<MailDelivery> MailDelivery::start(MailDraft draft, std::function<void(const Outcome&)> done)
{
    // The constructor is private, which rules out make_shared. run() is a separate step because
    // weak_from_this() gives nothing until a shared_ptr owns the object.
    std::shared_ptr<MailDelivery> delivery(new MailDelivery(std::move(draft), std::move(done)));
    delivery->run();
    return delivery;
}

MailDelivery::MailDelivery(MailDraft draft, std::function<void(const Outcome&)> done)
    : draft(std::move(draft))
    , done(std::move(done))
{
}

MailDelivery::~MailDelivery()
{
    if (childWatch)
        childWatch->invalidate();
    if (portalWatch)
        portalWatch->invalidate();
    // The mail program goes on by itself; only its exit status is no longer awaited.
    if (child > 0 && ::waitpid(child, nullptr, WNOHANG) == 0)
        kit::logf("mail: no longer waiting for xdg-email (pid %d)", int(child));
}

void MailDelivery::run()
{
    if (!desktopMail) {
        finishWithOutbox("no desktop (headless)");
        return;
    }
    portalCall = beginEmailPortalCall(draft, scratchFolder());
    // Early failures, such as having no session bus, are already in the call and are handled here
    // without a timer.
    if (auto answer = pollEmailPortalCall(*portalCall)) {
        afterPortal(*answer);
        return;
    }
    // The portal answers on its own time; the program goes on meanwhile.
    std::weak_ptr<MailDelivery> weak = weak_from_this();
    portalWatch = kit::RunLoop::main().scheduleTimer(portalPollInterval, true, [weak](kit::Timer& timer) {
        auto self = weak.lock();
        if (!self) {
            timer.invalidate();
            return;
        }
        if (auto answer = pollEmailPortalCall(*self->portalCall)) {
            timer.invalidate();
            self->afterPortal(*answer);
        }
    });
}

void MailDelivery::afterPortal(const kit::Result<void>& portal)
{
    // The portal argument refers to the caller's copy of the result, so it outlives the call
    // released here.
    portalCall.reset();
    if (portal.ok()) {
        kit::log("mail: handed to the desktop's e-mail portal");
        finish({ Route::Portal, true, {}, {} });
        return;
    }
    kit::log("mail: " + portal.error());
    // xdg-email is tried only with a display and the program on PATH, as it has to open a mail
    // program for the user.
    if (!hasDesktop() || !isOnPath("xdg-email")) {
        finishWithOutbox(hasDesktop() ? "no xdg-email" : "no desktop");
        return;
    }
    auto started = startXdgEmail(draft, scratchFolder());
    if (!started.ok()) {
        finishWithOutbox(started.error());
        return;
    }
    watchXdgEmail(*started);
}

void MailDelivery::watchXdgEmail(pid_t pid)
{
    child = pid;
    std::weak_ptr<MailDelivery> weak = weak_from_this();
    childWatch = kit::RunLoop::main().scheduleTimer(childPollInterval, true, [weak](kit::Timer& timer) {
        auto self = weak.lock();
        if (!self) {
            timer.invalidate();
            return;
        }
        int status = 0;
        pid_t reaped = ::waitpid(self->child, &status, WNOHANG);
        // Zero means the child is still running, so the timer stays and looks again.
        if (reaped == 0)
            return;
        timer.invalidate();
        // Cleared before finishing so that the destructor leaves the reaped pid alone.
        self->child = -1;
        if (reaped > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            kit::log("mail: handed to the mail program through xdg-email");
            self->finish({ Route::XdgEmail, true, {}, {} });
            return;
        }
        // A child ended by a signal, or a failed waitpid(), has no exit code and is logged as -1.
        self->finishWithOutbox(
            "xdg-email failed (exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    });
}

// The reason goes only to the log. The outcome's error is set only when the outbox write fails
// too, and the composer reports that as Failed rather than Saved.
void MailDelivery::finishWithOutbox(std::string whyNotDesktop)
{
    auto written = writeToOutbox(draft, outboxFolder());
    if (!written.ok()) {
        kit::log("mail: not sent (" + whyNotDesktop + "), and " + written.error());
        finish({ Route::Outbox, false, written.error(), {} });
        return;
    }
    kit::log("mail: " + whyNotDesktop + "; the message is in " + written->string());
    finish({ Route::Outbox, true, {}, *written });
}

void MailDelivery::finish(Outcome outcome)
{
    // Taking done out makes a second finish() do nothing and releases whatever the callback
    // captured once it has run.
    auto callback = std::exchange(done, nullptr);
    if (!callback)
        return;
    // Told from the run loop, never from inside start().
    kit::RunLoop::main().post([weak = weak_from_this(), callback = std::move(callback), outcome = std::move(outcome)] {
        if (weak.lock())
            callback(outcome);
    });
}

}
