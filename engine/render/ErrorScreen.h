#pragma once
// A failure shown on the screen instead of a frozen frame: a title (what stopped) and the details (the
// reason and the script traceback), drawn over every frame the player draws until it is cleared. The
// first failure stays; later ones are counted below it, since the first is the one that explains the
// rest. Thread-safe: a log sink on any thread may show one.
//
//   ErrorScreen::Show("Startup stopped", "main.lua:3: attempt to call a nil value ...");
//   ErrorScreen::Clear();  // a reload
#include <memory>
#include <optional>
#include <string>

struct SDL_Renderer;
struct SDL_Texture;

namespace Engine {

class FontLibrary;

class ErrorScreen {
public:
    struct Content {
        std::string title;
        std::string details;
        int more = 0;      // failures shown after the first one
        long version = 0;  // changes with every Show and Clear
    };

    // The same details as those shown again (two observers of one failure) take the new title and count
    // as no further failure.
    static void Show(std::string title, std::string details);
    static void Clear();
    // What is shown; nothing when clear.
    static std::optional<Content> Current();
    static bool shown();

    // Draws content over a screen of width x height with the renderer; keeps the drawn picture between
    // frames until the content changes.
    class Painter {
    public:
        Painter(SDL_Renderer* target, FontLibrary& fonts, int width, int height);
        ~Painter();
        Painter(const Painter&) = delete;
        Painter& operator=(const Painter&) = delete;
        void Draw(const Content& content);

    private:
        void Build(const Content& content);
        SDL_Renderer* mTarget;
        FontLibrary& mFonts;
        int mWidth, mHeight;
        SDL_Texture* mPicture = nullptr;
        long mVersion = -1;
    };
};

}  // namespace Engine
