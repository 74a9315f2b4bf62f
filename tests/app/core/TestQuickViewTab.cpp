// The quick view in the launched application: thumbnails from the picture intake, the
// delete and e-mail tab opened by a drag, its buttons, and what closes it.

#include "app/core/AppTestSupport.h"

#include "capture/SnapButtonView.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Button.h"
#include "kit/ui/Window.h"
#include "platform/MailDelivery.h"
#include "processing/CameraRoll.h"
#include "processing/SaveQueue.h"
#include "quickview/DeleteCancelView.h"
#include "quickview/SendImageView.h"
#include "quickview/ThumbnailManager.h"
#include "quickview/ThumbnailView.h"

#include <fstream>
#include <sstream>

#include <chrono>
#include <cmath>
#include <thread>

using namespace kit;
using namespace lumivane;

namespace {

// Each test launches the application through launchReady, drives it on the loop's clock, and waits
// for the save queue before looking at files. The mail switches are static, so they are set and
// put back around each test.
class QuickViewTabTest : public app_test::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // With desktop mail off and an outbox folder set, a sent message becomes a file the e-mail
        // test can open. The base set-up comes first because the folder belongs to it.
        MailDelivery::setDesktopMailEnabled(false);
        MailDelivery::setOutboxFolder(folder / "outbox");
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        MailDelivery::setDesktopMailEnabled(true);
        MailDelivery::setOutboxFolder({});
    }

    void launchReady()
    {
        launch(true);
        // A fatal assertion leaves only the function it stands in, so the failure is checked here
        // after launch and again by each test after launchReady.
        ASSERT_FALSE(HasFatalFailure());
        loop->advance(Seconds(1.01));
        // The loop is not advanced during this wait, so the deadline uses the real clock. After 20
        // seconds the assertion below fails instead of the test hanging.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!delegate->getSaveQueue()->isReady() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(delegate->getSaveQueue()->isReady());
    }
    // One shot, saved.
    void shoot()
    {
        delegate->performCapture();
        // The loop moves on before the queue is waited for, so that work the capture leaves to the
        // loop has run by then. An idle queue seen too early would prove nothing about the file.
        loop->advance(Seconds(1));
        delegate->getSaveQueue()->waitUntilIdle();
    }
    std::filesystem::path file(const char* format, int number) const
    {
        char name[48];
        // The format must take exactly one int and may hold a subfolder: ".MISC/IMG_%04d.THM" with
        // 2 gives ".MISC/IMG_0002.THM". Anything past the 48-byte buffer is cut off.
        std::snprintf(name, sizeof name, format, number);
        return folder / "media" / "DCIM" / "100APPLE" / name;
    }
    ThumbnailManager& manager() const { return thumbnails(); }
    DeleteCancelView& tab() const { return deleteTab(); }
    Window& window() const { return *delegate->getWindow(); }

    void touch(TouchPhase phase, Point p) { window().sendTouch(1, phase, p, loop->now()); }
    void tap(Point p)
    {
        touch(TouchPhase::Began, p);
        touch(TouchPhase::Ended, p);
    }
    // A sideways drag of the newest thumbnail, in one-point steps.
    void dragNewest(double distance)
    {
        // The touch is sent in window coordinates, so the thumbnail's centre on the page is
        // converted first. At least one shot must have been taken, because back() needs a preview.
        Point start = cameraPage().convertPointToView(manager().previews().back()->center(), nullptr);
        touch(TouchPhase::Began, start);
        // A drag of -170 gives 170 moves of -1 point each. A fractional distance rounds the count
        // up, so no step is longer than a point, and a distance of 0 gives no moves and so no
        // division by zero.
        int steps = int(std::ceil(std::abs(distance)));
        for (int i = 1; i <= steps; ++i)
            touch(TouchPhase::Moved, { start.x + distance * i / steps, start.y });
        touch(TouchPhase::Ended, { start.x + distance, start.y });
        loop->advance(Seconds(0.31));
    }
    // The tab's place on the page once its slide has ended, and its buttons' x ranges.
    Rect shownTab() const { return tab().frame(); }
    std::pair<double, double> range(View* button) const
    {
        // Button frames are relative to the tab. With the tab at x 150, a button at 100 to 160
        // inside it gives the range 250 to 310 on the page.
        Rect r = tab().convertRectToView(button->frame(), &cameraPage());
        return { r.minX(), r.maxX() };
    }
};

