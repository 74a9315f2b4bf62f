#include "platform/MailComposeController.h"

#include "kit/foundation/RunLoop.h"

namespace lumivane {

std::shared_ptr<MailComposeController> MailComposeController::create(kit::Size contentSize)
{
    return std::make_shared<MailComposeController>(contentSize);
}

MailComposeController::MailComposeController(kit::Size contentSize)
    : kit::View({ 0, 0, contentSize.width, contentSize.height })
{
}

// The pending end of the composition keeps the (shared-owned) view alive until it is told.
MailComposeController::~MailComposeController() = default;

void MailComposeController::initializeUI()
{
    setBackgroundColor({ 0.15, 0.15, 0.15, 0.85 });
    setOpaque(false);
}

void MailComposeController::addInlineAttachmentWithData(
    std::vector<uint8_t> data, std::string preferredFilename, std::string mimeType)
{
    draft.attachments.push_back({ std::move(data), std::move(mimeType), std::move(preferredFilename) });
}

void MailComposeController::didMoveToSuperview()
{
    if (!superview() || finishedComposition)
        return;
    finishedComposition = true;
    kit::RunLoop::main().perform(*this, "compositionFinished", kit::Seconds(0), [this] {
        if (delegate)
            delegate->mailComposeControllerCompositionFinished(*this);
    });
}

void MailComposeController::deliverMessage()
{
    if (delivery)
        return;
    if (delegate)
        delegate->mailComposeControllerWillAttemptToSend(*this);
    std::weak_ptr<kit::Object> weak = weak_from_this();
    delivery = MailDelivery::start(draft, [this, weak](const MailDelivery::Outcome& outcome) {
        auto keep = weak.lock();
        if (!keep)
            return;
        error_ = outcome.ok ? std::string() : outcome.error;
        if (delegate)
            delegate->mailComposeControllerDidAttemptToSend(*this, nullptr);
    });
}

}
