#include "kit/ui/HtmlContainer.h"

#include "kit/graphics/TextLanguage.h"

// The element headers need the library's main header before them.
#include <litehtml/litehtml.h>

#include <litehtml/el_break.h>
#include <litehtml/el_font.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace kit {

namespace {

// The engine ships no default style sheet; this one gives the elements their usual
// meaning. The body has no margin so that a short text fits a small area exactly.
constexpr const char* masterStyleSheet = R"CSS(
html, address, article, aside, blockquote, body, center, dd, div, dl, dt, fieldset,
figure, figcaption, footer, form, h1, h2, h3, h4, h5, h6, header, hr, main, nav, ol, p,
pre, section, ul, menu, dir, listing, plaintext, xmp { display: block; }
head, style, script, title, meta, link, base, template, noscript { display: none; }
body { margin: 0; }
center { text-align: center; }
p { margin-top: 1em; margin-bottom: 1em; }
h1 { font-size: 2em; margin-top: 0.67em; margin-bottom: 0.67em; font-weight: bold; }
h2 { font-size: 1.5em; margin-top: 0.83em; margin-bottom: 0.83em; font-weight: bold; }
h3 { font-size: 1.17em; margin-top: 1em; margin-bottom: 1em; font-weight: bold; }
h4 { margin-top: 1.33em; margin-bottom: 1.33em; font-weight: bold; }
h5 { font-size: 0.83em; margin-top: 1.67em; margin-bottom: 1.67em; font-weight: bold; }
h6 { font-size: 0.67em; margin-top: 2.33em; margin-bottom: 2.33em; font-weight: bold; }
strong, b, th { font-weight: bold; }
em, i, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: smaller; }
big { font-size: larger; }
sub { vertical-align: sub; font-size: smaller; }
sup { vertical-align: super; font-size: smaller; }
pre, code, tt, kbd, samp, listing, xmp, plaintext { font-family: monospace; }
pre, listing, xmp, plaintext { white-space: pre; margin-top: 1em; margin-bottom: 1em; }
blockquote { margin: 1em 40px; }
dl { margin-top: 1em; margin-bottom: 1em; }
dd { margin-left: 40px; }
ul, ol, menu, dir { margin-top: 1em; margin-bottom: 1em; padding-left: 40px; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul, ul menu { list-style-type: circle; }
ul ul ul, ol ul ul { list-style-type: square; }
ul ul, ul ol, ol ol, ol ul { margin-top: 0; margin-bottom: 0; }
li { display: list-item; }
br { display: block; }
hr { border-style: solid; border-width: 1px; border-color: #888888; margin: 0.5em 0; height: 0; }
a[href] { color: #1a66d9; text-decoration: underline; cursor: pointer; }
img { display: inline-block; }
table { display: table; border-spacing: 2px; border-collapse: separate; }
caption { display: table-caption; text-align: center; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
col { display: table-column; }
colgroup { display: table-column-group; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
)CSS";

constexpr double pangoUnits = PANGO_SCALE;

std::string toLower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s, const char* junk = " \t\r\n\"'")
{
    auto first = s.find_first_not_of(junk);
    if (first == std::string::npos)
        return {};
    auto last = s.find_last_not_of(junk);
    return s.substr(first, last - first + 1);
}

// A CSS family list as Pango families: the generic and platform names become the installed
// URW families, and DejaVu always stays last as the glyph fallback (the URW fonts lack
// symbols such as U+22C5).
std::string pangoFamilies(const std::string& cssFamilies)
{
    std::vector<std::string> out;
    auto add = [&out](const std::string& family) {
        if (!family.empty() && std::find(out.begin(), out.end(), family) == out.end())
            out.push_back(family);
    };
    bool wantsSerif = false, wantsMono = false;
    std::stringstream list(cssFamilies);
    std::string item;
    while (std::getline(list, item, ',')) {
        std::string family = trimmed(item);
        std::string key = toLower(family);
        if (key == "helvetica" || key == "helvetica neue" || key == "arial" || key == "sans-serif" || key == "system-ui"
            || key == "-apple-system" || key == "verdana") {
            add("Nimbus Sans");
        } else if (key == "times" || key == "times new roman" || key == "serif" || key == "georgia") {
            add("Nimbus Roman");
            wantsSerif = true;
        } else if (key == "courier" || key == "courier new" || key == "monospace") {
            add("Nimbus Mono PS");
            wantsMono = true;
        } else {
            add(family);
        }
    }
    if (out.empty())
        add("Nimbus Sans");
    if (wantsMono)
        add("DejaVu Sans Mono");
    if (wantsSerif)
        add("DejaVu Serif");
    add("DejaVu Sans");
    // Japanese and Chinese share code points but not glyph shapes: the language's family.
    add(currentTextLanguage().cjkFamily);
    std::string joined;
    for (auto& family : out)
        joined += (joined.empty() ? "" : ",") + family;
    return joined;
}

bool isHexDigits(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::optional<std::string> readTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return buffer.str();
}

struct FontData {
    PangoFontDescription* description { nullptr };
    int ascent { 0 };
    unsigned decoration { 0 };
    double underlinePosition { 0 }; // below the baseline, positive down
    double underlineThickness { 1 };
    double strikethroughPosition { 0 }; // above the baseline, positive up
    double strikethroughThickness { 1 };
};

void setSourceColor(cairo_t* cr, const litehtml::web_color& c)
{
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void addRoundedRect(cairo_t* cr, const litehtml::position& box, const litehtml::border_radiuses& r)
{
    double x = box.x, y = box.y, w = box.width, h = box.height;
    if (!r.top_left_x && !r.top_right_x && !r.bottom_right_x && !r.bottom_left_x) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // An elliptical quarter arc about (cx, cy), starting at angle `from`.
    auto corner = [cr](double cx, double cy, double rx, double ry, double from) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, from + M_PI / 2);
        cairo_restore(cr);
    };
    cairo_new_sub_path(cr);
    if (r.top_left_x > 0 && r.top_left_y > 0)
        corner(x + r.top_left_x, y + r.top_left_y, r.top_left_x, r.top_left_y, M_PI);
    else
        cairo_move_to(cr, x, y);
    if (r.top_right_x > 0 && r.top_right_y > 0)
        corner(x + w - r.top_right_x, y + r.top_right_y, r.top_right_x, r.top_right_y, 3 * M_PI / 2);
    else
        cairo_line_to(cr, x + w, y);
    if (r.bottom_right_x > 0 && r.bottom_right_y > 0)
        corner(x + w - r.bottom_right_x, y + h - r.bottom_right_y, r.bottom_right_x, r.bottom_right_y, 0);
    else
        cairo_line_to(cr, x + w, y + h);
    if (r.bottom_left_x > 0 && r.bottom_left_y > 0)
        corner(x + r.bottom_left_x, y + h - r.bottom_left_y, r.bottom_left_x, r.bottom_left_y, M_PI / 2);
    else
        cairo_line_to(cr, x, y + h);
    cairo_close_path(cr);
}

// `<font face>` is only a presentational hint to the engine; this element turns it into
// the font-family the stylesheet cascade then uses.
class FontElement final : public litehtml::el_font {
public:
    using el_font::el_font;
    void parse_attributes() override
    {
        if (const char* face = get_attr("face"))
            m_style.add_property("font-family", face, nullptr, false, this);
        el_font::parse_attributes();
    }
};

bool isBlockDisplay(litehtml::style_display display)
{
    switch (display) {
    case litehtml::display_inline:
    case litehtml::display_inline_block:
    case litehtml::display_inline_table:
    case litehtml::display_inline_text:
        return false;
    default:
        return true;
    }
}

// A line break is laid out as an empty block, which ends the current line. A break that
// ends no line (the first thing in its block, or after another break) leaves an empty
// line, as two breaks in a row do in any browser.
class BreakElement final : public litehtml::el_break {
public:
    using el_break::el_break;
    int render(int x, int y, int maxWidth, bool secondPass) override
    {
        int width = el_break::render(x, y, maxWidth, secondPass);
        if (endsNoLine())
            m_pos.height = line_height();
        return width;
    }

private:
    bool endsNoLine() const
    {
        auto parent = this->parent();
        if (!parent)
            return true;
        litehtml::element::ptr previous;
        for (size_t i = 0; i < parent->get_children_count(); ++i) {
            auto child = parent->get_child(static_cast<int>(i));
            if (child.get() == this)
                break;
            if (!child->is_white_space() && child->get_display() != litehtml::display_none)
                previous = child;
        }
        return !previous || previous->is_break() || isBlockDisplay(previous->get_display());
    }
};

// The engine's callbacks, drawing through Cairo and measuring through Pango. Held by the
// container's Impl; the engine's interface has a protected non-virtual destructor.
class CairoContainer final : public litehtml::document_container {
public:
    explicit CairoContainer(HtmlContainer::Impl& owner);
    ~CairoContainer();

    HtmlContainer::Impl& owner;
    HtmlDefaults defaults;
    double viewportWidth { 0 };
    double viewportHeight { 0 };
    std::optional<std::string> clickedLink;

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
        unsigned int decoration, litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
        litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override { return static_cast<int>(std::lround(pt * 96.0 / 72.0)); }
    int get_default_font_size() const override { return static_cast<int>(std::lround(defaults.fontSize)); }
    const litehtml::tchar_t* get_default_font_name() const override { return defaults.fontFamily.c_str(); }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& draw_pos,
        bool root) override;
    void set_caption(const litehtml::tchar_t*) override { }
    void set_base_url(const litehtml::tchar_t*) override { }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override { }
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) override
    {
        if (url)
            clickedLink = url;
    }
    void set_cursor(const litehtml::tchar_t*) override { }
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool, bool) override
    {
        clips_.push_back({ pos, radius });
    }
    void del_clip() override
    {
        if (!clips_.empty())
            clips_.pop_back();
    }
    void get_client_rect(litehtml::position& client) const override
    {
        client = litehtml::position(
            0, 0, static_cast<int>(std::lround(viewportWidth)), static_cast<int>(std::lround(viewportHeight)));
    }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tagName, const litehtml::string_map&,
        const std::shared_ptr<litehtml::document>& doc) override
    {
        if (tagName && litehtml::t_strcasecmp(tagName, "font") == 0)
            return std::make_shared<FontElement>(doc);
        if (tagName && litehtml::t_strcasecmp(tagName, "br") == 0)
            return std::make_shared<BreakElement>(doc);
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;
    litehtml::tstring resolve_color(const litehtml::tstring& color) const override;
    void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& onWord,
        const std::function<void(const litehtml::tchar_t*)>& onSpace) override;

    void clearImages();

