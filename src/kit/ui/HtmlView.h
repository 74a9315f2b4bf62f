#pragma once

#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/View.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kit {

class HtmlContainer;

// A view that shows an HTML document laid out to its width, drawn at a vertical content
// offset. The base of the text view and the web view; it owns its document. When
// scrolling is enabled it takes touches: a drag scrolls (the offset stays within the
// content), a tap on a link calls linkActivated. Otherwise touches go to the superview.
// Lives on the main thread.
class HtmlView : public View {
public:
    explicit HtmlView(Rect frame = {});
    ~HtmlView() override;

    std::string_view className() const override { return "HtmlView"; }
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    // The HTML last given, as given.
    const std::string& html() const { return html_; }

    // What the document inherits where it sets nothing itself.
    Color textColor() const { return textColor_; }
    void setTextColor(Color);
    const Font& font() const { return font_; }
    void setFont(Font);

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }

    // The point of the document shown at the view's top left. Setting it clamps it to
    // 0 … contentHeight − bounds height (0 when the content is shorter than the view).
    Point contentOffset() const { return contentOffset_; }
    void setContentOffset(Point);
    // The height of the document laid out to the view's width.
    double contentHeight();

    // The document's text as a reader sees it, whitespace collapsed.
    std::string plainText() const;

    void drawRect(GraphicsContext&, Rect) override;
    bool hasCustomDrawing() const override { return true; }

    void touchesBegan(const TouchSet&, const Event&) override;
    void touchesMoved(const TouchSet&, const Event&) override;
    void touchesEnded(const TouchSet&, const Event&) override;
    void touchesCancelled(const TouchSet&, const Event&) override;

    // Adds `text`, the plain text.
    void dumpProperties(nlohmann::json&) const override;

protected:
    // Replaces the document, scrolls to the top and asks for a redraw.
    void setDocumentHTML(std::string html);
    // Scrolls so that the element with this id (or anchor name) is at the top; false when
    // the document has none.
    bool scrollToFragment(const std::string& fragment);

    // A tap on a link, with its href as written in the page.
    virtual void linkActivated(const std::string& /*href*/) { }
    // The local file a sub-resource reference (an image, a style sheet) may be read from;
    // nothing leaves it out. The default reads none.
    virtual std::optional<std::string> resolveResource(const std::string& /*reference*/) { return std::nullopt; }

private:
    void layoutIfNeeded();
    void reparse();

    std::unique_ptr<HtmlContainer> container_;
    std::string html_;
    Color textColor_ { Color::blackColor() };
    Font font_ { "Helvetica", 16, false };
    bool scrollEnabled_ { false };
    Point contentOffset_;

    // The touch being followed, from touch-down to lift.
    const Touch* trackedTouch_ { nullptr };
    Point touchStart_;
    Point offsetAtTouchStart_;
    bool dragging_ { false };
};

// A text view showing HTML content. Editing is not supported. Starts with a white
// background and black Helvetica text of 14 points, and no scrolling.
class TextView : public HtmlView {
public:
    static std::shared_ptr<TextView> create(Rect frame = {});
    explicit TextView(Rect frame = {});

    std::string_view className() const override { return "UITextView"; }
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    void setContentToHTMLString(std::string html) { setDocumentHTML(std::move(html)); }

    // Kept for interface files; the text is never editable.
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }

private:
    bool editable_ { false };
};

class WebView;

// How a load came about, as the web view reports it to its delegate.
enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// The web view's delegate (not retained). Every method has a default: allow, do nothing.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Asked before every load, the first one included; false cancels it.
    virtual bool webViewShouldStartLoad(WebView&, const std::string& /*url*/, NavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView&) { }
    virtual void webViewDidFinishLoad(WebView&) { }
    virtual void webViewDidFailLoad(WebView&, const std::string& /*error*/) { }
};

// A view showing pages from the application's resources. It never reads the network:
// links to other pages load in place when they resolve inside the resources folder (a link
// that leads outside it is refused and logged), http, https, mailto and tel links go to
// `openExternal` (the application's URL opener), and images and style sheets are read
// only from inside the resources folder. Starts with a white background and scrolling on.
class WebView : public HtmlView {
public:
    static std::shared_ptr<WebView> create(Rect frame = {});
    explicit WebView(Rect frame = {});

    std::string_view className() const override { return "UIWebView"; }
    static const ObjectClass& staticObjectClass();
    const ObjectClass& objectClass() const override { return staticObjectClass(); }

    WebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }

    // Receives external links the delegate allowed. Set by the application.
    std::function<void(const std::string& url)> openExternal;

    // Shows `html`. Relative links resolve against `baseURL` (a folder, a file in it, or a
    // file:// URL); with none, against the resources folder. Returns false when the
    // delegate refused the load.
    bool loadHTMLString(const std::string& html, const std::string& baseURL = {});
    // Loads a page file (a path or a file:// URL). Returns false when the delegate
    // refused it or the file could not be read; the current page then stays.
    bool loadFile(const std::string& path);
    bool loadRequest(const std::string& url) { return loadFile(url); }

    // What a tap on a link with this href does. Returns true when something was loaded,
    // scrolled to or handed to `openExternal`.
    bool followLink(const std::string& href);

    // The page's address: a file:// URL, or "about:blank" for a string without a base.
    const std::string& url() const { return url_; }

    // The folder pages may come from; empty (the default) means the main bundle's
    // resources folder.
    void setResourceRoot(std::filesystem::path root) { resourceRoot_ = std::move(root); }
    std::filesystem::path resourceRoot() const;

    // Adds `url`.
    void dumpProperties(nlohmann::json&) const override;

protected:
    void linkActivated(const std::string& href) override { followLink(href); }
    std::optional<std::string> resolveResource(const std::string& reference) override;

private:
    bool shouldStartLoad(const std::string& url, NavigationType);
    // A relative or file: reference as a file inside the resources folder; nothing when it
    // leads outside it.
    std::optional<std::filesystem::path> confinedPath(const std::string& reference) const;
    bool loadPage(const std::filesystem::path&, const std::string& fragment, NavigationType);

    WebViewDelegate* delegate_ { nullptr };
    std::string url_ { "about:blank" };
    std::filesystem::path directory_; // where relative references resolve; empty: the resources folder
    std::filesystem::path file_; // the page's file, when it came from one
    std::filesystem::path resourceRoot_;
};

}
