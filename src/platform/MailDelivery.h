#pragma once

#include "platform/MailDraft.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kit {
class Timer;
}

namespace lumivane {

// Hands a draft to the user's mail program: the desktop's e-mail portal, else xdg-email,
// else (or when both fail, and always when the program runs without a desktop) an .eml
// file in the outbox folder, its path logged. Nothing blocks: the portal's answer and
// xdg-email's exit are awaited on the main run loop, where the outcome is told.
// Main thread only.
class MailDelivery final : public std::enable_shared_from_this<MailDelivery> {
public:
    enum class Route { Portal, XdgEmail, Outbox };
    struct Outcome {
        Route route { Route::Outbox };
        bool ok { false };
        std::string error;
        std::filesystem::path outboxFile;
    };

    // Process configuration: whether the desktop's mail routes may be used (not when the
    // program runs headless). On by default.
    static void setDesktopMailEnabled(bool);
    static bool desktopMailEnabled();
    // Where .eml files go; empty for defaultOutboxFolder().
    static void setOutboxFolder(std::filesystem::path);
    static std::filesystem::path outboxFolder();

    // Starts handing the draft on; `done` runs once, on the main run loop, unless the
    // delivery is destroyed first.
    static std::shared_ptr<MailDelivery> start(MailDraft, std::function<void(const Outcome&)> done);
    ~MailDelivery();

private:
    MailDelivery(MailDraft, std::function<void(const Outcome&)>);
    void run();
    void afterPortal(const kit::Result<void>&);
    void watchXdgEmail(pid_t);
    void finishWithOutbox(std::string whyNotDesktop);
    void finish(Outcome);

    MailDraft draft;
    std::function<void(const Outcome&)> done;
    std::shared_ptr<EmailPortalCall> portalCall;
    std::shared_ptr<kit::Timer> portalWatch;
    std::shared_ptr<kit::Timer> childWatch;
    pid_t child { -1 };
};

}
