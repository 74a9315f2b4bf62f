#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Compositor.h"
#include "kit/ui/HtmlView.h"
#include "kit/ui/Touch.h"
#include "kit/ui/Window.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cairo.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kit;

// Fontconfig's pattern caches, filled when Pango first matches fonts, live for the whole
// process: not leaks of ours. Weak, so that a module-wide suppression list replaces it.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

const std::filesystem::path pagesFolder = std::filesystem::path(LUMIVANE_TEST_DATA) / "ui" / "pages";

// The options bar's tip for an option titled "Flash" with states Auto, On, Off, On current.
const std::string tipHTML = "<font face=\"Helvetica\" color=\"#C0C0C0\"><center><h3><font color=\"FFFFFF\">Flash"
                            "</font></h3><strong>Auto &#x22C5; <font color=\"00AEEF\">On</font> &#x22C5; Off"
                            "</strong></center></font>";

struct Rendering {
    cairo_surface_t* surface { nullptr };
    int scale { 1 };
    Rendering() = default;
    Rendering(Rendering&& other) noexcept
        : surface(other.surface)
        , scale(other.scale)
    {
        other.surface = nullptr;
    }
    ~Rendering()
    {
        if (surface)
            cairo_surface_destroy(surface);
    }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    // Red, green and blue of a device pixel (the background is opaque).
    std::array<int, 3> rgb(int x, int y) const
    {
        auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
        return { int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff) };
    }
    // The box of the pixels that differ from the background, in device pixels.
    struct Box {
        int minX { 1 << 30 }, minY { 1 << 30 }, maxX { -1 }, maxY { -1 };
        int count { 0 };
        bool empty() const { return count == 0; }
        int width() const { return maxX - minX + 1; }
        int height() const { return maxY - minY + 1; }
    };
    template<typename Predicate>
    Box find(Predicate predicate, int y0 = 0, int y1 = -1) const
    {
        Box box;
        for (int y = y0; y < (y1 < 0 ? height() : y1); ++y) {
            for (int x = 0; x < width(); ++x) {
                if (!predicate(rgb(x, y)))
                    continue;
                box.minX = std::min(box.minX, x);
                box.maxX = std::max(box.maxX, x);
                box.minY = std::min(box.minY, y);
                box.maxY = std::max(box.maxY, y);
                ++box.count;
            }
        }
        return box;
    }
    Box ink(int y0 = 0, int y1 = -1) const
    {
        return find([](auto c) { return c[0] + c[1] + c[2] > 3 * 40; }, y0, y1);
    }
};

// Draws the view over a dark background at `scale` device pixels per point; set
// LUMIVANE_HTML_PNG to a folder to look at the results.
Rendering render(HtmlView& view, int scale = 2, const char* name = nullptr)
{
    Rendering result;
    result.scale = scale;
    Rect bounds = view.bounds();
    result.surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, int(bounds.width()) * scale, int(bounds.height()) * scale);
    cairo_t* cr = cairo_create(result.surface);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    {
        GraphicsContext context(cr, false);
        view.drawRect(context, bounds);
    }
    cairo_destroy(cr);
    cairo_surface_flush(result.surface);
    if (const char* folder = std::getenv("LUMIVANE_HTML_PNG"); folder && name)
        cairo_surface_write_to_png(result.surface, (std::string(folder) + "/" + name + ".png").c_str());
    return result;
}

std::shared_ptr<TextView> textView(const std::string& html, Rect frame = { 0, 0, 320, 90 })
{
    auto view = TextView::create(frame);
    view->setBackgroundColor(Color::clearColor());
    view->setTextColor(Color::whiteColor());
    view->setContentToHTMLString(html);
    return view;
}

bool near(std::array<int, 3> c, int r, int g, int b, int tolerance = 12)
{
    return std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance && std::abs(c[2] - b) <= tolerance;
}

struct RecordingDelegate : WebViewDelegate {
    bool allow { true };
    std::vector<std::pair<std::string, NavigationType>> asked;
    bool webViewShouldStartLoad(WebView&, const std::string& url, NavigationType type) override
    {
        asked.emplace_back(url, type);
        return allow;
    }
};

struct WebViewTest : ::testing::Test {
    std::shared_ptr<WebView> view = WebView::create({ 0, 0, 320, 200 });
    RecordingDelegate delegate;
    std::vector<std::string> opened;

    void SetUp() override
    {
        view->setResourceRoot(pagesFolder);
        view->setDelegate(&delegate);
        view->openExternal = [this](const std::string& url) { opened.push_back(url); };
        ASSERT_TRUE(view->loadFile((pagesFolder / "index.html").string()));
        delegate.asked.clear();
    }

