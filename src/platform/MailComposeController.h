#pragma once

#include "kit/ui/View.h"
#include "platform/MailDelivery.h"

#include <memory>
#include <string>
#include <vector>

namespace lumivane {

class MailComposeController;

class MailComposeControllerDelegate {
public:
    virtual ~MailComposeControllerDelegate() = default;
    virtual void mailComposeControllerCompositionFinished(MailComposeController&) = 0;
    virtual void mailComposeControllerWillAttemptToSend(MailComposeController&) { }
    virtual void mailComposeControllerDidAttemptToSend(MailComposeController&, kit::Object* mailDelivery) = 0;
    virtual void mailComposeControllerDidAttemptToSaveDraft(
        MailComposeController&, kit::Object* /*account*/, int /*result*/)
    {
    }
};

// The older platform's composer: a view of its own that its host adds to the page. On
// Linux the user writes the message in the desktop's mail program, so the composition is
// finished as soon as the view is on screen; deliverMessage hands the message on
// (MailDelivery) and `error` says what went wrong, if anything. Main thread only.
class MailComposeController final : public kit::View {
public:
    static std::shared_ptr<MailComposeController> create(kit::Size contentSize);
    explicit MailComposeController(kit::Size contentSize);
    ~MailComposeController() override;

    std::string_view className() const override { return "MailComposeController"; }

    // Not retained.
    void setDelegate(MailComposeControllerDelegate* delegate) { this->delegate = delegate; }
    void initializeUI();
    void addInlineAttachmentWithData(std::vector<uint8_t> data, std::string preferredFilename, std::string mimeType);
    void setSubject(std::string subject) { draft.subject = std::move(subject); }
    const MailDraft& message() const { return draft; }

    void deliverMessage();
    // Empty while nothing failed.
    const std::string& error() const { return error_; }

    void didMoveToSuperview() override;

private:
    MailComposeControllerDelegate* delegate { nullptr };
    MailDraft draft;
    std::string error_;
    bool finishedComposition { false };
    std::shared_ptr<MailDelivery> delivery;
};

}