private:
    struct Clip {
        litehtml::position box;
        litehtml::border_radiuses radius;
    };

    // Begins a drawing operation: saves the state and applies the engine's clip stack.
    cairo_t* begin(litehtml::uint_ptr hdc)
    {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        cairo_save(cr);
        for (auto& clip : clips_) {
            addRoundedRect(cr, clip.box, clip.radius);
            cairo_clip(cr);
        }
        return cr;
    }
    void end(cairo_t* cr) { cairo_restore(cr); }

    PangoLayout* layoutFor(PangoContext*, const char* text, const FontData&);
    cairo_surface_t* image(const std::string& src);

    PangoContext* measureContext_ { nullptr };
    PangoContext* drawContext_ { nullptr };
    std::vector<Clip> clips_;
    std::map<std::string, cairo_surface_t*> images_; // null entries: known to be unavailable

public:
    // Called before each draw so that text is shaped for the target's transform.
    void prepareToDraw(cairo_t* cr)
    {
        pango_cairo_update_context(cr, drawContext_);
        clips_.clear();
    }
};

cairo_font_options_t* pinnedFontOptions()
{
    auto* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    return options;
}

PangoContext* makePangoContext()
{
    auto* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    auto* options = pinnedFontOptions();
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 96);
    applyTextLanguage(context, currentTextLanguage());
    return context;
}

}

