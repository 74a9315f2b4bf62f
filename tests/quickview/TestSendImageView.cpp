// The mail composer's host on both builds, with the desktop's mail routes off so that the
// message goes to an outbox folder of the test's.

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/Window.h"
#include "platform/MailComposeController.h"
#include "platform/MailDelivery.h"
#include "platform/PlatformGeneration.h"
#include "quickview/SendImageView.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

using namespace lumivane;
using kit::Seconds;

namespace {

// Both tests run on a manual clock, so mail is delivered and the fade runs when a test advances
// the loop. The mail settings and the build generation are static, so what a test sets must be put
// back in TearDown().
class SendImageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = kit::RunLoop::makeMain(std::make_shared<kit::ManualClock>());
        window = kit::Window::create({ 0, 0, 320, 480 });
        page = kit::View::create({ 0, 0, 320, 427 });
        window->addSubview(page);
        // The outbox is a path inside the temporary folder and is not created here; messages()
        // counts 0 until something creates it.
        outbox = folder / "outbox";
        MailDelivery::setDesktopMailEnabled(false);
        MailDelivery::setOutboxFolder(outbox);
        sender = SendImageView::create(page);
    }
    void TearDown() override
    {
        // Five seconds let a pending delivery or fade end while the outbox settings are still the
        // test's own.
        loop->advance(Seconds(5));
        setPlatformGeneration(PlatformGeneration::Reference);
        MailDelivery::setDesktopMailEnabled(true);
        MailDelivery::setOutboxFolder({});
    }
    size_t messages() const
    {
        // One message has to be one directory entry for this count to hold. If the folder cannot
        // be opened, the iterator equals the end and the count is 0.
        std::error_code error;
        return std::filesystem::exists(outbox)
            ? size_t(std::distance(std::filesystem::directory_iterator(outbox, error), {}))
            : 0;
    }

    std::shared_ptr<kit::RunLoop> loop;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::View> page;
    // Declared before the sender, so it is destroyed after it.
    TempDirectory folder;
    std::filesystem::path outbox;
    std::shared_ptr<SendImageView> sender;
    const std::vector<uint8_t> jpeg { 0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0xff, 0xd9 };
};

TEST_F(SendImageViewTest, TheComposerGetsTheSubjectAndIMG0001AndIsClosedWhateverTheResult)
{
    sender->mail(jpeg);
    auto* composer = sender->presentedComposer();
    ASSERT_NE(composer, nullptr);
    const auto& message = composer->message();
    EXPECT_EQ(message.subject, "Photo sent from Lumivane");
    EXPECT_TRUE(message.recipients.empty());
    EXPECT_TRUE(message.body.empty());
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].fileName, "IMG_0001.jpg");
    EXPECT_EQ(message.attachments[0].mimeType, "image/jpeg");
    EXPECT_EQ(message.attachments[0].data, jpeg);
    // The message is read before this step, because the composer is gone once the loop has run.
    loop->advance(Seconds(0.01));
    EXPECT_EQ(sender->presentedComposer(), nullptr);
    EXPECT_EQ(messages(), 1u);

    // A message that cannot be written anywhere fails, and the composer closes all the same.
    MailDelivery::setOutboxFolder("/dev/null/outbox");
    // /dev/null is a device and not a folder, so no outbox can be made beneath it and delivery has
    // to fail.
    sender->mail(jpeg);
    loop->advance(Seconds(0.01));
    EXPECT_EQ(sender->presentedComposer(), nullptr);
}

TEST_F(SendImageViewTest, TheOlderBuildShowsItsComposerViewFadesItAndAlertsAnError)
{
    // The generation is set before mail(), which then shows its composer as a view on the page.
    setPlatformGeneration(PlatformGeneration::Older);
    sender->mail(jpeg);
    auto* controller = sender->getMailController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->superview(), page.get());
    EXPECT_EQ(controller->frame(), (kit::Rect { 0, 0, 320, 460 }));
    ASSERT_EQ(controller->message().attachments.size(), 1u);
    EXPECT_EQ(controller->message().attachments[0].fileName, "IMG_0001.JPG");
    EXPECT_EQ(controller->message().attachments[0].mimeType, "image/jpeg");
    EXPECT_EQ(controller->message().subject, "Photo sent from Lumivane");
    // alpha() gives the value the fade ends at, so it is 0 here although the view stays on the
    // page until the fade is over.
    loop->advance(Seconds(0.01));
    EXPECT_EQ(controller->alpha(), 0) << "fading out";
    loop->advance(Seconds(0.3));
    EXPECT_EQ(controller->superview(), nullptr) << "removed at the end of the fade";
    EXPECT_EQ(messages(), 1u);
    EXPECT_EQ(sender->getMailAlertSheet(), nullptr) << "no error, no alert";

    MailDelivery::setOutboxFolder("/dev/null/outbox");
    // One call covers two cases: empty data, which adds no attachment, and a failed delivery,
    // which raises the alert after the composer closes.
    sender->mail({});
    EXPECT_TRUE(sender->getMailController()->message().attachments.empty()) << "empty data is not attached";
    loop->advance(Seconds(0.5));
    auto* alert = sender->getMailAlertSheet();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_FALSE(alert->bodyText().empty());
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    EXPECT_EQ(alert->superview() != nullptr, true);
}

}
