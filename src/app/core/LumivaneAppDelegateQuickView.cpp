// The application delegate's part of the quick view: it makes the thumbnail manager, the
// delete and e-mail tab and the mail composer's host at launch, and it is the thumbnails'
// delegate that shows, hides and places the tab and carries out its two buttons.

#include "app/core/LumivaneAppDelegate.h"

#include "optionsbar/MenuScrollView.h"

#include "kit/foundation/Log.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageCache.h"
#include "processing/CameraRoll.h"
#include "processing/SaveQueue.h"
#include "quickview/DeleteCancelView.h"
#include "quickview/SendImageView.h"
#include "quickview/ThumbnailManager.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <vector>

using namespace kit;

namespace lumivane {

namespace {

constexpr Seconds tabSlideDuration { 0.3 };

std::shared_ptr<Button> tabButton(Rect frame, int tag, const char* normalImage, const char* highlightedImage)
{
    auto button = Button::create(frame);
    button->setBackgroundImage(imageNamed(normalImage), ControlState::Normal);
    button->setBackgroundImage(imageNamed(highlightedImage), ControlState::Highlighted);
    button->setFont(Font::systemFont(12));
    button->setTag(tag);
    return button;
}

// A whole, written image file: the processing thread writes it in one atomic step, so it is
// either absent or complete.
bool isWrittenFile(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::vector<uint8_t> data;
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
        data.insert(data.end(), buffer, buffer + file.gcount());
    if (file.bad() || !file.eof())
        return std::nullopt;
    return data;
}

}

void LumivaneAppDelegate::createThumbnailManager()
{
    previewManager = ThumbnailManager::create(mainView, options.dockSide());
    previewManager->setEnabled(options.previewShow() != 0);
    previewManager->setDelegate(this);
    // The stack moves off while the options bar shows.
    thumbnailsForOptionsBar = PreviewManagerForwarder([this](bool hidden) {
        if (previewManager)
            previewManager->setHidden(hidden);
    });
    if (buttonBar)
        buttonBar->setPreviewManager(&thumbnailsForOptionsBar);
}

void LumivaneAppDelegate::createSendImage()
{
    sendImage = SendImageView::create(mainView);
}

std::shared_ptr<DeleteCancelView> LumivaneAppDelegate::createDeleteButton()
{
    double pageWidth = mainView ? mainView->frame().width() : 320;
    auto tab = DeleteCancelView::create({ options.dockSide() == 1 ? -DeleteCancelView::width : pageWidth, 0,
        DeleteCancelView::width, DeleteCancelView::height });

    auto remove = tabButton({ 10, 3, 60, 44 }, DeleteCancelView::deleteTag, "db_delete.png", "db_delete_p.png");
    remove->addAction([this](Control&) { deleteLastPhotos(); }, ControlEvent::TouchUpInside);
    remove->setTitle("Delete", ControlState::Normal);
    tab->addButton(std::move(remove));

    auto email = tabButton({ 90, 3, 60, 44 }, DeleteCancelView::emailTag, "db_email.png", "db_email_p.png");
    email->setBackgroundImage(imageNamed("db_email_dsble.png"), ControlState::Disabled);
    email->setEnabled(false);
    email->addAction([this](Control&) { mailImage(); }, ControlEvent::TouchUpInside);
    email->setTitle("Saving..", ControlState::Disabled);
    email->setTitle("Email", ControlState::Normal);
    tab->addButton(std::move(email));

    // The buttons follow the thumbnails' side from the start.
    tab->setDockSide(options.dockSide());
    return tab;
}

void LumivaneAppDelegate::showDelete()
{
    if (!delButton)
        return;
    int index = previewManager ? previewManager->selectedImageIndex() : 0;
    if (auto* email = delButton->emailButton())
        email->setEnabled(index != 0 && isWrittenFile(cameraRoll->getImagePathForIndex(index)));

    double pageWidth = mainView ? mainView->frame().width() : 320;
    delButton->setCenter(
        { options.dockSide() == 0 ? pageWidth + DeleteCancelView::width / 2 : -DeleteCancelView::width / 2,
            delButton->center().y });
    delButton->setAlpha(1.0);
    View::beginAnimations("showDelete");
    View::setAnimationDuration(tabSlideDuration);
    delButton->setTransform(AffineTransform::makeTranslation(
        options.dockSide() == 0 ? -DeleteCancelView::width : DeleteCancelView::width, 0));
    if (mainView) {
        if (cancelButton)
            mainView->bringSubviewToFront(cancelButton);
        mainView->bringSubviewToFront(delButton);
    }
    View::commitAnimations();
    deleteButtonShowing_ = true;
    if (cancelButton)
        cancelButton->setHidden(false);
}

void LumivaneAppDelegate::hideDelete()
{
    if (delButton) {
        delButton->setTransform(AffineTransform::identity());
        delButton->setAlpha(0);
    }
    deleteButtonShowing_ = false;
    if (cancelButton)
        cancelButton->setHidden(true);
}

void LumivaneAppDelegate::moveDeleteToYCoordinate(float y)
{
    hideDelete();
    if (delButton)
        delButton->setCenter({ delButton->center().x, double(y) });
}

void LumivaneAppDelegate::mailImage()
{
    int index = previewManager ? previewManager->selectedImageIndex() : 0;
    // Read whole at the moment of sending: the file as written, never a part of it.
    auto data = index != 0 ? readWholeFile(cameraRoll->getImagePathForIndex(index)) : std::nullopt;
    if (!data || data->empty())
        logf("shot %d not sent: its image file cannot be read", index);
    else if (sendImage)
        sendImage->mail(std::move(*data));
    hideDelete();
}

void LumivaneAppDelegate::deleteLastPhotos()
{
    int index = previewManager ? previewManager->selectedImageIndex() : 0;
    // Without a selection there is no shot to delete (and no image number 0 to look for).
    if (index != 0 && saveQueue)
        saveQueue->deleteLastPhotos(index);
    hideDelete();
    if (previewManager)
        previewManager->removeSelectedImage();
}

}
