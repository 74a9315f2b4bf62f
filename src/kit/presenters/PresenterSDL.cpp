#include "kit/presenters/PresenterSDL.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/script/ScriptRunner.h"
#include "kit/ui/Window.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kit {

namespace {

constexpr int maximumAutomaticScale = 8;
// The longest the loop sleeps without looking at the run loop. Posted work wakes SDL's
// event wait through the run loop's wake-up handler, so this is only a safety net.
constexpr auto longestSleep = std::chrono::milliseconds(500);

constexpr int mouseFinger = 1;
constexpr int mirroredFinger = 2;
constexpr int firstScreenFinger = 11;

}

struct PresenterSDL::Native {
    SDL_Window* window { nullptr };
    SDL_Renderer* renderer { nullptr };
    SDL_Texture* texture { nullptr };
    Uint32 wakeEvent { 0 };
    bool needsRepresent { false };

    ~Native()
    {
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        // The last subsystem out shuts SDL down, freeing its D-Bus connection.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
    }
};

std::unique_ptr<PresenterSDL> PresenterSDL::create(std::shared_ptr<Window> window, PresenterOptions options)
{
    // The same pictures everywhere (no GPU driver differences); our own signal handling;
    // touchscreens as fingers only, the mouse as the mouse only.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        logf("presenter: SDL cannot start video: %s", SDL_GetError());
        return nullptr;
    }
    auto native = std::make_unique<Native>();
    const char* driver = SDL_GetCurrentVideoDriver();
    logf("presenter: SDL video driver %s", driver ? driver : "(none)");
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        log("presenter: no display for a window");
        return nullptr;
    }

    int scale = 1;
    if (options.scale) {
        scale = *options.scale;
    } else {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            int fits = std::min(usable.h / int(pointHeight), usable.w / int(pointWidth));
            scale = std::clamp(fits, 1, maximumAutomaticScale);
        }
    }
    const int width = int(pointWidth) * scale;
    const int height = int(pointHeight) * scale;

    native->window = SDL_CreateWindow("Lumivane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_SHOWN);
    if (!native->window) {
        logf("presenter: SDL cannot create the window: %s", SDL_GetError());
        return nullptr;
    }
    native->renderer = SDL_CreateRenderer(native->window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
    if (!native->renderer)
        native->renderer = SDL_CreateRenderer(native->window, -1, SDL_RENDERER_SOFTWARE);
    if (!native->renderer) {
        logf("presenter: SDL cannot create the renderer: %s", SDL_GetError());
        return nullptr;
    }
    // Cairo's RGB24/ARGB32 pixels are SDL's ARGB8888; the frame is opaque, so no blending.
    native->texture = SDL_CreateTexture(native->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!native->texture) {
        logf("presenter: SDL cannot create the texture: %s", SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(native->texture, SDL_BLENDMODE_NONE);
    native->wakeEvent = SDL_RegisterEvents(1);

    auto presenter = std::unique_ptr<PresenterSDL>(new PresenterSDL(std::move(window), options, std::move(native), scale));
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(presenter->native_->window, &mode) == 0 && mode.refresh_rate > 0)
        presenter->refreshInterval_ = Seconds(1.0 / mode.refresh_rate);
    logf("presenter: window %dx%d at scale %d", width, height, scale);
    return presenter;
}

PresenterSDL::PresenterSDL(std::shared_ptr<Window> window, PresenterOptions options, std::unique_ptr<Native> native, int scale)
    : Presenter(std::move(window), options)
    , native_(std::move(native))
    , scale_(scale)
{
}

PresenterSDL::~PresenterSDL() = default;

void PresenterSDL::wakeFromAnyThread()
{
    // SDL_PushEvent may be called from any thread; the event only ends the wait.
    SDL_Event event;
    SDL_zero(event);
    event.type = native_->wakeEvent;
    SDL_PushEvent(&event);
}

Point PresenterSDL::pointFromPixels(int x, int y) const
{
    return { double(x) / scale_, double(y) / scale_ };
}

int PresenterSDL::fingerIdFor(int64_t sdlFinger, bool create)
{
    if (auto found = fingers_.find(sdlFinger); found != fingers_.end())
        return found->second;
    if (!create)
        return -1;
    int id = firstScreenFinger;
    for (bool taken = true; taken; ) {
        taken = false;
        for (const auto& [finger, known] : fingers_) {
            if (known == id) {
                ++id;
                taken = true;
            }
        }
    }
    fingers_[sdlFinger] = id;
    return id;
}

void PresenterSDL::handleKey(int keycode, bool repeat)
{
    switch (keycode) {
    case SDLK_VOLUMEUP:
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
        // A held key repeats; a volume button press is one press.
        if (!repeat)
            pressVolumeButton(true);
        return;
    case SDLK_VOLUMEDOWN:
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
        if (!repeat)
            pressVolumeButton(false);
        return;
    case SDLK_m:
        if (!repeat)
            memoryWarning();
        return;
    default:
        break;
    }
    if (keycode >= SDLK_0 && keycode <= SDLK_6 && !repeat)
        setDeviceOrientation(keycode - SDLK_0);
}

void PresenterSDL::handleEvent(const void* opaque)
{
    const SDL_Event& event = *static_cast<const SDL_Event*>(opaque);
    switch (event.type) {
    case SDL_QUIT:
        requestTermination();
        return;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            log("presenter: focus lost");
            mouseDown_ = false;
            fingers_.clear();
            resignActive();
            return;
        case SDL_WINDOWEVENT_CLOSE:
            requestTermination();
            return;
        case SDL_WINDOWEVENT_EXPOSED:
            native_->needsRepresent = true;
            return;
        default:
            return;
        }
    case SDL_MOUSEBUTTONDOWN: {
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT || mouseDown_)
            return;
        Point point = pointFromPixels(event.button.x, event.button.y);
        mouseDown_ = true;
        mouseMirrored_ = (SDL_GetModState() & (KMOD_SHIFT | KMOD_CTRL)) != 0;
        pressPoint_ = point;
        std::vector<FingerChange> changes { { mouseFinger, TouchPhase::Began, point } };
        if (mouseMirrored_) {
            logf("presenter: two fingers mirrored about %.1f %.1f", point.x, point.y);
            changes.push_back({ mirroredFinger, TouchPhase::Began, point });
        }
        touches(changes);
        return;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONUP: {
        bool up = event.type == SDL_MOUSEBUTTONUP;
        if (!mouseDown_ || (up && event.button.button != SDL_BUTTON_LEFT))
            return;
        if ((up ? event.button.which : event.motion.which) == SDL_TOUCH_MOUSEID)
            return;
        Point point = up ? pointFromPixels(event.button.x, event.button.y) : pointFromPixels(event.motion.x, event.motion.y);
        TouchPhase phase = up ? TouchPhase::Ended : TouchPhase::Moved;
        std::vector<FingerChange> changes { { mouseFinger, phase, point } };
        if (mouseMirrored_) {
            Point mirrored { 2 * pressPoint_.x - point.x, 2 * pressPoint_.y - point.y };
            changes.push_back({ mirroredFinger, phase, mirrored });
        }
        if (up) {
            mouseDown_ = false;
            if (mouseMirrored_)
                logf("presenter: two fingers lifted at %.1f %.1f and %.1f %.1f", changes[0].location.x, changes[0].location.y,
                    changes[1].location.x, changes[1].location.y);
        }
        touches(changes);
        return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        bool down = event.type == SDL_FINGERDOWN;
        int id = fingerIdFor(event.tfinger.fingerId, down);
        if (id < 0)
            return;
        Point point { double(event.tfinger.x) * pointWidth, double(event.tfinger.y) * pointHeight };
        TouchPhase phase = down ? TouchPhase::Began : event.type == SDL_FINGERUP ? TouchPhase::Ended : TouchPhase::Moved;
        if (event.type == SDL_FINGERUP)
            fingers_.erase(event.tfinger.fingerId);
        touches({ { id, phase, point } });
        return;
    }
    case SDL_KEYDOWN:
        handleKey(event.key.keysym.sym, event.key.repeat != 0);
        return;
    default:
        return;
    }
}

void PresenterSDL::presentFrame()
{
    cairo_surface_t* surface = compositor_.render(*window_, scale_);
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_surface_flush(surface);
    SDL_UpdateTexture(native_->texture, nullptr, cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface));
    SDL_RenderCopy(native_->renderer, native_->texture, nullptr, nullptr);
    SDL_RenderPresent(native_->renderer);
    native_->needsRepresent = false;
    lastPresent_ = std::chrono::steady_clock::now();
    if (!framePresented_) {
        framePresented_ = true;
        log("presenter: first frame presented");
    }
}

