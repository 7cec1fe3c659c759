#pragma once
// Where frames are drawn: a screen-sized off-screen surface with SDL's software renderer, shown in a window
// when one is wanted. Headless needs no display at all. The window scales the screen picture to fit
// (keeping its shape), so what is drawn, and every screenshot, is the same with or without a window.
//
// The window's events become engine input: mouse and touch as pointers (window pixels mapped to screen
// positions, origin lower left), keys (Escape and the Android back key as Escape, the back key), text
// input for input fields; closing the window quits. While the window is open, the engine clipboard is the
// desktop's.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/math/Math.h"
#include "engine/ui/InputScript.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Window;
union SDL_Event;

namespace Engine {

struct DisplayOptions {
    std::string title = "Quarzel";
    int width = 720, height = 1280;         // the screen the scenes see, in pixels
    int windowWidth = 0, windowHeight = 0;  // the window; 0: the screen size, shrunk to fit the desktop
    bool headless = false;
};

class Display {
public:
    // A display as asked for; null and a message (with a hint to --headless when no window can be
    // opened) otherwise.
    static std::unique_ptr<Display> Open(const DisplayOptions& options, std::string& error);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool headless() const { return mWindow == nullptr; }
    int width() const { return mOptions.width; }
    int height() const { return mOptions.height; }
    // Draws into the screen surface.
    SDL_Renderer* renderer() const { return mRenderer; }

    // Shows the screen in the window; nothing when headless.
    void Present();
    // Reads the window's pending events and hands them on (see HandleEvent).
    void PumpEvents();
    // One window event as engine input: pointers, keys, text, quitting.
    void HandleEvent(const SDL_Event& event);

    // Sees every input event the window sends on (positions in screen pixels, origin lower left); null
    // for none. Used to record a session.
    void SetInputObserver(std::function<void(const InputEvent&)> observer) {
        mObserver = std::move(observer);
    }

    // A window position (pixels, origin upper left) as a screen position (origin lower left).
    Vector2 WindowToScreen(float x, float y) const;
    // The same for a window of windowSize showing a screen of screenSize, centred and scaled to fit.
    static Vector2 MapWindowToScreen(Vector2 windowPixel, Vector2 windowSize, Vector2 screenSize);

    // The drawn pixel at a screen position (origin lower left); transparent outside the screen.
    Color32 ReadPixel(int x, int y) const;
    // The screen as PNG, replacing the file atomically; false and a message when it cannot be written.
    bool SavePng(const std::string& path, std::string& error) const;

    // "720x1280" as a width and a height, each 1 to 8192; false otherwise.
    static bool ParseSize(std::string_view text, int& width, int& height);

private:
    Display() = default;
    void Flush() const;
    int PointerForFinger(int64_t finger, bool create);
    void Observe(InputEvent::Kind kind, Vector2 at, KeyCode key = KeyCode::None, const char* text = nullptr);

    DisplayOptions mOptions;
    SDL_Window* mWindow = nullptr;
    SDL_Surface* mScreen = nullptr;
    SDL_Surface* mScaled = nullptr;  // the screen at the window's size, when they differ
    SDL_Renderer* mRenderer = nullptr;
    bool mVideo = false;
    bool mClipboard = false;
    std::map<int64_t, int> mFingers;  // SDL finger ids to touch pointer ids
    std::function<void(const InputEvent&)> mObserver;
};

}  // namespace Engine