TEST_F(QuickViewTabTest, EachShotGetsAThumbnailNumberedLikeItsFilesAndAFifthPushesOutTheOldest)
{
    launchReady();
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 5; ++i)
        shoot();
    std::vector<int> indexes;
    for (const auto& view : manager().previews())
        indexes.push_back(view->imageIndex());
    // Five shots leave the last four in order, oldest first, so back() is the newest thumbnail
    // throughout these tests.
    EXPECT_EQ(indexes, (std::vector<int> { 2, 3, 4, 5 }));
    EXPECT_TRUE(std::filesystem::exists(file("IMG_%04d.JPG", 5)));
    auto dump = cameraPage().dumpTree();
    int shown = 0;
    // Each match adds one to the count. Asking for imageIndex as well leaves out views of the
    // class that carry no picture number.
    for (const auto& view : dump["subviews"])
        shown += view["class"] == "ThumbnailView" && view.contains("imageIndex");
    EXPECT_EQ(shown, 4);
}

TEST_F(QuickViewTabTest, ADragOpensTheTabAtTheOppositeEdgeWithItsButtonsPlacedForTheSide)
{
    launchReady();
    ASSERT_FALSE(HasFatalFailure());
    shoot();
    struct Case {
        int previewState; // 1 left, 2 right
        double drag;
        Rect tabFrame;
        std::pair<double, double> deleteRange, emailRange;
    };
    // The drag goes away from the side the stack is on. For a stack on the right the tab starts at
    // x 0; for one on the left it starts at 320 - 170 = 150. Delete is the button nearer the
    // page's edge in both cases.
    const Case cases[] = {
        { 2, -170, { 0, 0, 170, 50 }, { 10, 70 }, { 90, 150 } },
        { 1, 170, { 150, 0, 170, 50 }, { 250, 310 }, { 170, 230 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.previewState);
        delegate->setPreviewState(c.previewState);
        // The stack must have finished moving to its new side, since the drag takes its starting
        // point from the thumbnail's centre.
        loop->advance(Seconds(0.31));
        dragNewest(c.drag);
        ASSERT_TRUE(delegate->deleteButtonShowing());
        Rect frame = shownTab();
        double y = manager().previews().back()->center().y;
        EXPECT_EQ(frame, (Rect { c.tabFrame.x(), y - 25, 170, 50 })) << "at the thumbnail's height";
        EXPECT_EQ(range(tab().deleteButton()), c.deleteRange);
        EXPECT_EQ(range(tab().emailButton()), c.emailRange);
        EXPECT_EQ(tab().alpha(), 1.0);
        EXPECT_FALSE(cancelButton().isHidden());
        auto* page = &cameraPage();
        // A higher subview index is further in front. The order from back to front is catcher,
        // tab, thumbnail, so the buttons can be reached while touches elsewhere meet the catcher.
        EXPECT_GT(*page->indexOfSubview(&tab()), *page->indexOfSubview(&cancelButton())) << "in front of the catcher";
        EXPECT_GT(*page->indexOfSubview(manager().previews().back().get()), *page->indexOfSubview(&tab()))
            << "the thumbnails back in front once the shrink has ended";
        // This point lies outside the tab, so the catcher gets the tap and closes it. The checks
        // that follow also make sure the second case starts from a hidden tab without a leftover
        // transform.
        tap({ 160, 200 });
        EXPECT_FALSE(delegate->deleteButtonShowing());
        EXPECT_EQ(tab().alpha(), 0.0);
        EXPECT_TRUE(tab().transform().isIdentity());
    }
}

TEST_F(QuickViewTabTest, EmailSaysSavingUntilTheFileIsThereAndSendsTheWholeFileAsIMG0001)
{
    launchReady();
    ASSERT_FALSE(HasFatalFailure());
    shoot();
    shoot();
    auto jpg = file("IMG_%04d.JPG", 2);
    auto away = folder / "away.jpg";
    // Moving the file away gives the state of a shot whose picture is not on disk yet. It has to
    // happen before the drag, as the button is expected to be disabled once the tab is open.
    std::filesystem::rename(jpg, away);
    dragNewest(-170);
    auto* email = tab().emailButton();
    EXPECT_FALSE(email->isEnabled());
    EXPECT_EQ(email->currentTitle(), "Saving..");
    // The tab is closed and opened again so that the second drag looks for the file afresh.
    delegate->hideDelete();
    std::filesystem::rename(away, jpg);
    dragNewest(-170);
    EXPECT_TRUE(email->isEnabled());
    EXPECT_EQ(email->currentTitle(), "Email");

    email->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_FALSE(delegate->deleteButtonShowing());
    loop->advance(Seconds(0.1));
    std::vector<std::filesystem::path> messages;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "outbox"))
        messages.push_back(entry.path());
    // This is a fatal check because messages[0] is read next; it also shows that one press sends
    // one message.
    ASSERT_EQ(messages.size(), 1u);
    std::ifstream in(messages[0]);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Subject: Photo sent from Lumivane\r\n"), std::string::npos);
    EXPECT_NE(text.str().find("filename=\"IMG_0001.jpg\""), std::string::npos) << "whatever the shot's number";
    EXPECT_EQ(LumivaneAppDelegateInternals::mailHost(*delegate)->presentedComposer(), nullptr)
        << "the composer is closed";
}

