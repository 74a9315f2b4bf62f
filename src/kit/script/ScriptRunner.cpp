#include "kit/script/ScriptRunner.h"

#include <cmath>

namespace kit {

namespace {

// Steps needed to cover `length` in steps of at most one point. A hair of tolerance keeps
// lengths such as 3.0000000000000004 (from arithmetic on the script's numbers) at 3.
int stepsFor(double length)
{
    return static_cast<int>(std::ceil(length - 1e-9));
}

Point lerp(Point a, Point b, double t)
{
    if (t >= 1)
        return b;
    return { a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t };
}

}

ScriptRunner::ScriptRunner(Script script, ScriptHost& host)
    : script_(std::move(script))
    , host_(host)
{
}

bool ScriptRunner::step()
{
    if (finished_)
        return false;
    while (pending_.empty()) {
        if (nextCommand_ == script_.commands.size()) {
            finished_ = true;
            return false;
        }
        const ScriptCommand& command = script_.commands[nextCommand_++];
        currentLine_ = command.line;
        if (auto expanded = expand(command); !expanded) {
            error_ = "script:" + std::to_string(currentLine_) + ": " + expanded.error();
            finished_ = true;
            return false;
        }
    }
    Action action = std::move(pending_.front());
    pending_.pop_front();
    if (auto result = action(); !result) {
        error_ = "script:" + std::to_string(currentLine_) + ": " + result.error();
        pending_.clear();
        finished_ = true;
        return false;
    }
    if (quit_) {
        finished_ = true;
        return false;
    }
    return true;
}

Result<void> ScriptRunner::run()
{
    while (step()) { }
    if (error_)
        return makeError(*error_);
    return {};
}

int ScriptRunner::gestureFinger(const std::set<int>& taken) const
{
    int id = 0;
    while (fingersDown_.contains(id) || taken.contains(id))
        ++id;
    return id;
}

void ScriptRunner::addMoves(int steps, Seconds duration, std::function<std::vector<FingerChange>(double)> changesAt)
{
    if (steps <= 0) {
        pending_.push_back([this, duration] {
            host_.advance(duration);
            return Result<void> {};
        });
        return;
    }
    Seconds interval = duration / steps;
    for (int i = 1; i <= steps; ++i) {
        pending_.push_back([this, interval] {
            host_.advance(interval);
            return Result<void> {};
        });
        pending_.push_back([this, changes = changesAt(i == steps ? 1.0 : double(i) / steps)] {
            host_.touches(changes);
            return Result<void> {};
        });
    }
}

Result<void> ScriptRunner::expand(const ScriptCommand& c)
{
    auto call = [this](std::function<void()> f) {
        pending_.push_back([f = std::move(f)] {
            f();
            return Result<void> {};
        });
    };
    auto event = [&call, this](std::vector<FingerChange> changes) {
        call([this, changes = std::move(changes)] { host_.touches(changes); });
    };
    auto advance = [&call, this](Seconds duration) { call([this, duration] { host_.advance(duration); }); };
    std::string name(scriptCommandName(c.kind));

    switch (c.kind) {
    case ScriptCommandKind::Wait:
        advance(c.duration);
        break;
    case ScriptCommandKind::WaitSaved:
        call([this] { host_.waitForShots(); });
        call([this] { host_.waitSaved(); });
        break;
    case ScriptCommandKind::TouchDown:
        if (!fingersDown_.insert(c.touchId).second)
            return makeError(name + ": finger " + std::to_string(c.touchId) + " is already down");
        event({ { c.touchId, TouchPhase::Began, c.point } });
        break;
    case ScriptCommandKind::TouchMove:
    case ScriptCommandKind::TouchUp: {
        if (!fingersDown_.contains(c.touchId))
            return makeError(name + ": finger " + std::to_string(c.touchId) + " is not down");
        bool up = c.kind == ScriptCommandKind::TouchUp;
        if (up)
            fingersDown_.erase(c.touchId);
        event({ { c.touchId, up ? TouchPhase::Ended : TouchPhase::Moved, c.point } });
        break;
    }
    case ScriptCommandKind::Tap:
    case ScriptCommandKind::Hold: {
        int id = gestureFinger({});
        event({ { id, TouchPhase::Began, c.point } });
        advance(c.kind == ScriptCommandKind::Tap ? tapDuration : c.duration);
        event({ { id, TouchPhase::Ended, c.point } });
        break;
    }
    case ScriptCommandKind::Drag: {
        int id = gestureFinger({});
        Point from = c.point, to = c.endPoint;
        event({ { id, TouchPhase::Began, from } });
        addMoves(stepsFor(distance(from, to)), c.duration, [=](double t) {
            return std::vector<FingerChange> { { id, TouchPhase::Moved, lerp(from, to, t) } };
        });
        event({ { id, TouchPhase::Ended, to } });
        break;
    }
    case ScriptCommandKind::Pinch: {
        int left = gestureFinger({});
        int right = gestureFinger({ left });
        Point centre = c.point;
        double d1 = c.startDistance, d2 = c.endDistance;
        auto fingersAt = [=](double separation, TouchPhase phase) {
            return std::vector<FingerChange> {
                { left, phase, { centre.x - separation / 2, centre.y } },
                { right, phase, { centre.x + separation / 2, centre.y } },
            };
        };
        event(fingersAt(d1, TouchPhase::Began));
        addMoves(stepsFor(std::abs(d2 - d1)), c.duration,
            [=](double t) { return fingersAt(t >= 1 ? d2 : d1 + (d2 - d1) * t, TouchPhase::Moved); });
        event(fingersAt(d2, TouchPhase::Ended));
        break;
    }
    case ScriptCommandKind::VolumeUp:
    case ScriptCommandKind::VolumeDown:
        call([this, up = c.kind == ScriptCommandKind::VolumeUp] { host_.volume(up); });
        break;
    case ScriptCommandKind::Orientation:
        call([this, o = c.orientation] { host_.orientation(o); });
        break;
    case ScriptCommandKind::MemoryWarning:
        call([this] { host_.memoryWarning(); });
        break;
    case ScriptCommandKind::ResignActive:
        call([this] { host_.resignActive(); });
        break;
    case ScriptCommandKind::Location:
        call([this, c] { host_.location(c.latitude, c.longitude, c.accuracy); });
        break;
    case ScriptCommandKind::LocationFail:
        call([this] { host_.locationFail(); });
        break;
    case ScriptCommandKind::CameraNext:
        call([this] { host_.nextCamera(); });
        break;
    case ScriptCommandKind::WaitCamera:
    case ScriptCommandKind::WaitCameraLost:
        call([this, live = c.kind == ScriptCommandKind::WaitCamera] { host_.waitForCamera(live); });
        break;
    case ScriptCommandKind::Option:
        call([this, name = c.option, state = c.optionState] { host_.option(name, state); });
        break;
    case ScriptCommandKind::Screenshot:
    case ScriptCommandKind::Dump: {
        bool screenshot = c.kind == ScriptCommandKind::Screenshot;
        pending_.push_back([this, screenshot, file = c.file, name]() -> Result<void> {
            auto result = screenshot ? host_.screenshot(file) : host_.dump(file);
            if (!result)
                return makeError(name + ": " + result.error());
            return {};
        });
        break;
    }
    case ScriptCommandKind::Quit:
        call([this] {
            quit_ = true;
            host_.quit();
        });
        break;
    }
    return {};
}

}
