#pragma once

#include "kit/foundation/Object.h"
#include "platform/MailDelivery.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

class MailComposeViewController;

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinishWithResult(
        MailComposeViewController&, MailComposeResult, const std::string& error)
        = 0;
};

// The platform's mail composer: a message with subject, recipients, body and attachments
// that the user finishes in the desktop's mail program (MailDelivery picks the way).
// Presenting hands the message on; the delegate hears the result on the main run loop:
// Sent once a mail program has it, Saved when it went to the outbox as a file, Failed
// when neither worked. Main thread only.
class MailComposeViewController final : public kit::Object {
public:
    static std::shared_ptr<MailComposeViewController> create();

    std::string_view className() const override { return "MFMailComposeViewController"; }

    // Not retained.
    void setMailComposeDelegate(MailComposeViewControllerDelegate* delegate) { this->delegate = delegate; }
    void setSubject(std::string subject) { draft.subject = std::move(subject); }
    void setToRecipients(std::vector<std::string> recipients) { draft.recipients = std::move(recipients); }
    void setMessageBody(std::string body) { draft.body = std::move(body); }
    void addAttachmentData(std::vector<uint8_t> data, std::string mimeType, std::string fileName);
    const MailDraft& message() const { return draft; }

    void present();
    void dismiss();
    bool isPresented() const { return presented; }
    // How the message went, once the delegate has been told.
    const std::optional<MailDelivery::Outcome>& outcome() const { return outcome_; }

private:
    MailComposeViewControllerDelegate* delegate { nullptr };
    MailDraft draft;
    bool presented { false };
    std::shared_ptr<MailDelivery> delivery;
    std::optional<MailDelivery::Outcome> outcome_;
};

}