    std::string fileURL(const std::string& name) const
    {
        return "file://" + std::filesystem::canonical(pagesFolder / name).string();
    }

    std::shared_ptr<Touch> touch(Point at, TouchPhase phase, std::shared_ptr<Touch> existing = nullptr)
    {
        auto t = existing ? existing : std::make_shared<Touch>();
        t->previousWindowLocation_ = existing ? existing->windowLocation_ : at;
        t->windowLocation_ = at;
        t->phase_ = phase;
        t->view_ = view.get();
        return t;
    }
};

}

TEST(HtmlView, TipShowsWhiteCentredTitleAndTheCurrentStateHighlighted)
{
    auto view = textView(tipHTML);
    EXPECT_LE(view->contentHeight(), 90) << "the tip must fit the bar's tip area";
    nlohmann::json dump;
    view->dumpProperties(dump);
    EXPECT_EQ(dump["class"], "UITextView");
    EXPECT_EQ(dump["text"], "Flash Auto \u22C5 On \u22C5 Off");

    auto image = render(*view, 2, "tip");
    // The bare "FFFFFF" of the title must be white (not black), in the upper half.
    auto white = image.find([](auto c) { return near(c, 255, 255, 255, 6); });
    ASSERT_FALSE(white.empty());
    EXPECT_LT(white.maxY, image.height() / 2 + 10);
    EXPECT_NEAR((white.minX + white.maxX) / 2.0, image.width() / 2.0, 6) << "the title is centred";

    auto blue = image.find([](auto c) { return near(c, 0x00, 0xAE, 0xEF); });
    auto grey = image.find([](auto c) { return near(c, 0xC0, 0xC0, 0xC0, 6); });
    ASSERT_FALSE(blue.empty());
    ASSERT_FALSE(grey.empty());
    EXPECT_GT(blue.minY, white.maxY) << "the states are below the title";
    // "On" is the middle state, between the grey Auto and Off, all centred.
    EXPECT_LT(grey.minX, blue.minX);
    EXPECT_GT(grey.maxX, blue.maxX);
    EXPECT_NEAR((grey.minX + grey.maxX) / 2.0, image.width() / 2.0, 8);
    EXPECT_NEAR((blue.minX + blue.maxX) / 2.0, image.width() / 2.0, 12);
}

TEST(HtmlView, ScrolledContentIsRedrawnInPlaceInAWindow)
{
    auto window = Window::create({ 0, 0, 100, 200 });
    auto view = textView("<div style=\"height: 50px\"></div><div style=\"height: 300px; background: #FF0000\"></div>",
        { 0, 100, 100, 60 });
    view->setScrollEnabled(true);
    window->addSubview(view);
    Compositor compositor;
    auto pixel = [&](int x, int y) {
        cairo_surface_t* s = compositor.render(*window, 2);
        cairo_surface_flush(s);
        auto* row = cairo_image_surface_get_data(s) + y * 2 * cairo_image_surface_get_stride(s);
        return reinterpret_cast<const uint32_t*>(row)[x * 2] & 0xffffff;
    };
    // The red block starts 50 points into the content, so just above the view's bottom.
    EXPECT_NE(pixel(50, 140), 0xff0000u);
    EXPECT_EQ(pixel(50, 155), 0xff0000u);
    EXPECT_NE(pixel(50, 165), 0xff0000u) << "nothing is drawn below the view";
    view->setContentOffset({ 0, 45 });
    EXPECT_EQ(pixel(50, 110), 0xff0000u);
    EXPECT_NE(pixel(50, 100), 0xff0000u);
}

TEST(HtmlView, DotOperatorSeparatorIsDrawnFromTheFallbackFontNotAsAMissingGlyph)
{
    auto inkOf = [](const std::string& character) {
        auto view = textView("<center><font face=\"Helvetica\">" + character + "</font></center>", { 0, 0, 60, 30 });
        return render(*view, 4).ink();
    };
    auto dot = inkOf("&#x22C5;");
    auto missing = inkOf("&#xE000;"); // private use: no installed font has it
    auto letter = inkOf("x");
    ASSERT_FALSE(dot.empty());
    ASSERT_FALSE(missing.empty());
    EXPECT_LT(dot.height(), letter.height() / 2) << "a small dot, not a box";
    EXPECT_LT(dot.count * 4, missing.count);
    // It sits at the middle of the lower-case letters.
    EXPECT_NEAR((dot.minY + dot.maxY) / 2.0, (letter.minY + letter.maxY) / 2.0, letter.height() / 4.0);
}

