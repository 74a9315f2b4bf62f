#pragma once

#include "kit/graphics/Image.h"
#include "kit/ui/View.h"

namespace kit {

// How an image view fits its image into its bounds.
enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center };

// A view that shows one image, scaled to fill its bounds by default. As the platform's
// image view, it takes no touches unless told to. Lives on the main thread.
class ImageView : public View {
public:
    static std::shared_ptr<ImageView> create(Rect frame = {});
    // A view the size of the image, at the origin.
    static std::shared_ptr<ImageView> create(ImageRef image);
    explicit ImageView(Rect frame = {});
    explicit ImageView(ImageRef image);
    ~ImageView() override;

    std::string_view className() const override { return "UIImageView"; }
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    const ImageRef& image() const { return image_; }
    void setImage(ImageRef);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode);

    // Where the image lands in the bounds for the content mode (empty without an image).
    Rect imageRect() const;

    void drawRect(GraphicsContext&, Rect) override;
    bool hasCustomDrawing() const override { return true; }
    void dumpProperties(nlohmann::json&) const override;

    // The rectangle an image of `imageSize` takes in `rect` under the mode.
    static Rect fitRect(Size imageSize, Rect rect, ContentMode);

private:
    ImageRef image_;
    ContentMode contentMode_ { ContentMode::ScaleToFill };
};

using ImageViewRef = std::shared_ptr<ImageView>;

}
