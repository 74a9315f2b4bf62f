#include "kit/ui/Window.h"

#include "kit/ui/Application.h"

#include <algorithm>

namespace kit {

namespace {
Window* theKeyWindow = nullptr;
}

std::shared_ptr<Window> Window::create(Rect frame)
{
    return std::make_shared<Window>(frame);
}

Window::Window(Rect frame)
    : View(frame)
{
}

Window::~Window()
{
    if (theKeyWindow == this)
        theKeyWindow = nullptr;
    if (Application::hasSharedApplication()) {
        auto& app = Application::sharedApplication();
        if (app.keyWindow() == this)
            app.setKeyWindow(nullptr);
    }
}

void Window::makeKeyAndVisible()
{
    theKeyWindow = this;
    setHidden(false);
    Application::sharedApplication().setKeyWindow(this);
}

bool Window::isKeyWindow() const
{
    return theKeyWindow == this;
}

Window* Window::keyWindow()
{
    return theKeyWindow;
}

TouchSet Window::activeTouches() const
{
    TouchSet result;
    for (const auto& t : tracked_)
        result.push_back(t.touch);
    return result;
}

void Window::sendTouch(int fingerId, TouchPhase phase, Point windowPoint, MonotonicTime time)
{
    sendTouches({ TouchInput { fingerId, phase, windowPoint } }, time);
}

void Window::cancelAllTouches(MonotonicTime time)
{
    std::vector<TouchInput> inputs;
    for (const auto& t : tracked_)
        inputs.push_back({ t.touch->identifier(), TouchPhase::Cancelled, t.touch->windowLocation_ });
    ignoredFingers_.clear();
    if (!inputs.empty())
        sendTouches(inputs, time);
}

void Window::sendTouches(const std::vector<TouchInput>& inputs, MonotonicTime time)
{
    auto findTracked = [this](int id) {
        return std::find_if(
            tracked_.begin(), tracked_.end(), [id](const TrackedTouch& t) { return t.touch->identifier() == id; });
    };
    auto isIgnored = [this](int id) {
        return std::find(ignoredFingers_.begin(), ignoredFingers_.end(), id) != ignoredFingers_.end();
    };

    // Every touch not changing in this event is stationary.
    for (auto& t : tracked_) {
        t.touch->phase_ = TouchPhase::Stationary;
        t.touch->previousWindowLocation_ = t.touch->windowLocation_;
    }

    std::vector<std::shared_ptr<Touch>> changed;
    for (const auto& input : inputs) {
        auto it = findTracked(input.fingerId);
        if (input.phase == TouchPhase::Began) {
            if (it != tracked_.end() || isIgnored(input.fingerId))
                continue;
            auto touch = std::make_shared<Touch>();
            touch->identifier_ = input.fingerId;
            touch->windowLocation_ = input.windowPoint;
            touch->previousWindowLocation_ = input.windowPoint;
            touch->phase_ = TouchPhase::Began;
            touch->timestamp_ = time;
            touch->window_ = this;
            Event probe;
            probe.timestamp_ = time;
            View* hit = hitTest(convertPointFromView(input.windowPoint, nullptr), &probe);
            bool taken = hit != nullptr;
            if (hit && !hit->isMultipleTouchEnabled()) {
                taken = std::none_of(
                    tracked_.begin(), tracked_.end(), [hit](const TrackedTouch& t) { return t.view.get() == hit; });
            }
            if (!taken) {
                ignoredFingers_.push_back(input.fingerId);
                continue;
            }
            int tapCount = 1;
            if (hasLastTap_ && Seconds(time - lastTapTime_) <= multipleTapInterval
                && distance(lastTapPoint_, input.windowPoint) <= multipleTapDistance)
                tapCount = lastTapCount_ + 1;
            touch->tapCount_ = tapCount;
            touch->view_ = hit;
            // A view not owned through a shared_ptr (a window on the stack) is kept by its owner.
            tracked_.push_back({ touch, std::static_pointer_cast<View>(hit->weak_from_this().lock()) });
            changed.push_back(touch);
            continue;
        }
        if (it == tracked_.end()) {
            if (input.phase == TouchPhase::Ended || input.phase == TouchPhase::Cancelled)
                ignoredFingers_.erase(
                    std::remove(ignoredFingers_.begin(), ignoredFingers_.end(), input.fingerId), ignoredFingers_.end());
            continue;
        }
        auto& touch = it->touch;
        touch->windowLocation_ = input.windowPoint;
        touch->timestamp_ = time;
        touch->phase_ = input.phase == TouchPhase::Stationary ? TouchPhase::Stationary : input.phase;
        if (input.phase == TouchPhase::Moved && touch->windowLocation_ == touch->previousWindowLocation_)
            touch->phase_ = TouchPhase::Stationary;
        if (touch->phase_ != TouchPhase::Stationary)
            changed.push_back(touch);
    }
    if (changed.empty())
        return;

    // The event holds every touch down, the ending ones included; the views are kept alive
    // for the delivery even if a handler takes them out of the tree.
    Event event;
    event.timestamp_ = time;
    std::vector<std::shared_ptr<View>> keepAlive;
    for (const auto& t : tracked_) {
        event.allTouches_.push_back(t.touch);
        keepAlive.push_back(t.view);
    }

    for (TouchPhase phase : { TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled }) {
        std::vector<View*> views;
        for (const auto& touch : changed) {
            if (touch->phase_ == phase && std::find(views.begin(), views.end(), touch->view_) == views.end())
                views.push_back(touch->view_);
        }
        for (View* view : views) {
            TouchSet set;
            for (const auto& touch : changed) {
                if (touch->phase_ == phase && touch->view_ == view)
                    set.push_back(touch);
            }
            switch (phase) {
            case TouchPhase::Began:
                view->touchesBegan(set, event);
                break;
            case TouchPhase::Moved:
                view->touchesMoved(set, event);
                break;
            case TouchPhase::Ended:
                view->touchesEnded(set, event);
                break;
            case TouchPhase::Cancelled:
                view->touchesCancelled(set, event);
                break;
            case TouchPhase::Stationary:
                break;
            }
        }
    }

    // Lifted fingers leave; a lift counts toward the next landing's tap count.
    for (const auto& touch : changed) {
        if (touch->phase_ != TouchPhase::Ended && touch->phase_ != TouchPhase::Cancelled)
            continue;
        if (touch->phase_ == TouchPhase::Ended) {
            hasLastTap_ = true;
            lastTapPoint_ = touch->windowLocation_;
            lastTapTime_ = time;
            lastTapCount_ = touch->tapCount_;
        } else {
            hasLastTap_ = false;
        }
        auto it = findTracked(touch->identifier());
        if (it != tracked_.end())
            tracked_.erase(it);
    }
}

const ObjectClass& Window::staticObjectClass()
{
    static const ObjectClass table = ObjectClass::define<Window>("UIWindow", View::staticObjectClass()).factory([] {
        return Window::create();
    });
    return table;
}

}