TEST_F(QuickViewTabTest, DeleteRemovesTheShotsFilesAndThumbnailAndNumbersGoOn)
{
    launchReady();
    ASSERT_FALSE(HasFatalFailure());
    shoot();
    shoot();
    // The small picture is confirmed to exist first, so that its absence later can be put down to
    // the delete.
    ASSERT_TRUE(std::filesystem::exists(file(".MISC/IMG_%04d.THM", 2)));
    dragNewest(-170);
    tab().deleteButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_FALSE(delegate->deleteButtonShowing());
    // The files are checked only once the save queue is idle, as the removal may still be under
    // way when the button's action returns.
    delegate->getSaveQueue()->waitUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(file("IMG_%04d.JPG", 2)));
    EXPECT_FALSE(std::filesystem::exists(file(".MISC/IMG_%04d.THM", 2)));
    EXPECT_TRUE(std::filesystem::exists(file("IMG_%04d.JPG", 1)));
    ASSERT_EQ(manager().previews().size(), 1u);
    EXPECT_EQ(manager().previews().back()->imageIndex(), 1);
    EXPECT_TRUE(manager().previews().back()->isActive());

    shoot();
    EXPECT_TRUE(std::filesystem::exists(file("IMG_%04d.JPG", 3))) << "a deleted number is not reused";
    EXPECT_FALSE(std::filesystem::exists(file("IMG_%04d.JPG", 2)));
}

TEST_F(QuickViewTabTest, TheCatcherTakesATapMeantForTheShutterAndAVolumePressClosesTheTabAndShoots)
{
    launchReady();
    ASSERT_FALSE(HasFatalFailure());
    shoot();
    dragNewest(-170);
    ASSERT_TRUE(delegate->deleteButtonShowing());
    tap({ 160, 170 }); // on the shutter surface
    // A shot would have had time to be taken and saved by the end of this wait, so the missing
    // second file shows that none was started.
    loop->advance(Seconds(1));
    delegate->getSaveQueue()->waitUntilIdle();
    EXPECT_FALSE(delegate->deleteButtonShowing());
    EXPECT_FALSE(std::filesystem::exists(file("IMG_%04d.JPG", 2))) << "the tap reached nothing beneath";

    dragNewest(-170);
    ASSERT_TRUE(delegate->deleteButtonShowing());
    delegate->hardwareSnap(Notification {});
    EXPECT_FALSE(delegate->deleteButtonShowing());
    loop->advance(Seconds(1));
    delegate->getSaveQueue()->waitUntilIdle();
    // The picture is number 2, which also shows that the swallowed tap used up no number.
    EXPECT_TRUE(std::filesystem::exists(file("IMG_%04d.JPG", 2)));
}

TEST_F(QuickViewTabTest, TheQuickViewOptionMovesAndHidesTheStackAndClosesTheTab)
{
    launchReady();
    ASSERT_FALSE(HasFatalFailure());
    shoot();
    dragNewest(-170);
    ASSERT_TRUE(delegate->deleteButtonShowing());
    // The stack was on the right, as the leftward drag shows, so this moves it to the left while
    // the tab is still open.
    delegate->setPreviewState(1);
    EXPECT_FALSE(delegate->deleteButtonShowing());
    EXPECT_EQ(tab().dockSide(), 0);
    loop->advance(Seconds(0.31));
    EXPECT_EQ(manager().previews().back()->center(), (Point { 31.6, 360 }));
    delegate->setPreviewState(0);
    loop->advance(Seconds(0.31));
    EXPECT_EQ(manager().previews().back()->alpha(), 0.0);
    // Turning the quick view off fades the thumbnail out and also returns it to the right-hand
    // place, 320 - 31.6 = 288.4, instead of leaving it at 31.6 on the left.
    EXPECT_EQ(manager().previews().back()->center(), (Point { 320 - 31.6, 360 }));
    EXPECT_FALSE(manager().enabled());
}

}
