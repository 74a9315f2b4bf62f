#include "kit/presenters/PresenterSDL.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/script/ScriptRunner.h"
#include "kit/ui/Window.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kit {

namespace {

constexpr int maximumAutomaticScale = 8;
// The longest the loop sleeps without looking at the run loop. Posted work wakes SDL's
// event wait through the run loop's wake-up handler, so this is only a safety net.
constexpr auto longestSleep = std::chrono::milliseconds(500);

constexpr int mouseFinger = 1;
constexpr int mirroredFinger = 2;
constexpr int firstScreenFinger = 11;

// The application's icon as the build renders it among the resources.
constexpr const char* iconResource = "io.github.lumivane.Lumivane";

void setWindowIcon(SDL_Window* window)
{
    auto path = Bundle::mainBundle().pathForResource(iconResource, "png");
    if (!path) {
        logf("presenter: no window icon: %s.png is not among the resources", iconResource);
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path->c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        logf("presenter: cannot read the window icon %s", path->c_str());
        cairo_surface_destroy(surface);
        return;
    }
    // SDL wants straight alpha; Cairo's is premultiplied.
    cairo_surface_t* icon = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    cairo_t* cr = cairo_create(icon);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_surface_flush(icon);
    const int width = cairo_image_surface_get_width(icon), height = cairo_image_surface_get_height(icon);
    const int stride = cairo_image_surface_get_stride(icon);
    unsigned char* data = cairo_image_surface_get_data(icon);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x], a = p >> 24;
            if (a == 0 || a == 255)
                continue;
            auto straight = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
            row[x] = (a << 24) | (straight((p >> 16) & 255) << 16) | (straight((p >> 8) & 255) << 8)
                | straight(p & 255);
        }
    }
    if (SDL_Surface* sdl = SDL_CreateRGBSurfaceWithFormatFrom(
            data, width, height, 32, stride, SDL_PIXELFORMAT_ARGB8888)) {
        SDL_SetWindowIcon(window, sdl);
        SDL_FreeSurface(sdl);
    }
    cairo_surface_destroy(icon);
}

}

struct PresenterSDL::Native {
    SDL_Window* window { nullptr };
    // The window's own pixels (on X11 shared with the server), and the page's part of them as
    // a Cairo surface the compositor composes into, when their formats agree.
    SDL_Surface* windowSurface { nullptr };
    int surfaceWidth { 0 };
    int surfaceHeight { 0 };
    cairo_surface_t* page { nullptr };
    // Otherwise the page is composed here and converted into the window's pixels.
    cairo_surface_t* pageCopy { nullptr };
    Uint32 wakeEvent { 0 };
    bool needsRepresent { false };

    void dropPage()
    {
        if (page)
            cairo_surface_destroy(page);
        if (pageCopy)
            cairo_surface_destroy(pageCopy);
        page = pageCopy = nullptr;
    }

