#include "kit/ui/HtmlView.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/ui/HtmlContainer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kit {

namespace {

// How far a finger may move before a touch counts as a drag rather than a tap.
constexpr double dragThreshold = 6;

std::string toLower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The scheme of an absolute URL ("http" for "http://…"), lower case; empty for a relative
// reference.
std::string schemeOf(const std::string& reference)
{
    if (reference.empty() || !std::isalpha(static_cast<unsigned char>(reference[0])))
        return {};
    for (size_t i = 1; i < reference.size(); ++i) {
        char c = reference[i];
        if (c == ':')
            return toLower(reference.substr(0, i));
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return {};
}

// Decodes %XX escapes; nothing when an escape is malformed or decodes to a NUL.
std::optional<std::string> percentDecoded(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
            return std::nullopt;
        char c = static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        if (c == '\0')
            return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

// "file:///a/b" → "/a/b"; anything else unchanged.
std::string withoutFileScheme(const std::string& url)
{
    if (schemeOf(url) != "file")
        return url;
    std::string rest = url.substr(5);
    if (rest.rfind("//", 0) == 0) {
        rest = rest.substr(2);
        // An authority other than the local host is not a local file.
        size_t slash = rest.find('/');
        std::string host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            return {};
        rest = slash == std::string::npos ? "/" : rest.substr(slash);
    }
    return rest;
}

std::string fileURL(const std::filesystem::path& path)
{
    return "file://" + path.string();
}

bool isInside(const std::filesystem::path& path, const std::filesystem::path& root)
{
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (rootEnd == root.end())
        return true;
    // A root written with a trailing slash ends in an empty component.
    return rootEnd->empty() && std::next(rootEnd) == root.end();
}

std::filesystem::path normalised(const std::filesystem::path& path)
{
    std::error_code error;
    auto result = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

std::optional<std::string> readFile(const std::filesystem::path& path, std::string& error)
{
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code)) {
        error = "no such page";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (!in || in.bad()) {
        error = "the page could not be read";
        return std::nullopt;
    }
    return buffer.str();
}

}

// MARK: - HtmlView

HtmlView::HtmlView(Rect frame)
    : View(frame)
    , container_(std::make_unique<HtmlContainer>())
{
    container_->resolveResource = [this](const std::string& reference) { return resolveResource(reference); };
}

HtmlView::~HtmlView() = default;

void HtmlView::setTextColor(Color color)
{
    if (color == textColor_)
        return;
    textColor_ = color;
    reparse();
}

void HtmlView::setFont(Font font)
{
    if (font == font_)
        return;
    font_ = std::move(font);
    reparse();
}

void HtmlView::setDocumentHTML(std::string html)
{
    html_ = std::move(html);
    contentOffset_ = {};
    reparse();
}

void HtmlView::reparse()
{
    HtmlDefaults defaults;
    defaults.fontFamily = font_.family;
    defaults.fontSize = font_.size;
    defaults.textColor = textColor_;
    // A bold default font makes the whole text bold, as it would in a label.
    std::string html = font_.bold ? "<b>" + html_ + "</b>" : html_;
    container_->setHTML(html, defaults);
    setNeedsDisplay();
}

void HtmlView::layoutIfNeeded()
{
    container_->layout(bounds().width(), bounds().height());
}

double HtmlView::contentHeight()
{
    layoutIfNeeded();
    return container_->contentHeight();
}

void HtmlView::setContentOffset(Point offset)
{
    double maxY = std::max(0.0, contentHeight() - bounds().height());
    Point clamped { 0, std::clamp(offset.y, 0.0, maxY) };
    if (clamped == contentOffset_)
        return;
    contentOffset_ = clamped;
    setNeedsDisplay();
}

bool HtmlView::scrollToFragment(const std::string& fragment)
{
    layoutIfNeeded();
    auto top = container_->anchorPosition(fragment);
    if (!top)
        return false;
    setContentOffset({ 0, *top });
    return true;
}

std::string HtmlView::plainText() const
{
    return container_->plainText();
}

void HtmlView::drawRect(GraphicsContext& context, Rect dirty)
{
    layoutIfNeeded();
    Rect area = bounds();
    Rect clip = dirty.intersection(area);
    if (clip.isEmpty())
        return;
    cairo_t* cr = context.cairo();
    context.saveGState();
    context.clipToRect(area);
    container_->draw(cr, { area.x() - contentOffset_.x, area.y() - contentOffset_.y }, clip);
    context.restoreGState();
}

void HtmlView::touchesBegan(const TouchSet& touches, const Event& event)
{
    if (!scrollEnabled_) {
        View::touchesBegan(touches, event);
        return;
    }
    if (trackedTouch_ || touches.empty())
        return;
    trackedTouch_ = touches.front().get();
    touchStart_ = trackedTouch_->locationInView(this);
    offsetAtTouchStart_ = contentOffset_;
    dragging_ = false;
}

void HtmlView::touchesMoved(const TouchSet& touches, const Event& event)
{
    if (!scrollEnabled_) {
        View::touchesMoved(touches, event);
        return;
    }
    for (auto& touch : touches) {
        if (touch.get() != trackedTouch_)
            continue;
        Point now = touch->locationInView(this);
        double dx = now.x - touchStart_.x, dy = now.y - touchStart_.y;
        if (!dragging_ && std::hypot(dx, dy) >= dragThreshold)
            dragging_ = true;
        if (dragging_)
            setContentOffset({ 0, offsetAtTouchStart_.y - dy });
    }
}

void HtmlView::touchesEnded(const TouchSet& touches, const Event& event)
{
    if (!scrollEnabled_) {
        View::touchesEnded(touches, event);
        return;
    }
    for (auto& touch : touches) {
        if (touch.get() != trackedTouch_)
            continue;
        trackedTouch_ = nullptr;
        if (dragging_)
            return;
        Point at = touch->locationInView(this);
        layoutIfNeeded();
        auto link = container_->linkAt(
            { at.x - bounds().x() + contentOffset_.x, at.y - bounds().y() + contentOffset_.y });
        if (link)
            linkActivated(*link);
        return;
    }
}

void HtmlView::touchesCancelled(const TouchSet& touches, const Event& event)
{
    if (!scrollEnabled_) {
        View::touchesCancelled(touches, event);
        return;
    }
    for (auto& touch : touches) {
        if (touch.get() == trackedTouch_)
            trackedTouch_ = nullptr;
    }
}

void HtmlView::dumpProperties(nlohmann::json& json) const
{
    View::dumpProperties(json);
    json["text"] = plainText();
}

// MARK: - TextView

std::shared_ptr<TextView> TextView::create(Rect frame)
{
    return std::make_shared<TextView>(frame);
}

TextView::TextView(Rect frame)
    : HtmlView(frame)
{
    setBackgroundColor(Color::whiteColor());
    setFont({ "Helvetica", 14, false });
}

// MARK: - WebView

std::shared_ptr<WebView> WebView::create(Rect frame)
{
    return std::make_shared<WebView>(frame);
}

WebView::WebView(Rect frame)
    : HtmlView(frame)
{
    setBackgroundColor(Color::whiteColor());
    setScrollEnabled(true);
}

std::filesystem::path WebView::resourceRoot() const
{
    if (!resourceRoot_.empty())
        return resourceRoot_;
    return Bundle::mainBundle().resourcePath();
}

bool WebView::shouldStartLoad(const std::string& url, NavigationType type)
{
    return !delegate_ || delegate_->webViewShouldStartLoad(*this, url, type);
}

bool WebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    std::filesystem::path base;
    if (!baseURL.empty()) {
        std::string scheme = schemeOf(baseURL);
        if (scheme.empty() || scheme == "file")
            base = withoutFileScheme(baseURL);
        if (base.empty())
            logf("WebView: ignored base URL that is not a local folder: %s", baseURL.c_str());
    }
    std::string url = base.empty() ? std::string("about:blank") : fileURL(base);
    if (!shouldStartLoad(url, NavigationType::Other))
        return false;
    if (delegate_)
        delegate_->webViewDidStartLoad(*this);
    std::error_code error;
    if (base.empty())
        directory_.clear();
    else if (std::filesystem::is_directory(base, error) || baseURL.back() == '/')
        directory_ = base;
    else
        directory_ = base.parent_path();
    file_.clear();
    url_ = url;
    setDocumentHTML(html);
    if (delegate_)
        delegate_->webViewDidFinishLoad(*this);
    return true;
}

bool WebView::loadFile(const std::string& path)
{
    std::string local = withoutFileScheme(path);
    if (local.empty()) {
        logf("WebView: not a local file: %s", path.c_str());
        return false;
    }
    std::string fragment;
    if (schemeOf(path) == "file") {
        if (auto hash = local.find('#'); hash != std::string::npos) {
            fragment = local.substr(hash + 1);
            local.erase(hash);
        }
        auto decoded = percentDecoded(local);
        if (!decoded) {
            logf("WebView: malformed file URL: %s", path.c_str());
            return false;
        }
        local = *decoded;
    }
    std::filesystem::path file = local;
    if (file.is_relative())
        file = (directory_.empty() ? resourceRoot() : directory_) / file;
    return loadPage(normalised(file), fragment, NavigationType::Other);
}

bool WebView::loadPage(const std::filesystem::path& file, const std::string& fragment, NavigationType type)
{
    std::string url = fileURL(file) + (fragment.empty() ? "" : "#" + fragment);
    if (!shouldStartLoad(url, type))
        return false;
    if (delegate_)
        delegate_->webViewDidStartLoad(*this);
    std::string error;
    auto html = readFile(file, error);
    if (!html) {
        logf("WebView: could not load %s: %s", file.c_str(), error.c_str());
        if (delegate_)
            delegate_->webViewDidFailLoad(*this, error);
        return false;
    }
    file_ = file;
    directory_ = file.parent_path();
    url_ = url;
    setDocumentHTML(std::move(*html));
    if (!fragment.empty())
        scrollToFragment(fragment);
    if (delegate_)
        delegate_->webViewDidFinishLoad(*this);
    return true;
}

std::optional<std::filesystem::path> WebView::confinedPath(const std::string& reference) const
{
    std::string scheme = schemeOf(reference);
    std::string path = reference;
    if (scheme == "file")
        path = withoutFileScheme(reference);
    else if (!scheme.empty())
        return std::nullopt;
    path = path.substr(0, path.find_first_of("?#"));
    auto decoded = percentDecoded(path);
    if (!decoded || decoded->empty())
        return std::nullopt;
    std::filesystem::path root = normalised(std::filesystem::absolute(resourceRoot()));
    std::filesystem::path target = *decoded;
    if (target.is_relative())
        target = (directory_.empty() ? root : directory_) / target;
    target = normalised(target);
    if (!isInside(target, root))
        return std::nullopt;
    return target;
}

bool WebView::followLink(const std::string& rawHref)
{
    std::string href = rawHref;
    href.erase(0, href.find_first_not_of(" \t\r\n"));
    href.erase(href.find_last_not_of(" \t\r\n") + 1);
    if (href.empty())
        return false;

    if (href[0] == '#') {
        std::string base = url_.substr(0, url_.find('#'));
        if (!shouldStartLoad(base + href, NavigationType::LinkClicked))
            return false;
        url_ = base + href;
        return scrollToFragment(href.substr(1));
    }

    std::string scheme = schemeOf(href);
    if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel") {
        if (!shouldStartLoad(href, NavigationType::LinkClicked))
            return false;
        if (!openExternal) {
            logf("WebView: no handler for external link %s", href.c_str());
            return false;
        }
        openExternal(href);
        return true;
    }
    if (!scheme.empty() && scheme != "file") {
        logf("WebView: refused link with unsupported scheme: %s", href.c_str());
        return false;
    }

