/*
 * Collects a mail draft and hands a copy of it to MailDelivery, then turns the delivery's outcome
 * into a result for the delegate. A second present() before dismiss() does nothing, and a
 * dismiss() before the outcome is told drops the delivery, so the delegate hears nothing.
 */
#include "platform/MailComposeViewController.h"

namespace lumivane {

std::shared_ptr<MailComposeViewController> MailComposeViewController::create()
{
    return std::make_shared<MailComposeViewController>();
}

void MailComposeViewController::addAttachmentData(std::vector<uint8_t> data, std::string mimeType, std::string fileName)
{
    draft.attachments.push_back({ std::move(data), std::move(mimeType), std::move(fileName) });
}

void MailComposeViewController::present()
{
    if (presented)
        return;
    presented = true;
    // The composer stays alive until it has told its delegate.
    auto self = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    delivery = MailDelivery::start(draft, [self](const MailDelivery::Outcome& outcome) {
        self->outcome_ = outcome;
        // ok is tested first because a failed outbox write also carries Route::Outbox and would
        // otherwise count as Saved.
        auto result = !outcome.ok                          ? MailComposeResult::Failed
            : outcome.route == MailDelivery::Route::Outbox ? MailComposeResult::Saved
                                                           : MailComposeResult::Sent;
        if (self->delegate)
            self->delegate->mailComposeControllerDidFinishWithResult(*self, result, outcome.error);
    });
}

void MailComposeViewController::dismiss()
{
    presented = false;
    // Breaks the cycle between the composer and its delivery's callback.
    delivery.reset();
}

}
