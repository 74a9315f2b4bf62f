#pragma once

#include "kit/foundation/Result.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

// A message for the user to finish in a mail program: what the composer is given.
struct MailDraft {
    struct Attachment {
        std::vector<uint8_t> data;
        std::string mimeType;
        std::string fileName;
    };
    std::string subject;
    std::vector<std::string> recipients;
    std::string body;
    std::vector<Attachment> attachments;
};

// The ways a draft reaches the user's mail program, tried in this order by the composer.
// Each is in the file named for what it speaks.

// MailComposerPortal.cpp: the desktop's e-mail portal (org.freedesktop.portal.Email,
// ComposeEmail) on the session bus, the attachments passed as read-only file descriptors of
// copies written by writeAttachmentCopies (the portal hands the mail program their paths,
// so they must be files that stay). An error when there is no session bus, no portal or the
// portal refuses; `timeoutMs` bounds the call.
kit::Result<void> composeWithEmailPortal(
    const MailDraft&, const std::filesystem::path& scratchFolder, int timeoutMs = 5000);
// The same without blocking: the call goes out at once; pollEmailPortalCall dispatches what
// has arrived (waiting for the answer when `wait` is set) and gives the result once it is
// in. Destroying the call cancels it.
struct EmailPortalCall;
std::shared_ptr<EmailPortalCall> beginEmailPortalCall(
    const MailDraft&, const std::filesystem::path& scratchFolder, int timeoutMs = 5000);
std::optional<kit::Result<void>> pollEmailPortalCall(EmailPortalCall&, bool wait = false);

// MailComposerXdgEmail.cpp: the attachments written under their own names into a fresh
// folder ("mail-XXXXXX", mode 0700) inside `scratchFolder`, for a mail program that reads
// them later. `scratchFolder` is made if missing and must be a folder of this user's that
// no one else can write to; copies older than a day left there by earlier mails are
// removed first. The copies' paths, in the draft's order.
kit::Result<std::vector<std::filesystem::path>> writeAttachmentCopies(
    const MailDraft&, const std::filesystem::path& scratchFolder);
// Starts xdg-email (looked up on PATH, run without a shell, its arguments as a vector) with
// copies of the attachments from writeAttachmentCopies. The child's pid; an error when it
// cannot be started.
kit::Result<pid_t> startXdgEmail(const MailDraft&, const std::filesystem::path& scratchFolder);
// Whether an executable of that name is on PATH.
bool isOnPath(const std::string& program);

// MailComposerOutbox.cpp: the draft as an Internet message (RFC 5322 with MIME: a text
// part for the body and a base64 part per attachment), and written to a new .eml file in
// the outbox folder (created if missing; written whole, then renamed into place).
std::string mimeMessage(const MailDraft&, const std::string& date, const std::string& boundary);
kit::Result<std::filesystem::path> writeToOutbox(const MailDraft&, const std::filesystem::path& outbox);
// $XDG_STATE_HOME/lumivane/outbox, else ~/.local/state/lumivane/outbox.
std::filesystem::path defaultOutboxFolder();

}