TEST(HtmlView, BoldAndLargerElementsDrawWiderText)
{
    auto widthOf = [](const std::string& html) {
        auto view = textView(html, { 0, 0, 320, 60 });
        return render(*view, 2).ink().width();
    };
    int plain = widthOf("Auto On Off");
    for (const char* html : { "<strong>Auto On Off</strong>", "<b>Auto On Off</b>", "<h3>Auto On Off</h3>" })
        EXPECT_GT(widthOf(html), plain * 1.05) << html;
}

TEST(HtmlView, FontFaceAttributeChoosesTheFamily)
{
    auto widthOf = [](const std::string& html) {
        auto view = textView(html, { 0, 0, 320, 40 });
        return double(render(*view, 2).ink().width());
    };
    // A fixed-pitch face gives narrow and wide letters the same advance.
    double narrow = widthOf("<font face=\"Courier\">iiiiiiii.</font>");
    double wide = widthOf("<font face=\"Courier\">MMMMMMMM.</font>");
    EXPECT_NEAR(narrow / wide, 1.0, 0.08);
    EXPECT_LT(
        widthOf("<font face=\"Helvetica\">iiiiiiii.</font>") / widthOf("<font face=\"Helvetica\">MMMMMMMM.</font>"),
        0.5);
}

TEST(HtmlView, TextWithoutSpacesWrapsAtTheViewWidth)
{
    // Kana have no spaces between words; a line may break between any two of them.
    auto view = textView("<p>\u3072\u3089\u304c\u306a\u3068\u30ab\u30bf\u30ab\u30ca\u306e\u3076\u3093\u3057"
                         "\u3087\u3046\u306f\u304f\u3046\u306f\u304f\u306a\u3057\u3067\u304a\u308a\u304b"
                         "\u3048\u3059</p>",
        { 0, 0, 120, 300 });
    EXPECT_GT(view->contentHeight(), 4 * 14);
    EXPECT_LT(render(*view, 1).ink().maxX, 120);
}

TEST(HtmlView, JapaneseAndChineseLinesAreAsHighAsEnglishOnes)
{
    // The lines follow the face asked for, whichever fallback face draws the glyphs, so a
    // tip's title and two lines of state names fit the same area in every language.
    auto& bundle = kit::Bundle::mainBundle();
    bundle.setPreferredLanguage("en");
    double english = textView("<h3>Ab</h3>Ab<br>Ab", { 0, 0, 320, 200 })->contentHeight();
    for (const char* language : { "ja", "zh-Hans", "zh-Hant" }) {
        bundle.setPreferredLanguage(language);
        auto han = textView("<h3>\u76f4\u9aa8</h3>\u76f4\u9aa8<br>\u76f4\u9aa8", { 0, 0, 320, 200 });
        EXPECT_NEAR(han->contentHeight(), english, 0.5) << language;
    }
    bundle.setPreferredLanguage({});
}

TEST(HtmlView, LineBreaksEndLinesAndRepeatedBreaksLeaveEmptyLines)
{
    auto view = textView("a", { 0, 0, 320, 200 });
    double line = view->contentHeight();
    ASSERT_GT(line, 10);
    struct Case {
        const char* html;
        int lines;
    };
    for (auto [html, lines] : { Case { "a<br>b", 2 }, Case { "a<br><br>b", 3 }, Case { "<br>a", 2 },
             Case { "a <b>b</b><br>\nc", 2 }, Case { "<div>a<br></div>", 1 } }) {
        view->setContentToHTMLString(html);
        EXPECT_NEAR(view->contentHeight(), lines * line, 1.5) << html;
    }
}

TEST(HtmlView, LayoutFollowsTheViewWidth)
{
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "word ";
    auto view = textView("<p>" + words + "</p>", { 0, 0, 320, 90 });
    double wide = view->contentHeight();
    view->setFrame({ 0, 0, 160, 90 });
    double narrow = view->contentHeight();
    EXPECT_GT(narrow, wide * 1.6);
    // Nothing is drawn past the right edge of the narrow view.
    auto image = render(*view, 1);
    EXPECT_LT(image.ink().maxX, 160);
}

TEST_F(WebViewTest, FirstLoadAsksTheDelegateAndARefusalLoadsNothing)
{
    auto fresh = WebView::create({ 0, 0, 320, 200 });
    fresh->setResourceRoot(pagesFolder);
    delegate.allow = false;
    fresh->setDelegate(&delegate);
    EXPECT_FALSE(fresh->loadFile((pagesFolder / "index.html").string()));
    EXPECT_FALSE(fresh->loadHTMLString("<p>hello</p>"));
    ASSERT_EQ(delegate.asked.size(), 2u);
    EXPECT_EQ(delegate.asked[0].first, fileURL("index.html"));
    EXPECT_EQ(delegate.asked[0].second, NavigationType::Other);
    EXPECT_EQ(delegate.asked[1].first, "about:blank");
    EXPECT_EQ(fresh->plainText(), "");
    EXPECT_EQ(fresh->url(), "about:blank");

    delegate.allow = true;
    EXPECT_TRUE(fresh->loadHTMLString("<p>hello</p>"));
    EXPECT_EQ(fresh->plainText(), "hello");
}