struct HtmlContainer::Impl {
    Impl()
        : container(*this)
    {
    }

    CairoContainer container;
    std::unique_ptr<litehtml::context> context;
    litehtml::document::ptr document;
    double laidOutWidth { -1 };
    double laidOutHeight { -1 };
    HtmlContainer* facade { nullptr };
};

namespace {

CairoContainer::CairoContainer(HtmlContainer::Impl& impl)
    : owner(impl)
    , measureContext_(makePangoContext())
    , drawContext_(makePangoContext())
{
}

CairoContainer::~CairoContainer()
{
    clearImages();
    g_object_unref(measureContext_);
    g_object_unref(drawContext_);
}

void CairoContainer::clearImages()
{
    for (auto& [src, surface] : images_) {
        if (surface)
            cairo_surface_destroy(surface);
    }
    images_.clear();
}

litehtml::uint_ptr CairoContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
    litehtml::font_style italic, unsigned int decoration, litehtml::font_metrics* fm)
{
    auto* font = new FontData;
    font->description = pango_font_description_new();
    std::string families = pangoFamilies(faceName ? faceName : defaults.fontFamily);
    pango_font_description_set_family(font->description, families.c_str());
    // The engine gives sizes in CSS pixels, which are our points: an absolute size keeps
    // them independent of any resolution setting.
    pango_font_description_set_absolute_size(font->description, std::max(size, 1) * pangoUnits);
    pango_font_description_set_weight(font->description, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
    pango_font_description_set_style(
        font->description, italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    font->decoration = decoration;

    // Line metrics are the primary font's, as in browsers: text in a language whose glyphs
    // come from a fallback face (Japanese, Chinese) keeps the lines of the face asked for,
    // instead of the taller lines of that language's fonts.
    PangoFont* primary = pango_context_load_font(measureContext_, font->description);
    auto* metrics = primary ? pango_font_get_metrics(primary, nullptr)
                            : pango_context_get_metrics(measureContext_, font->description, nullptr);
    if (primary)
        g_object_unref(primary);
    int ascent = static_cast<int>(std::lround(pango_font_metrics_get_ascent(metrics) / pangoUnits));
    int descent = static_cast<int>(std::lround(pango_font_metrics_get_descent(metrics) / pangoUnits));
    font->ascent = ascent;
    font->underlinePosition = -pango_font_metrics_get_underline_position(metrics) / pangoUnits;
    font->underlineThickness = std::max(1.0, pango_font_metrics_get_underline_thickness(metrics) / pangoUnits);
    font->strikethroughPosition = pango_font_metrics_get_strikethrough_position(metrics) / pangoUnits;
    font->strikethroughThickness = std::max(1.0, pango_font_metrics_get_strikethrough_thickness(metrics) / pangoUnits);
    pango_font_metrics_unref(metrics);

    if (fm) {
        fm->ascent = ascent;
        fm->descent = descent;
        fm->height = ascent + descent;
        auto* layout = layoutFor(measureContext_, "x", *font);
        PangoRectangle ink;
        pango_layout_get_pixel_extents(layout, &ink, nullptr);
        g_object_unref(layout);
        fm->x_height = ink.height > 0 ? ink.height : ascent / 2;
        fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
    }
    return reinterpret_cast<litehtml::uint_ptr>(font);
}

void CairoContainer::delete_font(litehtml::uint_ptr hFont)
{
    auto* font = reinterpret_cast<FontData*>(hFont);
    if (!font)
        return;
    pango_font_description_free(font->description);
    delete font;
}

PangoLayout* CairoContainer::layoutFor(PangoContext* context, const char* text, const FontData& font)
{
    auto* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font.description);
    pango_layout_set_text(layout, text, -1);
    return layout;
}

int CairoContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont)
{
    auto* font = reinterpret_cast<FontData*>(hFont);
    if (!font || !text || !*text)
        return 0;
    auto* layout = layoutFor(measureContext_, text, *font);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return static_cast<int>(std::lround(logical.width / pangoUnits));
}

void CairoContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
    litehtml::web_color color, const litehtml::position& pos)
{
    auto* font = reinterpret_cast<FontData*>(hFont);
    if (!font || !text || !*text)
        return;
    cairo_t* cr = begin(hdc);
    setSourceColor(cr, color);
    auto* layout = layoutFor(drawContext_, text, *font);
    // The engine gives the top of the line box; Pango places a layout by its top, whose
    // baseline may differ from the metrics' ascent, so align the baselines.
    double baseline = pos.y + font->ascent;
    double layoutBaseline = pango_layout_get_baseline(layout) / pangoUnits;
    cairo_move_to(cr, pos.x, baseline - layoutBaseline);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);

    auto line = [&](double y, double thickness) {
        cairo_rectangle(cr, pos.x, y, pos.width, thickness);
        cairo_fill(cr);
    };
    if (font->decoration & litehtml::font_decoration_underline)
        line(baseline + font->underlinePosition, font->underlineThickness);
    if (font->decoration & litehtml::font_decoration_linethrough)
        line(baseline - font->strikethroughPosition, font->strikethroughThickness);
    if (font->decoration & litehtml::font_decoration_overline)
        line(pos.y, font->underlineThickness);
    end(cr);
}

void CairoContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker)
{
    if (!marker.image.empty()) {
        if (auto* surface = image(marker.image)) {
            cairo_t* cr = begin(hdc);
            cairo_set_source_surface(cr, surface, marker.pos.x, marker.pos.y);
            cairo_paint(cr);
            end(cr);
            return;
        }
    }
    cairo_t* cr = begin(hdc);
    setSourceColor(cr, marker.color);
    double x = marker.pos.x, y = marker.pos.y, w = marker.pos.width, h = marker.pos.height;
    switch (marker.marker_type) {
    case litehtml::list_style_type_none:
        break;
    case litehtml::list_style_type_circle:
        cairo_new_path(cr);
        cairo_arc(cr, x + w / 2, y + h / 2, std::max(0.5, std::min(w, h) / 2 - 0.5), 0, 2 * M_PI);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        break;
    case litehtml::list_style_type_square:
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        break;
    default:
        // Discs, and any other style the engine did not turn into text.
        cairo_new_path(cr);
        cairo_arc(cr, x + w / 2, y + h / 2, std::min(w, h) / 2, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    }
    end(cr);
}

cairo_surface_t* CairoContainer::image(const std::string& src)
{
    auto found = images_.find(src);
    if (found != images_.end())
        return found->second;
    cairo_surface_t* surface = nullptr;
    if (owner.facade && owner.facade->resolveResource) {
        if (auto path = owner.facade->resolveResource(src)) {
            // FIXME: only PNG images are decoded; JPEG images in pages are left out.
            auto* loaded = cairo_image_surface_create_from_png(path->c_str());
            if (cairo_surface_status(loaded) == CAIRO_STATUS_SUCCESS)
                surface = loaded;
            else
                cairo_surface_destroy(loaded);
        }
    }
    images_[src] = surface;
    return surface;
}

void CairoContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t*, bool)
{
    if (src)
        image(src);
}

void CairoContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*, litehtml::size& sz)
{
    sz = litehtml::size();
    if (!src)
        return;
    if (auto* surface = image(src)) {
        sz.width = cairo_image_surface_get_width(surface);
        sz.height = cairo_image_surface_get_height(surface);
    }
}

void CairoContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg)
{
    cairo_t* cr = begin(hdc);
    addRoundedRect(cr, bg.border_box, bg.border_radius);
    cairo_clip(cr);
    cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
    cairo_clip(cr);
    if (bg.color.alpha) {
        setSourceColor(cr, bg.color);
        cairo_paint(cr);
    }
    cairo_surface_t* surface = bg.image.empty() ? nullptr : image(bg.image);
    if (surface && bg.image_size.width > 0 && bg.image_size.height > 0) {
        int iw = cairo_image_surface_get_width(surface), ih = cairo_image_surface_get_height(surface);
        auto* pattern = cairo_pattern_create_for_surface(surface);
        cairo_matrix_t matrix;
        cairo_matrix_init_scale(&matrix, double(iw) / bg.image_size.width, double(ih) / bg.image_size.height);
        cairo_matrix_translate(&matrix, -bg.position_x, -bg.position_y);
        cairo_pattern_set_matrix(pattern, &matrix);
        cairo_pattern_set_extend(
            pattern, bg.repeat == litehtml::background_repeat_no_repeat ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_REPEAT);
        cairo_set_source(cr, pattern);
        if (bg.repeat == litehtml::background_repeat_repeat_x)
            cairo_rectangle(cr, bg.clip_box.x, bg.position_y, bg.clip_box.width, bg.image_size.height);
        else if (bg.repeat == litehtml::background_repeat_repeat_y)
            cairo_rectangle(cr, bg.position_x, bg.clip_box.y, bg.image_size.width, bg.clip_box.height);
        else if (bg.repeat == litehtml::background_repeat_no_repeat)
            cairo_rectangle(cr, bg.position_x, bg.position_y, bg.image_size.width, bg.image_size.height);
        else
            cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
    }
    end(cr);
}

