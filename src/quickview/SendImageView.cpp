/*
 * Sends a shot by e-mail through one of two composers, chosen by isOlderPlatform at each call of
 * mail. The newer composer is presented and reports back once, when it is dismissed and released.
 * The older one is a subview that delivers, fades out and is removed at the animation's end, while
 * its object stays referenced so that a later delivery error can still raise an alert.
 */
#include "quickview/SendImageView.h"

#include "kit/foundation/Log.h"
#include "kit/ui/View.h"
#include "platform/PlatformGeneration.h"

namespace lumivane {

std::shared_ptr<SendImageView> SendImageView::create(std::shared_ptr<kit::View> superview)
{
    return std::make_shared<SendImageView>(std::move(superview));
}

SendImageView::SendImageView(std::shared_ptr<kit::View> superview)
    : superview(std::move(superview))
{
}

SendImageView::~SendImageView()
{
    // The composers and the alert are shared objects that may outlive this one, so each must
    // forget its delegate pointer before it dangles.
    if (composer)
        composer->setMailComposeDelegate(nullptr);
    if (mailController)
        mailController->setDelegate(nullptr);
    if (mailAlertSheet)
        mailAlertSheet->setDelegate(nullptr);
}

const kit::ObjectClass& SendImageView::staticObjectClass()
{
    // The name must match the did-stop selector given to the fade, or the faded composer would
    // stay in the view tree.
    static const kit::ObjectClass table = kit::ObjectClass::define<SendImageView>("SendImageView")
                                              .selector(
                                                  "removeMailControllerView", &SendImageView::removeMailControllerView);
    return table;
}

void SendImageView::mail(std::vector<uint8_t> data)
{
    if (isOlderPlatform()) {
        // A composer left from an earlier call leaves the page before its pointer is replaced, so
        // two never lie on top of each other.
        if (mailController)
            removeMailControllerView();
        mailController = MailComposeController::create({ 320, 460 });
        mailController->setDelegate(this);
        mailController->initializeUI();
        if (!data.empty())
            mailController->addInlineAttachmentWithData(std::move(data), olderAttachmentName, attachmentType);
        mailController->setSubject(subject);
        if (superview)
            superview->addSubview(mailController);
        // Returning here also keeps the code below from using data after it has been moved.
        return;
    }
    auto controller = MailComposeViewController::create();
    controller->setMailComposeDelegate(this);
    controller->setSubject(subject);
    controller->addAttachmentData(std::move(data), attachmentType, attachmentName);
    // Stored before presenting, so that the finish callback can recognise this controller.
    composer = controller;
    controller->present();
}

void SendImageView::mailComposeControllerDidFinishWithResult(
    MailComposeViewController& controller, MailComposeResult, const std::string&)
{
    // Closed whatever the result.
    controller.dismiss();
    // Only the current composer is released; a late notice from an earlier one leaves the newer in
    // place. The reset comes last because it may destroy the controller.
    if (composer.get() == &controller)
        composer.reset();
}

void SendImageView::mailComposeControllerCompositionFinished(MailComposeController& controller)
{
    // Delivery is started before the fade, whose end only takes the view off the page.
    controller.deliverMessage();
    kit::View::beginAnimations("fadeMailController");
    kit::View::setAnimationDuration(fadeDuration);
    kit::View::setAnimationDelegate(this);
    kit::View::setAnimationDidStopSelector("removeMailControllerView");
    controller.setAlpha(0);
    kit::View::commitAnimations();
}

void SendImageView::mailComposeControllerDidAttemptToSend(MailComposeController& controller, kit::Object*)
{
    // An empty error text counts as success and shows nothing.
    if (controller.error().empty())
        return;
    mailAlertSheet = kit::ActionSheet::createAlert("Error", { "OK" }, 0, this, nullptr);
    mailAlertSheet->setBodyText(controller.error());
    mailAlertSheet->popupAlertAnimated(true, superview.get());
}

void SendImageView::removeMailControllerView()
{
    // Both mail and the fade's end call this, so it allows for there being no composer.
    if (!mailController)
        return;
    mailController->removeFromSuperview();
    // Kept while its delivery still has to report.
}

void SendImageView::actionSheetClickedButtonAtIndex(kit::ActionSheet& sheet, int buttonIndex)
{
    // Any button closes the alert; the index is only passed on.
    sheet.dismissWithClickedButtonIndex(buttonIndex, true);
}

}