TEST_F(WebViewTest, LinkToAnotherPageLoadsItInPlaceAfterAskingTheDelegate)
{
    EXPECT_TRUE(view->followLink("second.html"));
    ASSERT_EQ(delegate.asked.size(), 1u);
    EXPECT_EQ(delegate.asked[0].first, fileURL("second.html"));
    EXPECT_EQ(delegate.asked[0].second, NavigationType::LinkClicked);
    EXPECT_EQ(view->url(), fileURL("second.html"));
    EXPECT_EQ(view->plainText(), "Second page Back Third");

    // Relative links resolve against the current page, down and back up.
    EXPECT_TRUE(view->followLink("sub/third.html"));
    EXPECT_TRUE(view->followLink("../second.html"));
    EXPECT_EQ(view->url(), fileURL("second.html"));

    // A string loaded without a base resolves its links in the resources folder.
    ASSERT_TRUE(view->loadHTMLString("<a href=\"sub/third.html\">Third</a>"));
    EXPECT_TRUE(view->followLink("sub/third.html"));
    EXPECT_EQ(view->url(), fileURL("sub/third.html"));
    EXPECT_TRUE(view->followLink("../second.html"));

    nlohmann::json dump;
    view->dumpProperties(dump);
    EXPECT_EQ(dump["class"], "UIWebView");
    EXPECT_EQ(dump["url"], fileURL("second.html"));
    EXPECT_EQ(dump["text"], "Second page Back Third");
}

TEST_F(WebViewTest, DelegateRefusingALinkKeepsTheCurrentPage)
{
    std::string before = view->plainText();
    delegate.allow = false;
    EXPECT_FALSE(view->followLink("second.html"));
    EXPECT_EQ(delegate.asked.size(), 1u);
    EXPECT_EQ(view->url(), fileURL("index.html"));
    EXPECT_EQ(view->plainText(), before);
}