void CairoContainer::draw_borders(
    litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& box, bool)
{
    // FIXME: every visible border style is drawn solid, and corners stay square.
    auto visible = [](const litehtml::border& b) {
        return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden;
    };
    cairo_t* cr = begin(hdc);
    auto side = [cr](const litehtml::border& b, double x, double y, double w, double h) {
        setSourceColor(cr, b.color);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
    };
    if (visible(borders.top))
        side(borders.top, box.x, box.y, box.width, borders.top.width);
    if (visible(borders.bottom))
        side(borders.bottom, box.x, box.bottom() - borders.bottom.width, box.width, borders.bottom.width);
    if (visible(borders.left))
        side(borders.left, box.x, box.y, borders.left.width, box.height);
    if (visible(borders.right))
        side(borders.right, box.right() - borders.right.width, box.y, borders.right.width, box.height);
    end(cr);
}

void CairoContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt)
{
    if (text.empty())
        return;
    gchar* changed = nullptr;
    switch (tt) {
    case litehtml::text_transform_uppercase:
        changed = g_utf8_strup(text.c_str(), -1);
        break;
    case litehtml::text_transform_lowercase:
        changed = g_utf8_strdown(text.c_str(), -1);
        break;
    case litehtml::text_transform_capitalize: {
        gunichar first = g_utf8_get_char(text.c_str());
        const char* rest = g_utf8_next_char(text.c_str());
        char buffer[8] = {};
        g_unichar_to_utf8(g_unichar_totitle(first), buffer);
        text = std::string(buffer) + rest;
        return;
    }
    default:
        return;
    }
    text = changed;
    g_free(changed);
}

void CairoContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring&)
{
    text.clear();
    if (!owner.facade || !owner.facade->resolveResource)
        return;
    if (auto path = owner.facade->resolveResource(url)) {
        if (auto contents = readTextFile(*path))
            text = *contents;
    }
}

