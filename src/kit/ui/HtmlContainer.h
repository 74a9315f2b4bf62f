#pragma once

#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _cairo cairo_t;

namespace kit {

// The default look of a document: what the body inherits where the page sets nothing.
struct HtmlDefaults {
    std::string fontFamily { "Helvetica" };
    double fontSize { 16 }; // in points (one CSS pixel is one point)
    Color textColor { Color::blackColor() };
    std::string language; // e.g. "en" or "ja-JP"; empty: taken from the environment
};

// One HTML document laid out and drawn with Cairo and Pango: the seam between the views
// and the HTML engine (the engine's headers stay in HtmlContainerCairo.cpp). It parses a
// UTF-8 string against its own stylesheet, lays the document out to a width, draws it into
// any cairo context and answers which link lies under a point. It never reads the network:
// sub-resources (images, style sheets) are only read from paths that `resolveResource`
// returns. Main thread only.
class HtmlContainer {
public:
    HtmlContainer();
    ~HtmlContainer();
    HtmlContainer(const HtmlContainer&) = delete;
    HtmlContainer& operator=(const HtmlContainer&) = delete;

    // Maps a sub-resource reference (an image's src, a style sheet's href) to a local file,
    // or nothing to leave it out. Without a resolver no sub-resource is read.
    std::function<std::optional<std::string>(const std::string& reference)> resolveResource;

    // Replaces the document. An empty string gives an empty document.
    void setHTML(const std::string& html, const HtmlDefaults& = {});
    bool hasDocument() const;

    // Lays the document out to `width` points; `viewportHeight` answers media queries.
    // Returns the content height. Cheap when nothing changed since the last layout.
    double layout(double width, double viewportHeight);
    double contentWidth() const;
    double contentHeight() const;

    // Draws the laid-out document with its top left corner at `origin` of the context's
    // user space, drawing only what meets `clip` (also in user space).
    void draw(cairo_t*, Point origin, Rect clip);

    // The text of the document as a reader sees it: blocks separated, whitespace collapsed.
    std::string plainText() const;

    // The href of the link at a point of the laid-out document (document coordinates),
    // as a click there would follow it; nothing when no link is there.
    std::optional<std::string> linkAt(Point);

    // The top of the element whose id (or an anchor's name) is `fragment`.
    std::optional<double> anchorPosition(const std::string& fragment);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}