void PresenterSDL::advance(Seconds duration)
{
    // Called by the script while it is being stepped: the loop resumes it once the time
    // has passed, presenting frames and handling input meanwhile.
    scriptResumeTime_ = RunLoop::main().now() + std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
    scriptAdvanced_ = true;
}

void PresenterSDL::stepScript(ScriptRunner& script)
{
    scriptAdvanced_ = false;
    while (!scriptAdvanced_ && !isTerminationRequested()) {
        if (!script.step()) {
            // The end of a script, its quit, or its error: the program ends in order.
            requestTermination();
            return;
        }
    }
}

void PresenterSDL::run(ScriptRunner* script)
{
    auto& loop = RunLoop::main();
    log(script ? "presenter: window, playing a script in real time" : "presenter: window");
    // Work posted from other threads ends SDL's event wait.
    loop.setWakeUpHandler([this] { wakeFromAnyThread(); });
    loop.runDue();
    presentFrame();
    scriptResumeTime_ = loop.now();

    while (!isTerminationRequested()) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            handleEvent(&event);
        if (isTerminationRequested())
            break;
        loop.runDue();
        if (script && loop.now() >= scriptResumeTime_) {
            stepScript(*script);
            if (isTerminationRequested())
                break;
        }

        const auto realNow = std::chrono::steady_clock::now();
        const auto refresh = std::chrono::duration_cast<std::chrono::nanoseconds>(refreshInterval_);
        bool frameDue = compositor_.needsFrame(*window_);
        if (frameDue && realNow - lastPresent_ >= refresh) {
            presentFrame();
            frameDue = compositor_.needsFrame(*window_);
        } else if (native_->needsRepresent) {
            SDL_RenderCopy(native_->renderer, native_->texture, nullptr, nullptr);
            SDL_RenderPresent(native_->renderer);
            native_->needsRepresent = false;
        }

        // Sleep until the next input, the next frame, timer or script step, whichever
        // comes first (the run loop's clock is the real one here).
        auto deadline = loop.now() + longestSleep;
        if (auto due = loop.nextDueTime())
            deadline = std::min(deadline, *due);
        if (script)
            deadline = std::min(deadline, scriptResumeTime_);
        if (frameDue)
            deadline = std::min(deadline, loop.now() + (lastPresent_ + refresh - std::chrono::steady_clock::now()));
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - loop.now()).count();
        if (wait > 0 && SDL_WaitEventTimeout(&event, int(wait)))
            handleEvent(&event);
    }
    loop.setWakeUpHandler({});
    terminateApplication();
}

}