void CairoContainer::get_media_features(litehtml::media_features& media) const
{
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = static_cast<int>(std::lround(viewportWidth));
    media.height = media.device_height = static_cast<int>(std::lround(viewportHeight));
    media.color = 8;
    media.color_index = 256;
    media.monochrome = 0;
    media.resolution = 96;
}

void CairoContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const
{
    std::string tag = defaults.language;
    if (tag.empty()) {
        const char* env = std::getenv("LANG");
        tag = env ? env : "";
        tag = tag.substr(0, tag.find_first_of(".@"));
        if (tag.empty() || tag == "C" || tag == "POSIX")
            tag = "en";
    }
    std::replace(tag.begin(), tag.end(), '_', '-');
    language = toLower(tag.substr(0, tag.find('-')));
    culture = tag.find('-') == std::string::npos ? std::string() : tag;
}

litehtml::tstring CairoContainer::resolve_color(const litehtml::tstring& color) const
{
    // Legacy attributes write colours as bare hex digits (color="FFFFFF").
    std::string value = trimmed(color, " \t\r\n");
    if (value.size() == 6 && isHexDigits(value))
        return "#" + value;
    return {};
}

void CairoContainer::split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& onWord,
    const std::function<void(const litehtml::tchar_t*)>& onSpace)
{
    // Words end at Pango's line-break opportunities, so that text without spaces (Chinese,
    // Japanese) can still wrap; each whitespace character is reported on its own.
    if (!text || !*text)
        return;
    if (!g_utf8_validate(text, -1, nullptr)) {
        onWord(text);
        return;
    }
    int length = static_cast<int>(std::strlen(text));
    long chars = g_utf8_strlen(text, length);
    std::vector<PangoLogAttr> attrs(static_cast<size_t>(chars) + 1);
    // The text's language: Japanese and Chinese line breaking differ in a few places.
    PangoLanguage* language = pango_context_get_language(measureContext_);
    pango_get_log_attrs(text, length, -1, language ? language : pango_language_get_default(), attrs.data(),
        static_cast<int>(attrs.size()));

    std::string word;
    const char* p = text;
    for (long i = 0; i < chars; ++i) {
        gunichar c = g_utf8_get_char(p);
        const char* next = g_utf8_next_char(p);
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (space) {
            if (!word.empty()) {
                onWord(word.c_str());
                word.clear();
            }
            std::string s(p, next);
            onSpace(s.c_str());
        } else {
            if (!word.empty() && attrs[static_cast<size_t>(i)].is_line_break) {
                onWord(word.c_str());
                word.clear();
            }
            word.append(p, next);
        }
        p = next;
    }
    if (!word.empty())
        onWord(word.c_str());
}

std::string cssColor(Color c)
{
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "rgba(%d, %d, %d, %.3f)", byte(c.red), byte(c.green), byte(c.blue),
        std::clamp(c.alpha, 0.0, 1.0));
    return buffer;
}

void collectText(const litehtml::element::ptr& element, std::string& out)
{
    if (!element)
        return;
    size_t count = element->get_children_count();
    const char* tag = element->get_tagName();
    std::string name = tag ? toLower(tag) : std::string();
    if (name == "style" || name == "script" || name == "title" || name == "head")
        return;
    if (name == "br") {
        out += ' ';
        return;
    }
    if (count == 0) {
        litehtml::tstring text;
        element->get_text(text);
        out += text;
        return;
    }
    bool block = isBlockDisplay(element->get_display());
    if (block)
        out += ' ';
    for (size_t i = 0; i < count; ++i)
        collectText(element->get_child(static_cast<int>(i)), out);
    if (block)
        out += ' ';
}

litehtml::element::ptr findAnchor(const litehtml::element::ptr& element, const std::string& fragment)
{
    if (!element)
        return nullptr;
    const char* id = element->get_attr("id");
    if (id && fragment == id)
        return element;
    const char* tag = element->get_tagName();
    const char* name = element->get_attr("name");
    if (tag && litehtml::t_strcasecmp(tag, "a") == 0 && name && fragment == name)
        return element;
    for (size_t i = 0; i < element->get_children_count(); ++i) {
        if (auto found = findAnchor(element->get_child(static_cast<int>(i)), fragment))
            return found;
    }
    return nullptr;
}

}

