#pragma once

#include "kit/foundation/Object.h"
#include "kit/ui/ActionSheet.h"
#include "platform/MailComposeController.h"
#include "platform/MailComposeViewController.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kit {
class View;
}

namespace lumivane {

// The mail composer's host: sends one shot's JPEG bytes by e-mail with the subject
// "Photo sent from Lumivane", no recipients and no body, attached as "IMG_0001.jpg"
// (image/jpeg) whatever the shot's number, and closes the composer whatever its result.
// On the older platform it drives that platform's composer view on the camera page
// instead ("IMG_0001.JPG"), and shows an "Error" alert when sending failed. Made once at
// launch with the camera page, which it retains. Main thread only.
class SendImageView final : public kit::Object,
                            public MailComposeViewControllerDelegate,
                            public MailComposeControllerDelegate,
                            public kit::ActionSheetDelegate {
public:
    static constexpr const char* subject = "Photo sent from Lumivane";
    static constexpr const char* attachmentName = "IMG_0001.jpg";
    static constexpr const char* olderAttachmentName = "IMG_0001.JPG";
    static constexpr const char* attachmentType = "image/jpeg";
    static constexpr kit::Seconds fadeDuration { 0.3 };

    static std::shared_ptr<SendImageView> create(std::shared_ptr<kit::View> superview);
    explicit SendImageView(std::shared_ptr<kit::View> superview);
    ~SendImageView() override;

    std::string_view className() const override { return "SendImageView"; }
    // Answers "removeMailControllerView", the end notice of the older composer's fade.
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }

    // Opens the composer with the file's bytes attached.
    void mail(std::vector<uint8_t> data);

    void mailComposeControllerDidFinishWithResult(
        MailComposeViewController&, MailComposeResult, const std::string& error) override;
    void viewDidUnload() { }

    // The older platform's composer.
    void mailComposeControllerCompositionFinished(MailComposeController&) override;
    void mailComposeControllerDidAttemptToSend(MailComposeController&, kit::Object* mailDelivery) override;
    void removeMailControllerView();
    void actionSheetClickedButtonAtIndex(kit::ActionSheet&, int buttonIndex) override;

    // The composer on screen now, if any (for tests and the dump).
    MailComposeViewController* presentedComposer() const { return composer.get(); }
    MailComposeController* getMailController() const { return mailController.get(); }
    kit::ActionSheet* getMailAlertSheet() const { return mailAlertSheet.get(); }

private:
    std::shared_ptr<kit::View> superview;
    std::shared_ptr<MailComposeViewController> composer;
    std::shared_ptr<MailComposeController> mailController;
    std::shared_ptr<kit::ActionSheet> mailAlertSheet;
};

}