    auto target = confinedPath(href);
    if (!target) {
        logf("WebView: refused link outside the resources folder: %s", href.c_str());
        return false;
    }
    std::string fragment;
    if (auto hash = href.find('#'); hash != std::string::npos)
        fragment = href.substr(hash + 1);
    if (!fragment.empty() && !file_.empty() && *target == file_) {
        std::string url = fileURL(file_) + "#" + fragment;
        if (!shouldStartLoad(url, NavigationType::LinkClicked))
            return false;
        url_ = url;
        return scrollToFragment(fragment);
    }
    return loadPage(*target, fragment, NavigationType::LinkClicked);
}

std::optional<std::string> WebView::resolveResource(const std::string& reference)
{
    auto target = confinedPath(reference);
    std::error_code error;
    if (!target || !std::filesystem::is_regular_file(*target, error))
        return std::nullopt;
    return target->string();
}

void WebView::dumpProperties(nlohmann::json& json) const
{
    HtmlView::dumpProperties(json);
    json["url"] = url_;
}

const ObjectClass& HtmlView::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<HtmlView>("HtmlView", View::staticObjectClass());
    return table;
}

const ObjectClass& TextView::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<TextView>("UITextView", HtmlView::staticObjectClass())
                                         .factory([] { return TextView::create(); });
    return table;
}

const ObjectClass& WebView::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<WebView>("UIWebView", HtmlView::staticObjectClass())
                                         .factory([] { return WebView::create(); });
    return table;
}

}
