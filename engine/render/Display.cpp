/*
 * Draws into a screen surface in memory through SDL's software renderer, and copies that picture
 * into a window if there is one. Because drawing does not depend on the window, ReadPixel and
 * SavePng work headless too. Open sets everything up, PumpEvents turns SDL events into Input calls
 * and observer events, and Present scales the picture into the window with bars where the shapes
 * differ. FitInto is shared by Present and the pointer mapping, so a click lands on what is seen
 * under it. Screen coordinates start at the lower left, while SDL's start at the upper left.
 */
#include "engine/render/Display.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/ui/Input.h"

namespace Engine {
namespace {

// The longest side, in pixels, that ParseSize and Open accept.
constexpr int MAX_SIDE = 8192;

// Window pixels per screen pixel, and the left and top margins in window pixels.
struct Fit {
    float scale, x, y;
};

// The screen picture centred in the window at the largest scale that shows all of it.
Fit FitInto(Vector2 window, Vector2 screen) {
    // A 1920 x 1080 screen in an 800 x 600 window: min(0.4167, 0.5556) = 0.4167, so the picture is
    // 800 x 450 with margins x = 0 and y = 75.
    float s = std::min(window.x / screen.x, window.y / screen.y);
    // Written this way round so that NaN is caught as well as zero; MapWindowToScreen divides by
    // the scale.
    if (!(s > 0)) s = 1;
    return {s, (window.x - screen.x * s) / 2, (window.y - screen.y * s) / 2};
}

KeyCode MapKey(SDL_Keycode k) {
    // The three ranges count on KeyCode having its letters, digits and F1 to F12 in consecutive
    // order, as SDL does.
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<KeyCode>(int(KeyCode::A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<KeyCode>(int(KeyCode::Alpha0) + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<KeyCode>(int(KeyCode::F1) + (k - SDLK_F1));
    switch (k) {
        case SDLK_BACKSPACE:
            return KeyCode::Backspace;
        case SDLK_TAB:
            return KeyCode::Tab;
        case SDLK_RETURN:
            return KeyCode::Return;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return KeyCode::Escape;  // the back key
        case SDLK_SPACE:
            return KeyCode::Space;
        case SDLK_DELETE:
            return KeyCode::Delete;
        case SDLK_KP_ENTER:
            return KeyCode::KeypadEnter;
        case SDLK_UP:
            return KeyCode::UpArrow;
        case SDLK_DOWN:
            return KeyCode::DownArrow;
        case SDLK_RIGHT:
            return KeyCode::RightArrow;
        case SDLK_LEFT:
            return KeyCode::LeftArrow;
        case SDLK_INSERT:
            return KeyCode::Insert;
        case SDLK_HOME:
            return KeyCode::Home;
        case SDLK_END:
            return KeyCode::End;
        case SDLK_PAGEUP:
            return KeyCode::PageUp;
        case SDLK_PAGEDOWN:
            return KeyCode::PageDown;
        case SDLK_RSHIFT:
            return KeyCode::RightShift;
        case SDLK_LSHIFT:
            return KeyCode::LeftShift;
        case SDLK_RCTRL:
            return KeyCode::RightControl;
        case SDLK_LCTRL:
            return KeyCode::LeftControl;
        case SDLK_RALT:
            return KeyCode::RightAlt;
        case SDLK_LALT:
            return KeyCode::LeftAlt;
        default:
            // HandleEvent drops keys that map to None.
            return KeyCode::None;
    }
}

PointerButton MapButton(uint8_t b) {
    if (b == SDL_BUTTON_RIGHT) return PointerButton::Right;
    if (b == SDL_BUTTON_MIDDLE) return PointerButton::Middle;
    // Buttons other than right and middle, side buttons included, count as the left one.
    return PointerButton::Left;
}

// An SDL stream that collects what is written into a string, so the PNG can be replaced atomically.
struct MemoryStream {
    std::string bytes;
    // Where the next write goes; seek moves it.
    size_t at = 0;
};

// The callbacks are plain function pointers and cannot capture, so they reach the stream through
// data1. The MemoryStream must outlive the returned SDL_RWops. Returns null if SDL cannot
// allocate.
SDL_RWops* OpenMemoryStream(MemoryStream& m) {
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) return nullptr;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &m;
    rw->size = [](SDL_RWops* ctx) -> Sint64 {
        return Sint64(static_cast<MemoryStream*>(ctx->hidden.unknown.data1)->bytes.size());
    };
    rw->seek = [](SDL_RWops* ctx, Sint64 offset, int whence) -> Sint64 {
        auto* s = static_cast<MemoryStream*>(ctx->hidden.unknown.data1);
        Sint64 base = whence == RW_SEEK_SET   ? 0
                      : whence == RW_SEEK_CUR ? Sint64(s->at)
                                              : Sint64(s->bytes.size());
        Sint64 to = base + offset;
        // SDL_SetError returns -1, which is how a seek reports failure. Going past the end is
        // allowed; the next write fills the gap with zeros.
        if (to < 0) return SDL_SetError("seek before the start");
        s->at = size_t(to);
        return to;
    };
    // Write-only: a read delivers nothing.
    rw->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
    rw->write = [](SDL_RWops* ctx, const void* p, size_t size, size_t num) -> size_t {
        auto* s = static_cast<MemoryStream*>(ctx->hidden.unknown.data1);
        size_t n = size * num;
        // Grows only as far as needed, so a write after seeking back replaces bytes in place: 4
        // bytes at position 8 of 10 make the string 12 long.
        if (s->at + n > s->bytes.size()) s->bytes.resize(s->at + n);
        std::memcpy(s->bytes.data() + s->at, p, n);
        s->at += n;
        return num;
    };
    rw->close = [](SDL_RWops* ctx) -> int {
        // Frees only the SDL side; the collected bytes stay with the caller.
        SDL_FreeRW(ctx);
        return 0;
    };
    return rw;
}

}  // namespace

bool Display::ParseSize(std::string_view text, int& width, int& height) {
    // Splits at the first x, so "1920x1080" gives 1920 and 1080, while "1920x1080x2" fails because
    // the second part is not purely a number.
    size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return false;
    auto number = [](std::string_view s, int& out) {
        // The whole part must be digits in range: from_chars skips no spaces and reports a number
        // too large for int as an error.
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return ec == std::errc() && end == s.data() + s.size() && out >= 1 && out <= MAX_SIDE;
    };
    int w = 0, h = 0;
    if (!number(text.substr(0, x), w) || !number(text.substr(x + 1), h)) return false;
    // Written only when both numbers are good, so on failure the caller's values stay as they
    // were.
    width = w;
    height = h;
    return true;
}

// Returns null and fills error on failure. Each early return destroys d, whose destructor releases
// just what had been set up by then, so every resource must be recorded in its member as soon as
// it exists.
std::unique_ptr<Display> Display::Open(const DisplayOptions& options, std::string& error) {
    auto side = [](int v) { return v >= 1 && v <= MAX_SIDE; };
    if (!side(options.width) || !side(options.height)) {
        error = "the screen size " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                " is out of range (1 to " + std::to_string(MAX_SIDE) + " pixels a side)";
        return nullptr;
    }
    std::unique_ptr<Display> d(new Display());
    d->mOptions = options;
    if (!options.headless) {
        // Without a desktop session SDL would probe its drivers (printing their complaints) only to fall
        // back to an invisible one; say so at once unless a driver was named.
        auto set = [](const char* name) { return SDL_getenv(name) && *SDL_getenv(name); };
        if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
            error = "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); run with "
                    "--headless to draw off-screen";
            return nullptr;
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("no display to open a window on (") + SDL_GetError() +
                    "); run with --headless to draw off-screen";
            return nullptr;
        }
        // Tells the destructor to balance SDL_InitSubSystem, and PumpEvents that there are events
        // to poll.
        d->mVideo = true;
        // Without a desktop SDL falls back to its off-screen or dummy driver: a "window" nobody sees. That
        // is no display unless someone asked for the driver by name.
        std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
        if ((driver == "offscreen" || driver == "dummy") && !(wanted && driver == wanted)) {
            error = "no display to open a window on (SDL found only its " + driver +
                    " driver); run with --headless to draw off-screen";
            return nullptr;
        }
        int ww = options.windowWidth, wh = options.windowHeight;
        // One missing side is enough to have both worked out, so the window keeps the screen's
        // shape.
        if (ww <= 0 || wh <= 0) {
            // The screen's shape at the largest size that fits the desktop, never larger than the screen.
            float s = 1;
            // A 1920 x 1080 screen on a desktop with 1366 x 728 usable: min(1, 0.6545, 0.6201) =
            // 0.6201, giving a window of 1190 x 669. If the bounds cannot be read, the scale stays
            // 1.
            SDL_Rect usable;
            if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
                s = std::min({1.0f, 0.92f * usable.w / options.width, 0.92f * usable.h / options.height});
            ww = std::max(1, int(options.width * s));
            wh = std::max(1, int(options.height * s));
        }
        d->mWindow = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      ww, wh, SDL_WINDOW_RESIZABLE);
        if (!d->mWindow) {
            error = std::string("cannot open a window (") + SDL_GetError() +
                    "); run with --headless to draw off-screen";
            return nullptr;
        }
        // SDL sends the SDL_TEXTINPUT events that HandleEvent passes on only while text input is
        // started.
        SDL_StartTextInput();
        Clipboard::SetBackend(
            [] {
                char* text = SDL_GetClipboardText();
                std::string out = text ? text : "";
                // SDL allocates the returned text, and the caller has to free it.
                SDL_free(text);
                return out;
            },
            [](const std::string& text) { SDL_SetClipboardText(text.c_str()); });
        // Remembered so that a headless display does not remove a clipboard backend it never
        // installed.
        d->mClipboard = true;
    }
    // ReadPixel relies on this format, four bytes per pixel with alpha in the top bits.
    d->mScreen =
        SDL_CreateRGBSurfaceWithFormat(0, options.width, options.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (d->mScreen) d->mRenderer = SDL_CreateSoftwareRenderer(d->mScreen);
    // Also covers a failed surface, since the renderer is then never made.
    if (!d->mRenderer) {
        error = std::string("cannot make the ") + std::to_string(options.width) + "x" +
                std::to_string(options.height) + " drawing surface: " + SDL_GetError();
        return nullptr;
    }
    // The first frame starts from opaque black rather than transparent pixels.
    SDL_SetRenderDrawColor(d->mRenderer, 0, 0, 0, 255);
    SDL_RenderClear(d->mRenderer);
    return d;
}

Display::~Display() {
    // The renderer goes before the surface it draws on, and the window before the video subsystem
    // that made it.
    if (mRenderer) SDL_DestroyRenderer(mRenderer);
    if (mScreen) SDL_FreeSurface(mScreen);
    if (mScaled) SDL_FreeSurface(mScaled);
    if (mClipboard) Clipboard::SetBackend(nullptr, nullptr);
    if (mWindow) {
        SDL_StopTextInput();
        SDL_DestroyWindow(mWindow);
    }
    if (mVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Display::Flush() const {
    // SDL may queue drawing commands; until they are flushed, the pixels of mScreen can be behind
    // what was drawn.
    if (mRenderer) SDL_RenderFlush(mRenderer);
}

void Display::Present() {
    Flush();
    if (!mWindow) return;
    // Fetched anew each time because a resize invalidates the earlier window surface.
    SDL_Surface* surface = SDL_GetWindowSurface(mWindow);
    if (!surface) return;
    Fit fit =
        FitInto({float(surface->w), float(surface->h)}, {float(mOptions.width), float(mOptions.height)});
    SDL_Rect to{int(std::lround(fit.x)), int(std::lround(fit.y)),
                int(std::lround(mOptions.width * fit.scale)), int(std::lround(mOptions.height * fit.scale))};
    // Only the margins need this, but the whole surface is filled, since the picture then covers
    // the middle.
    if (to.x > 0 || to.y > 0) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    // The alpha left in the screen must not blend the picture with what the window held before.
    SDL_SetSurfaceBlendMode(mScreen, SDL_BLENDMODE_NONE);
    if (to.w == mOptions.width && to.h == mOptions.height) {
        SDL_BlitSurface(mScreen, nullptr, surface, &to);
    } else {
        // Smooth scaling needs both sides in one pixel format: scale into a picture of the window's size in
        // the screen's format, then copy that (converting) into the window.
        if (!mScaled || mScaled->w != to.w || mScaled->h != to.h) {
            // The scaled surface is kept between frames and remade only when the picture's size in
            // the window changes.
            if (mScaled) SDL_FreeSurface(mScaled);
            mScaled = SDL_CreateRGBSurfaceWithFormat(0, to.w, to.h, 32, SDL_PIXELFORMAT_ARGB8888);
        }
        // If the surface could not be made or the smooth stretch fails, the plain scaled blit
        // below still shows the frame.
        if (mScaled && SDL_SoftStretchLinear(mScreen, nullptr, mScaled, nullptr) == 0) {
            SDL_SetSurfaceBlendMode(mScaled, SDL_BLENDMODE_NONE);
            SDL_BlitSurface(mScaled, nullptr, surface, &to);
        } else {
            SDL_BlitScaled(mScreen, nullptr, surface, &to);
        }
    }
    SDL_UpdateWindowSurface(mWindow);
}

Vector2 Display::MapWindowToScreen(Vector2 p, Vector2 window, Vector2 screen) {
    // In an 800 x 600 window with a 1920 x 1080 screen, pixel (400, 300) maps to x = 400.5 /
    // 0.4167 = 961.2 and y = 1080 - 225.5 / 0.4167 = 538.8. A point on the bars falls outside the
    // screen and is not clamped.
    Fit fit = FitInto(window, screen);
    // The centre of the window pixel, in the screen's lower-left-based pixels.
    return {(p.x + 0.5f - fit.x) / fit.scale, screen.y - (p.y + 0.5f - fit.y) / fit.scale};
}

Vector2 Display::WindowToScreen(float x, float y) const {
    // Without a window the screen stands in for it: the scale is 1 and only y is flipped.
    int ww = mOptions.width, wh = mOptions.height;
    if (mWindow) SDL_GetWindowSize(mWindow, &ww, &wh);
    return MapWindowToScreen({x, y}, {float(ww), float(wh)}, {float(mOptions.width), float(mOptions.height)});
}

// Gives each SDL finger a small pointer number for as long as it is down. Returns -1 for an
// unknown finger unless create is set; -1 is also the mouse's pointer number, so callers must not
// pass that result on.
int Display::PointerForFinger(int64_t finger, bool create) {
    if (auto it = mFingers.find(finger); it != mFingers.end()) return it->second;
    if (!create) return -1;
    // The lowest touch id not in use, as a phone numbers its touches.
    int id = 0;
    // With fingers 0 and 1 down, lifting the first frees 0, and the next finger gets 0 again while
    // the other stays 1.
    while (std::any_of(mFingers.begin(), mFingers.end(), [&](const auto& kv) { return kv.second == id; }))
        ++id;
    mFingers[finger] = id;
    return id;
}

// Passes each event to Input first and then to the observer, with positions already in screen
// pixels.
void Display::HandleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            Application::Quit();
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) Application::Quit();
            break;
        case SDL_MOUSEBUTTONDOWN:
            // Touches also arrive as mouse events; they are taken as touches below.
            if (e.button.which != SDL_TOUCH_MOUSEID) {
                Vector2 at = WindowToScreen(float(e.button.x), float(e.button.y));
                Input::SendPointerDown(-1, at, MapButton(e.button.button));
                Observe(InputEvent::Kind::Press, at);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID) {
                Vector2 at = WindowToScreen(float(e.button.x), float(e.button.y));
                Input::SendPointerUp(-1, at);
                Observe(InputEvent::Kind::Release, at);
            }
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID) {
                Vector2 at = WindowToScreen(float(e.motion.x), float(e.motion.y));
                Input::SendPointerMove(-1, at);
                Observe(InputEvent::Kind::Move, at);
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;  // the mouse already counts as the mouse
            int ww = mOptions.width, wh = mOptions.height;
            if (mWindow) SDL_GetWindowSize(mWindow, &ww, &wh);
            // Finger positions are fractions of the window.
            Vector2 at = WindowToScreen(e.tfinger.x * ww, e.tfinger.y * wh);
            // Only a finger going down gets a new number, so a move or lift whose start was not
            // seen is dropped below.
            int id = PointerForFinger(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
            if (id < 0) break;
            if (e.type == SDL_FINGERDOWN) {
                Input::SendPointerDown(id, at);
                Observe(InputEvent::Kind::Press, at);
            } else if (e.type == SDL_FINGERMOTION) {
                Input::SendPointerMove(id, at);
                Observe(InputEvent::Kind::Move, at);
            } else {
                Input::SendPointerUp(id, at);
                Observe(InputEvent::Kind::Release, at);
                // Erased after the release has been sent, which frees the number for the next
                // touch.
                mFingers.erase(e.tfinger.fingerId);
            }
            break;
        }
        case SDL_KEYDOWN:
            // Repeats pass too: an input field deletes on while Backspace is held.
            if (KeyCode k = MapKey(e.key.keysym.sym); k != KeyCode::None) {
                Input::SendKeyDown(k);
                Observe(InputEvent::Kind::KeyDown, {}, k);
            }
            break;
        case SDL_KEYUP:
            if (KeyCode k = MapKey(e.key.keysym.sym); k != KeyCode::None) {
                Input::SendKeyUp(k);
                Observe(InputEvent::Kind::KeyUp, {}, k);
            }
            break;
        case SDL_TEXTINPUT:
            Input::SendText(e.text.text);
            Observe(InputEvent::Kind::Text, {}, KeyCode::None, e.text.text);
            break;
        default:
            break;
    }
}

// Does nothing without an observer. Key events have no position, pointer events no key, and text
// is null except for typed text.
void Display::Observe(InputEvent::Kind kind, Vector2 at, KeyCode key, const char* text) {
    if (!mObserver) return;
    InputEvent e;
    e.kind = kind;
    e.position = at;
    e.key = key;
    if (text) e.text = text;
    mObserver(e);
}

void Display::PumpEvents() {
    // A headless display never started SDL's video, so it polls nothing.
    if (!mVideo) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e);
}

