#include "app/SampleAppDelegate.h"

#include "kit/foundation/Log.h"
#include "kit/nib/ClassRegistry.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"

#include <numbers>

using namespace kit;

void SampleAppDelegate::registerClass(ClassRegistry& registry)
{
    registry.registerClass("SampleAppDelegate", [] { return std::make_shared<SampleAppDelegate>(); });
}

bool SampleAppDelegate::hasSelector(std::string_view selector) const
{
    return selector == "startAnimation:" || selector == "switchPages:" || selector == "animationDidStop:";
}

bool SampleAppDelegate::invokeSelector(std::string_view selector, Object* argument)
{
    if (selector == "startAnimation:") {
        startAnimation(argument);
        return true;
    }
    if (selector == "switchPages:") {
        switchPages(argument);
        return true;
    }
    if (selector == "animationDidStop:") {
        animationDidStop(argument);
        return true;
    }
    return Object::invokeSelector(selector, argument);
}

bool SampleAppDelegate::setOutlet(std::string_view name, std::shared_ptr<Object> value)
{
    if (name == "window") {
        window = std::dynamic_pointer_cast<Window>(value);
        return window != nullptr;
    }
    if (name == "titleLabel") {
        titleLabel = dynamic_cast<Label*>(value.get());
        return titleLabel != nullptr;
    }
    if (name == "box") {
        box = dynamic_cast<View*>(value.get());
        return box != nullptr;
    }
    if (name == "switcher") {
        switcher = dynamic_cast<View*>(value.get());
        return switcher != nullptr;
    }
    if (name == "pageA" || name == "pageB") {
        auto page = std::dynamic_pointer_cast<View>(value);
        (name == "pageA" ? pageA : pageB) = page;
        return page != nullptr;
    }
    return Object::setOutlet(name, std::move(value));
}

void SampleAppDelegate::applicationDidFinishLaunching(Application&)
{
    log("SampleAppDelegate: did finish launching");
    // The compositor keeps the last picture of views that have a layer; the page switch's
    // transition starts from that picture, so the switcher needs its layer from the start.
    if (switcher)
        switcher->layer();
    if (window)
        window->makeKeyAndVisible();
}

void SampleAppDelegate::applicationWillResignActive(Application&)
{
    log("SampleAppDelegate: will resign active");
}

void SampleAppDelegate::applicationWillTerminate(Application&)
{
    log("SampleAppDelegate: will terminate");
}

void SampleAppDelegate::applicationDidReceiveMemoryWarning(Application&)
{
    log("SampleAppDelegate: memory warning");
}

void SampleAppDelegate::startAnimation(Object*)
{
    if (!box)
        return;
    ++moves;
    // The box travels between the left and the right of the window, turning a quarter on
    // the way out and back again on the way home.
    bool outward = moves % 2 == 1;
    View::beginAnimations("moveBox");
    View::setAnimationDuration(Seconds(0.6));
    View::setAnimationCurve(AnimationCurve::EaseInOut);
    View::setAnimationBeginsFromCurrentState(true);
    View::setAnimationDelegate(this);
    View::setAnimationDidStopSelector("animationDidStop:");
    box->setCenter({ outward ? 240.0 : 80.0, box->center().y });
    box->setTransform(outward ? AffineTransform::makeRotation(std::numbers::pi / 4) : AffineTransform::identity());
    View::commitAnimations();
    if (titleLabel)
        titleLabel->setText("Moved " + std::to_string(moves) + (moves == 1 ? " time" : " times"));
}

void SampleAppDelegate::animationDidStop(Object* animationID)
{
    auto* identifier = dynamic_cast<StringObject*>(animationID);
    logf("SampleAppDelegate: animation %s stopped", identifier ? identifier->value().c_str() : "?");
}

void SampleAppDelegate::switchPages(Object*)
{
    if (!switcher || !pageA || !pageB)
        return;
    bool showingA = pageA->superview() == switcher;
    auto& leaving = showingA ? pageA : pageB;
    auto& coming = showingA ? pageB : pageA;
    leaving->removeFromSuperview();
    coming->setFrame(switcher->bounds());
    switcher->addSubview(coming);

    auto transition = Transition::create();
    transition->setType(TransitionType::Push);
    transition->setSubtype(showingA ? TransitionSubtype::FromRight : TransitionSubtype::FromLeft);
    transition->setDuration(Seconds(0.4));
    transition->setTimingFunction(AnimationCurve::EaseInOut);
    transition->setDelegate(this);
    switcher->layer().addAnimation(transition, "switch");
}

void SampleAppDelegate::animationDidStop(Transition&, bool finished)
{
    logf("SampleAppDelegate: page switch %s", finished ? "finished" : "interrupted");
}
