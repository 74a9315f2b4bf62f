#include "optionsbar/ScrollerButton.h"

#include "kit/foundation/RunLoop.h"
#include "optionsbar/ScrollerButtonDelegate.h"

#include <nlohmann/json.hpp>

using namespace kit;

namespace lumivane {

namespace {

constexpr std::string_view updateLabelSelector = "updateLabel";
constexpr std::string_view hideOptionsLabelSelector = "hideOptionsLabel";

// The tip's pieces, with "%@" where the text goes.
constexpr std::string_view tipHeaderFormat
    = R"(<font face="Helvetica" color="#C0C0C0"><center><h3><font color="FFFFFF">%@</font></h3>)";
constexpr std::string_view tipStatesBegin = "<strong>";
constexpr std::string_view tipCurrentStateFormat = R"(<font color="00AEEF">%@</font>)";
constexpr std::string_view tipSeparator = " &#x22C5; ";
constexpr std::string_view tipEnd = "</strong></center></font>";

// Appends `format` with its one "%@" replaced by `text`; the text is inserted as it is and
// never read as a format.
void appendFormatted(std::string& out, std::string_view format, std::string_view text)
{
    auto at = format.find("%@");
    if (at == std::string_view::npos) {
        out += format;
        return;
    }
    out += format.substr(0, at);
    out += text;
    out += format.substr(at + 2);
}

}

std::shared_ptr<ScrollerButton> ScrollerButton::create(Rect frame, std::vector<std::shared_ptr<ImageView>> images,
    std::vector<std::string> toolTips, std::string title, Object* target, std::string selector, int savedState)
{
    auto button = std::make_shared<ScrollerButton>(
        CreateToken {}, frame, std::move(images), std::move(toolTips), std::move(title), target, std::move(selector));
    // Compared as unsigned, so that a negative saved state is out of range too.
    unsigned count = unsigned(button->imgArray.size());
    button->setState(unsigned(savedState) < count ? savedState : 0);
    return button;
}

ScrollerButton::ScrollerButton(CreateToken, Rect frame, std::vector<std::shared_ptr<ImageView>> images,
    std::vector<std::string> toolTips, std::string title, Object* target, std::string selector)
    : View(frame)
    , imgArray(std::move(images))
    , tooltips(std::move(toolTips))
    , title_(std::move(title))
    , target(target)
    , selector(std::move(selector))
{
    Rect inset { imageInsetX, imageInsetY, bounds().width() - 2 * imageInsetX, bounds().height() - 2 * imageInsetY };
    for (auto& image : imgArray) {
        image->setFrame(inset);
        image->setAlpha(0);
        addSubview(image);
    }
}

ScrollerButton::~ScrollerButton()
{
    // Pending requests retain the button, so none can be left when it goes; this is for a
    // button that was never shared-owned.
    RunLoop::main().cancelPreviousPerformRequests(*this);
}

const ObjectClass& ScrollerButton::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<ScrollerButton>("ScrollerButton", View::staticObjectClass())
                                         .selector(std::string(updateLabelSelector), &ScrollerButton::updateLabel)
                                         .selector("setNextState", &ScrollerButton::setNextState);
    return table;
}

ScrollerButtonDelegate* ScrollerButton::tipTarget() const
{
    return dynamic_cast<ScrollerButtonDelegate*>(target);
}

int ScrollerButton::getNextState() const
{
    if (imgArray.empty())
        return 0;
    return (currentIndex + 1) % int(imgArray.size());
}

void ScrollerButton::setState(int state)
{
    auto imageAt = [this](int index) -> ImageView* {
        return index >= 0 && size_t(index) < imgArray.size() ? imgArray[size_t(index)].get() : nullptr;
    };
    ImageView* oldImage = imageAt(currentIndex);
    ImageView* newImage = imageAt(state);
    View::beginAnimations();
    View::setAnimationDuration(crossFadeDuration);
    if (oldImage && oldImage != newImage)
        oldImage->setAlpha(0);
    if (newImage)
        newImage->setAlpha(1);
    View::commitAnimations();
    currentIndex = state;
    if (target)
        target->invokeSelector(selector, this);
}

void ScrollerButton::updateLabel()
{
    std::string html;
    appendFormatted(html, tipHeaderFormat, title_);
    html += tipStatesBegin;
    for (size_t i = 0; i < tooltips.size(); ++i) {
        if (int(i) == currentIndex)
            appendFormatted(html, tipCurrentStateFormat, tooltips[i]);
        else
            html += tooltips[i];
        if (i + 1 < tooltips.size())
            html += tipSeparator;
    }
    html += tipEnd;
    label = std::move(html);
    if (auto* delegate = tipTarget())
        delegate->showOptionsLabel(label);
}

void ScrollerButton::touchesBegan(const TouchSet&, const Event&)
{
    auto& loop = RunLoop::main();
    downTimeLimit = loop.now() + std::chrono::duration_cast<MonotonicTime::duration>(tapTimeLimit);
    auto* delegate = tipTarget();
    if (delegate && delegate->getTipsShowState()) {
        // The tip moves to this button at once and stays.
        loop.cancelPreviousPerformRequests(*target, hideOptionsLabelSelector);
        updateLabel();
        return;
    }
    loop.perform(*this, std::string(updateLabelSelector), tipDelay, [this] { updateLabel(); });
}

void ScrollerButton::touchesEnded(const TouchSet&, const Event&)
{
    auto& loop = RunLoop::main();
    if (downTimeLimit && *downTimeLimit - loop.now() > MonotonicTime::duration::zero()) {
        loop.cancelPreviousPerformRequests(*this);
        setNextState();
        if (auto* delegate = tipTarget(); delegate && delegate->getTipsShowState())
            updateLabel();
    }
    if (target) {
        auto* delegate = tipTarget();
        loop.perform(*target, std::string(hideOptionsLabelSelector), tipHideDelay, [delegate] {
            if (delegate)
                delegate->hideOptionsLabel();
        });
    }
    downTimeLimit.reset();
}

void ScrollerButton::dumpProperties(nlohmann::json& out) const
{
    View::dumpProperties(out);
    out["state"] = currentIndex;
    out["states"] = tooltips;
    out["selector"] = selector;
    out["optionTitle"] = title_;
}

}