TEST_F(WebViewTest, LinksLeadingOutOfTheResourcesFolderAreRefusedAndLogged)
{
    ASSERT_TRUE(std::filesystem::exists(pagesFolder / ".." / "outside.html"));
    for (const char* href :
        { "../outside.html", "sub/../../outside.html", "%2e%2e/outside.html", "..%2Foutside.html", "/etc/hostname",
            "file:///etc/hostname", "javascript:alert(1)", "data:text/html,hi", "ftp://example.com/" }) {
        LogCapture log;
        EXPECT_FALSE(view->followLink(href)) << href;
        EXPECT_TRUE(log.contains("refused")) << href;
        EXPECT_EQ(view->url(), fileURL("index.html")) << href;
    }
    EXPECT_TRUE(delegate.asked.empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(WebViewTest, SymbolicLinksOutOfTheResourcesFolderAreRefused)
{
    TempDirectory temp;
    const auto& root = temp.path();
    std::filesystem::create_directories(root / "pages");
    std::filesystem::copy_file(pagesFolder / "second.html", root / "pages" / "inside.html");
    std::filesystem::create_directory_symlink(pagesFolder / "..", root / "pages" / "escape");
    view->setResourceRoot(root / "pages");
    ASSERT_TRUE(view->loadHTMLString("<p>start</p>", (root / "pages").string() + "/"));

    LogCapture log;
    EXPECT_FALSE(view->followLink("escape/outside.html"));
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_TRUE(view->followLink("inside.html"));
}

TEST_F(WebViewTest, ExternalLinksGoToTheOpenerAndAreNeverLoaded)
{
    for (const char* href : { "https://example.com/", "http://example.com/a?b=c", "mailto:someone@example.com" }) {
        opened.clear();
        delegate.asked.clear();
        EXPECT_TRUE(view->followLink(href)) << href;
        EXPECT_EQ(opened, std::vector<std::string> { href });
        ASSERT_EQ(delegate.asked.size(), 1u);
        EXPECT_EQ(delegate.asked[0].first, href);
        EXPECT_EQ(view->url(), fileURL("index.html"));
    }
    opened.clear();
    delegate.allow = false;
    EXPECT_FALSE(view->followLink("https://example.com/"));
    EXPECT_TRUE(opened.empty()) << "a refused external link is not opened";
}

TEST_F(WebViewTest, TapOnALinkFollowsItAndADragDoesNot)
{
    Event event;
    // A drag that starts on the link scrolls instead.
    auto finger = touch({ 20, 20 }, TouchPhase::Began);
    view->touchesBegan({ finger }, event);
    view->touchesMoved({ touch({ 20, 5 }, TouchPhase::Moved, finger) }, event);
    view->touchesEnded({ touch({ 20, 5 }, TouchPhase::Ended, finger) }, event);
    EXPECT_EQ(view->url(), fileURL("index.html"));
    EXPECT_DOUBLE_EQ(view->contentOffset().y, 15);

    view->setContentOffset({ 0, 0 });
    auto tap = touch({ 20, 20 }, TouchPhase::Began);
    view->touchesBegan({ tap }, event);
    view->touchesEnded({ touch({ 21, 21 }, TouchPhase::Ended, tap) }, event);
    EXPECT_EQ(view->url(), fileURL("second.html"));
}

TEST_F(WebViewTest, DraggingScrollsWithinTheContent)
{
    double maxOffset = view->contentHeight() - 200;
    ASSERT_GT(maxOffset, 1000);
    Event event;
    auto finger = touch({ 100, 150 }, TouchPhase::Began);
    view->touchesBegan({ finger }, event);
    view->touchesMoved({ touch({ 100, 50 }, TouchPhase::Moved, finger) }, event);
    EXPECT_DOUBLE_EQ(view->contentOffset().y, 100);
    view->touchesMoved({ touch({ 100, -5000 }, TouchPhase::Moved, finger) }, event);
    EXPECT_DOUBLE_EQ(view->contentOffset().y, maxOffset);
    view->touchesMoved({ touch({ 100, 5000 }, TouchPhase::Moved, finger) }, event);
    EXPECT_DOUBLE_EQ(view->contentOffset().y, 0);
    view->touchesEnded({ touch({ 100, 5000 }, TouchPhase::Ended, finger) }, event);

    // A page shorter than the view does not scroll at all.
    view->loadHTMLString("<p>short</p>");
    view->setContentOffset({ 0, 50 });
    EXPECT_DOUBLE_EQ(view->contentOffset().y, 0);
}

TEST_F(WebViewTest, FragmentLinksScrollToTheirElement)
{
    EXPECT_TRUE(view->followLink("#end"));
    double offset = view->contentOffset().y;
    EXPECT_GT(offset, 1000);
    EXPECT_EQ(view->url(), fileURL("index.html") + "#end");

    view->setContentOffset({ 0, 0 });
    EXPECT_TRUE(view->followLink("index.html#end"));
    EXPECT_DOUBLE_EQ(view->contentOffset().y, offset);
    EXPECT_FALSE(view->followLink("#nowhere"));
}

TEST_F(WebViewTest, HelpPageRendersItsTextAndLinks)
{
    view->setFrame({ 0, 0, 320, 480 });
    view->setBackgroundColor(Color::clearColor());
    view->setTextColor(Color::whiteColor());
    ASSERT_TRUE(view->loadHTMLString("<h2>Help</h2><p>Take a picture with the <b>shutter</b>. Hold a button to "
                                     "see its tip.</p><ul><li>First</li><li>Second, with <a href=\"second.html\">a "
                                     "link</a></li></ul><ol><li>one</li><li>two</li></ol>"));
    auto image = render(*view, 2, "help");
    auto link = image.find([](auto c) { return c[2] > 150 && c[2] > c[0] + 60; });
    EXPECT_FALSE(link.empty()) << "links have their own colour";
    auto text = image.ink();
    EXPECT_LT(text.maxY, image.height() / 2) << "a short page leaves the rest of the view empty";
}

TEST_F(WebViewTest, ImagesAreReadOnlyFromInsideTheResourcesFolder)
{
    view->setBackgroundColor(Color::clearColor());
    ASSERT_TRUE(view->loadHTMLString("<img src=\"red.png\" width=\"40\" height=\"40\">"
                                     "<img src=\"../outside.png\" width=\"40\" height=\"40\">"
                                     "<img src=\"https://example.com/a.png\" width=\"40\" height=\"40\">"));
    auto image = render(*view, 1, "images");
    auto red = image.find([](auto c) { return near(c, 255, 0, 0); });
    ASSERT_FALSE(red.empty());
    EXPECT_EQ(red.width(), 40);
    EXPECT_EQ(red.height(), 40);
    EXPECT_TRUE(image.find([](auto c) { return near(c, 0, 255, 0); }).empty()) << "the image outside is not read";
}