HtmlContainer::HtmlContainer()
    : impl_(std::make_unique<Impl>())
{
    impl_->facade = this;
}

HtmlContainer::~HtmlContainer()
{
    // The document's fonts go back to the container, so it goes first.
    impl_->document.reset();
}

void HtmlContainer::setHTML(const std::string& html, const HtmlDefaults& defaults)
{
    impl_->document.reset();
    impl_->container.clearImages();
    impl_->container.defaults = defaults;
    impl_->laidOutWidth = impl_->laidOutHeight = -1;

    impl_->context = std::make_unique<litehtml::context>();
    std::string css = masterStyleSheet;
    css += "html { color: " + cssColor(defaults.textColor) + "; }\n";
    impl_->context->load_master_stylesheet(css.c_str());
    impl_->document = litehtml::document::createFromUTF8(html.c_str(), &impl_->container, impl_->context.get());
}

bool HtmlContainer::hasDocument() const
{
    return impl_->document != nullptr;
}

double HtmlContainer::layout(double width, double viewportHeight)
{
    if (!impl_->document)
        return 0;
    if (width == impl_->laidOutWidth && viewportHeight == impl_->laidOutHeight)
        return contentHeight();
    impl_->container.viewportWidth = width;
    impl_->container.viewportHeight = viewportHeight;
    impl_->document->media_changed();
    impl_->document->render(std::max(1, static_cast<int>(std::floor(width))));
    impl_->laidOutWidth = width;
    impl_->laidOutHeight = viewportHeight;
    return contentHeight();
}

double HtmlContainer::contentWidth() const
{
    return impl_->document ? impl_->document->width() : 0;
}

double HtmlContainer::contentHeight() const
{
    return impl_->document ? impl_->document->height() : 0;
}

void HtmlContainer::draw(cairo_t* cr, Point origin, Rect clip)
{
    if (!impl_->document || !cr)
        return;
    cairo_save(cr);
    cairo_translate(cr, origin.x, origin.y);
    impl_->container.prepareToDraw(cr);
    litehtml::position area(static_cast<int>(std::floor(clip.minX() - origin.x)),
        static_cast<int>(std::floor(clip.minY() - origin.y)), static_cast<int>(std::ceil(clip.width())) + 1,
        static_cast<int>(std::ceil(clip.height())) + 1);
    impl_->document->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &area);
    cairo_restore(cr);
}

std::string HtmlContainer::plainText() const
{
    if (!impl_->document)
        return {};
    std::string raw;
    collectText(impl_->document->root(), raw);
    std::string out;
    bool pendingSpace = false;
    for (char c : raw) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

std::optional<std::string> HtmlContainer::linkAt(Point point)
{
    if (!impl_->document)
        return std::nullopt;
    int x = static_cast<int>(std::floor(point.x)), y = static_cast<int>(std::floor(point.y));
    litehtml::position::vector redraw;
    impl_->container.clickedLink.reset();
    impl_->document->on_mouse_over(x, y, x, y, redraw);
    impl_->document->on_lbutton_down(x, y, x, y, redraw);
    impl_->document->on_lbutton_up(x, y, x, y, redraw);
    impl_->document->on_mouse_leave(redraw);
    auto link = impl_->container.clickedLink;
    impl_->container.clickedLink.reset();
    return link;
}

std::optional<double> HtmlContainer::anchorPosition(const std::string& fragment)
{
    if (!impl_->document || fragment.empty())
        return std::nullopt;
    auto element = findAnchor(impl_->document->root(), fragment);
    if (!element)
        return std::nullopt;
    return element->get_placement().y;
}

}