Color32 Display::ReadPixel(int x, int y) const {
    // Outside the screen the answer is transparent black, not an error.
    if (x < 0 || y < 0 || x >= mOptions.width || y >= mOptions.height) return {0, 0, 0, 0};
    Flush();
    SDL_LockSurface(mScreen);
    // y counts from the bottom but rows are stored from the top, so y = 0 reads row height - 1.
    // The pitch is used because a row may be longer than width x 4 bytes.
    const auto* row = static_cast<const uint8_t*>(mScreen->pixels) +
                      size_t(mOptions.height - 1 - y) * size_t(mScreen->pitch);
    uint32_t p;
    std::memcpy(&p, row + size_t(x) * 4, 4);
    SDL_UnlockSurface(mScreen);
    // The pixel is one 32-bit value with alpha in the top byte, then red, green and blue; Color32
    // takes red first and alpha last.
    return {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)};
}

// Encodes into memory first and writes the file only once the whole PNG is there, so a failed
// encode leaves an existing file untouched.
bool Display::SavePng(const std::string& path, std::string& error) const {
    Flush();
    MemoryStream png;
    SDL_RWops* rw = OpenMemoryStream(png);
    if (!rw) {
        error = std::string("screenshot '") + path + "': " + SDL_GetError();
        return false;
    }
    // The final 1 makes SDL_image close the stream, on failure too, so it must not be closed again
    // here.
    int rc = IMG_SavePNG_RW(mScreen, rw, 1);
    if (rc != 0 || png.bytes.empty()) {
        error = "screenshot '" + path + "': the PNG does not encode: " + IMG_GetError();
        return false;
    }
    // WriteAtomic reports failure by throwing; this turns it into the error text and false that
    // callers of SavePng expect.
    try {
        Files::WriteAtomic(path, png.bytes);
    } catch (const std::exception& e) {
        error = std::string("screenshot: ") + e.what();
        return false;
    }
    return true;
}

}  // namespace Engine