    ~Native()
    {
        dropPage();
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
    // On X11 the window's pixels go to the server through shared memory. Left to itself SDL
    // would stand an OpenGL texture in between, which without a GPU driver is Mesa's software
    // rasteriser: a pool of threads and a full-window pass for every frame. Wayland has no
    // such framebuffer of its own, so it is left as it is there.
    if (std::strcmp(driver, "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    InitialWindow initial { int(pointWidth), int(pointHeight), 1 };
    if (options.scale) {
        const int scale = std::max(1, *options.scale);
        initial = { int(pointWidth) * scale, int(pointHeight) * scale, double(scale) };
    } else {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
            initial = initialWindow(usable.w, usable.h, maximumAutomaticScale);
    }

    native->window = SDL_CreateWindow("Lumivane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, initial.width,
        initial.height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!native->window) {
        logf("presenter: SDL cannot create the window: %s", SDL_GetError());
        return nullptr;
    }
    SDL_SetWindowMinimumSize(native->window, int(pointWidth) / 4, int(pointHeight) / 4);
    setWindowIcon(native->window);
    if (!SDL_GetWindowSurface(native->window)) {
        logf("presenter: SDL cannot give the window's pixels: %s", SDL_GetError());
        return nullptr;
    }
    native->wakeEvent = SDL_RegisterEvents(1);

    auto presenter = std::unique_ptr<PresenterSDL>(new PresenterSDL(std::move(window), options, std::move(native)));
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(presenter->native_->window, &mode) == 0 && mode.refresh_rate > 0)
        presenter->refreshInterval_ = Seconds(1.0 / mode.refresh_rate);
    presenter->refit();
    logf("presenter: window %dx%d at scale %g", presenter->pixelWidth_, presenter->pixelHeight_, presenter->fit_.scale);
    return presenter;
}

PresenterSDL::PresenterSDL(std::shared_ptr<Window> window, PresenterOptions options, std::unique_ptr<Native> native)
    : Presenter(std::move(window), options)
    , native_(std::move(native))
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

bool PresenterSDL::refit()
{
    int pixelWidth = 0, pixelHeight = 0, width = 0, height = 0;
    SDL_GetWindowSize(native_->window, &width, &height);
    SDL_GetWindowSizeInPixels(native_->window, &pixelWidth, &pixelHeight);
    if (pixelWidth <= 0 || pixelHeight <= 0) {
        pixelWidth = width;
        pixelHeight = height;
    }
    pixelsPerWindowUnitX_ = width > 0 ? double(pixelWidth) / width : 1;
    pixelsPerWindowUnitY_ = height > 0 ? double(pixelHeight) / height : 1;
    PageFit fit = fitPage(pixelWidth, pixelHeight);
    const bool changed = fit != fit_ || pixelWidth != pixelWidth_ || pixelHeight != pixelHeight_;
    fit_ = fit;
    pixelWidth_ = pixelWidth;
    pixelHeight_ = pixelHeight;
    return changed;
}

void PresenterSDL::toggleFullScreen()
{
    const bool full = (SDL_GetWindowFlags(native_->window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))
        != 0;
    if (SDL_SetWindowFullscreen(native_->window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        logf("presenter: cannot change full screen: %s", SDL_GetError());
    else
        log(full ? "presenter: full screen off" : "presenter: full screen on");
}

Point PresenterSDL::pointFromWindow(double x, double y) const
{
    return pagePointFromWindowPixels(fit_, x * pixelsPerWindowUnitX_, y * pixelsPerWindowUnitY_);
}

int PresenterSDL::fingerIdFor(int64_t sdlFinger, bool create)
{
    if (auto found = fingers_.find(sdlFinger); found != fingers_.end())
        return found->second;
    if (!create)
        return -1;
    int id = firstScreenFinger;
    for (bool taken = true; taken;) {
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
    case SDLK_F11:
        if (!repeat)
            toggleFullScreen();
        return;
    case SDLK_c:
        if (!repeat)
            nextCamera();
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
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // The page is rendered afresh at the scale that fits the new size.
            if (refit()) {
                fitChanged_ = true;
                logf("presenter: window %dx%d, page at scale %g", pixelWidth_, pixelHeight_, fit_.scale);
            }
            native_->needsRepresent = true;
            return;
        default:
            return;
        }
    case SDL_MOUSEBUTTONDOWN: {
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT || mouseDown_)
            return;
        Point point = pointFromWindow(event.button.x, event.button.y);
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
        Point point = up ? pointFromWindow(event.button.x, event.button.y)
                         : pointFromWindow(event.motion.x, event.motion.y);
        TouchPhase phase = up ? TouchPhase::Ended : TouchPhase::Moved;
        std::vector<FingerChange> changes { { mouseFinger, phase, point } };
        if (mouseMirrored_) {
            Point mirrored { 2 * pressPoint_.x - point.x, 2 * pressPoint_.y - point.y };
            changes.push_back({ mirroredFinger, phase, mirrored });
        }
        if (up) {
            mouseDown_ = false;
            if (mouseMirrored_)
                logf("presenter: two fingers lifted at %.1f %.1f and %.1f %.1f", changes[0].location.x,
                    changes[0].location.y, changes[1].location.x, changes[1].location.y);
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
        // Finger positions are fractions of the window.
        const int windowWidth = pixelWidth_, windowHeight = pixelHeight_;
        Point point = pagePointFromWindowPixels(
            fit_, double(event.tfinger.x) * windowWidth, double(event.tfinger.y) * windowHeight);
        TouchPhase phase = down          ? TouchPhase::Began
            : event.type == SDL_FINGERUP ? TouchPhase::Ended
                                         : TouchPhase::Moved;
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
    fitChanged_ = false;
    // The window's pixels: composed into where the page sits, and only what changed is
    // composed and sent to the display. A new surface (the window resized) starts over.
    SDL_Surface* surface = SDL_GetWindowSurface(native_->window);
    if (!surface) {
        logf("presenter: SDL cannot give the window's pixels: %s", SDL_GetError());
        return;
    }
    bool whole = false;
    if (surface != native_->windowSurface || surface->w != native_->surfaceWidth || surface->h != native_->surfaceHeight
        || presentedFit_ != fit_) {
        native_->dropPage();
        native_->windowSurface = surface;
        native_->surfaceWidth = surface->w;
        native_->surfaceHeight = surface->h;
        whole = true;
    }
    const Rect bounds = window_->presentationBounds();
    const int x = std::clamp(fit_.x, 0, surface->w), y = std::clamp(fit_.y, 0, surface->h);
    // The page one to one (its rendering may be a pixel wider than the fit's rounding).
    const int width = std::min(int(std::ceil(bounds.width() * fit_.scale - 1e-9)), surface->w - x);
    const int height = std::min(int(std::ceil(bounds.height() * fit_.scale - 1e-9)), surface->h - y);
    if (width <= 0 || height <= 0)
        return;
    // Cairo's RGB24 pixels are SDL's RGB888 (the fourth byte unused), an X11 window's own format.
    const bool sameFormat = surface->format->format == SDL_PIXELFORMAT_RGB888;
    if (!native_->page && !native_->pageCopy) {
        if (sameFormat) {
            native_->page = cairo_image_surface_create_for_data(
                static_cast<unsigned char*>(surface->pixels) + size_t(y) * surface->pitch + size_t(x) * 4,
                CAIRO_FORMAT_RGB24, width, height, surface->pitch);
        } else {
            native_->pageCopy = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        }
        whole = true;
    }
    if (whole) {
        // Black around the page: the bands left and right, or above and below.
        SDL_Rect page { x, y, width, height };
        SDL_Rect bands[4] = { { 0, 0, surface->w, page.y },
            { 0, page.y + page.h, surface->w, surface->h - page.y - page.h }, { 0, page.y, page.x, page.h },
            { page.x + page.w, page.y, surface->w - page.x - page.w, page.h } };
        for (const SDL_Rect& band : bands) {
            if (band.w > 0 && band.h > 0)
                SDL_FillRect(surface, &band, SDL_MapRGB(surface->format, 0, 0, 0));
        }
    }
    cairo_surface_t* target = native_->page ? native_->page : native_->pageCopy;
    const cairo_region_t* changed = compositor_.renderInto(target, *window_, fit_.scale, whole);

    std::vector<SDL_Rect> rects;
    for (int i = 0, n = cairo_region_num_rectangles(changed); i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(changed, i, &r);
        rects.push_back({ x + r.x, y + r.y, r.width, r.height });
    }
    if (native_->pageCopy && !rects.empty()) {
        SDL_Surface* pixels = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(native_->pageCopy), width,
            height, 32, cairo_image_surface_get_stride(native_->pageCopy), SDL_PIXELFORMAT_RGB888);
        if (pixels) {
            for (const SDL_Rect& r : rects) {
                SDL_Rect from { r.x - x, r.y - y, r.w, r.h }, to = r;
                SDL_BlitSurface(pixels, &from, surface, &to);
            }
            SDL_FreeSurface(pixels);
        }
    }
    if (whole)
        rects = { SDL_Rect { 0, 0, surface->w, surface->h } };
    if (!rects.empty())
        SDL_UpdateWindowSurfaceRects(native_->window, rects.data(), int(rects.size()));
    native_->needsRepresent = false;
    lastPresent_ = std::chrono::steady_clock::now();
    if (!framePresented_) {
        framePresented_ = true;
        log("presenter: first frame presented");
    }
    if (presentedFit_ != fit_) {
        presentedFit_ = fit_;
        logf("presenter: page presented at scale %g in %dx%d", fit_.scale, pixelWidth_, pixelHeight_);
    }
}

void PresenterSDL::showFrame()
{
    native_->needsRepresent = false;
    if (native_->windowSurface)
        SDL_UpdateWindowSurface(native_->window);
}

void PresenterSDL::advance(Seconds duration)
{
    // Called by the script while it is being stepped: the loop resumes it once the time
    // has passed, presenting frames and handling input meanwhile.
    scriptResumeTime_ = RunLoop::main().now() + std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
    scriptAdvanced_ = true;
}

void PresenterSDL::advanceWhile(std::function<bool()> pending, Seconds limit)
{
    if (!pending || !pending())
        return;
    advance(limit);
    scriptPending_ = std::move(pending);
    scriptPendingLimit_ = limit;
}

bool PresenterSDL::scriptMayResume()
{
    if (!scriptPending_)
        return RunLoop::main().now() >= scriptResumeTime_;
    if (scriptPending_() && RunLoop::main().now() < scriptResumeTime_)
        return false;
    if (scriptPending_())
        logf("presenter: still waiting after %.1f s; going on", scriptPendingLimit_.count());
    scriptPending_ = nullptr;
    return true;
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

    // SDL looks for new input (a round of reads on the display's connection) when the loop
    // waits, and when it does not wait, once a turn; what that brought is taken from SDL's
    // queue as it stands, without looking again.
    SDL_PumpEvents();
    while (!isTerminationRequested()) {
        SDL_Event event;
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            handleEvent(&event);
        if (isTerminationRequested())
            break;
        loop.runDue();
        if (script && scriptMayResume()) {
            stepScript(*script);
            if (isTerminationRequested())
                break;
        }

        const auto realNow = std::chrono::steady_clock::now();
        const auto refresh = std::chrono::duration_cast<std::chrono::nanoseconds>(refreshInterval_);
        // A minimised or hidden window shows nothing: no frame is composed for it (nor a
        // live picture made) until it is seen again.
        const bool unseen = (SDL_GetWindowFlags(native_->window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
        bool frameDue = !unseen && (fitChanged_ || compositor_.needsFrame(*window_));
        if (frameDue && realNow - lastPresent_ >= refresh) {
            presentFrame();
            frameDue = compositor_.needsFrame(*window_);
        } else if (native_->needsRepresent && !unseen) {
            showFrame();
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
        if (wait <= 0)
            SDL_PumpEvents();
        else if (SDL_WaitEventTimeout(&event, int(wait)))
            handleEvent(&event);
    }
    loop.setWakeUpHandler({});
    terminateApplication();
}

}
