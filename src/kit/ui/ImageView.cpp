#include "kit/ui/ImageView.h"

#include "kit/graphics/GraphicsContext.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kit {

std::shared_ptr<ImageView> ImageView::create(Rect frame)
{
    return std::make_shared<ImageView>(frame);
}

std::shared_ptr<ImageView> ImageView::create(ImageRef image)
{
    return std::make_shared<ImageView>(std::move(image));
}

ImageView::ImageView(Rect frame)
    : View(frame)
{
    userInteractionEnabled_ = false;
}

ImageView::ImageView(ImageRef image)
    : ImageView(image ? Rect { { 0, 0 }, image->size() } : Rect {})
{
    image_ = std::move(image);
}

ImageView::~ImageView() = default;

void ImageView::setImage(ImageRef image)
{
    if (image_ == image)
        return;
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setContentMode(ContentMode mode)
{
    if (contentMode_ == mode)
        return;
    contentMode_ = mode;
    setNeedsDisplay();
}

Rect ImageView::fitRect(Size imageSize, Rect rect, ContentMode mode)
{
    if (imageSize.width <= 0 || imageSize.height <= 0)
        return {};
    if (mode == ContentMode::ScaleToFill)
        return rect;
    double scale = 1;
    if (mode == ContentMode::ScaleAspectFit)
        scale = std::min(rect.width() / imageSize.width, rect.height() / imageSize.height);
    else if (mode == ContentMode::ScaleAspectFill)
        scale = std::max(rect.width() / imageSize.width, rect.height() / imageSize.height);
    Size size { imageSize.width * scale, imageSize.height * scale };
    return { rect.midX() - size.width / 2, rect.midY() - size.height / 2, size.width, size.height };
}

Rect ImageView::imageRect() const
{
    if (!image_)
        return {};
    return fitRect(image_->size(), bounds(), contentMode_);
}

void ImageView::drawRect(GraphicsContext& context, Rect)
{
    Rect rect = imageRect();
    if (rect.isEmpty())
        return;
    context.saveGState();
    if (contentMode_ == ContentMode::ScaleAspectFill || contentMode_ == ContentMode::Center)
        context.clipToRect(bounds());
    context.drawImage(*image_, rect);
    context.restoreGState();
}

void ImageView::dumpProperties(nlohmann::json& json) const
{
    View::dumpProperties(json);
    if (image_)
        json["image"] = image_->resourceName();
    else
        json["image"] = nullptr;
}

const ObjectClass& ImageView::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<ImageView>("UIImageView", View::staticObjectClass())
                                         .factory([] { return ImageView::create(); });
    return table;
}

}
