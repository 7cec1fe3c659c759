/*
 * Holds at most one failure for the whole process and paints it over the frame. Show, Clear and
 * the two readers go through one mutex, and Current hands out a copy, so the painter works without
 * holding the lock. Each change raises a version number; the painter compares it with the one it
 * last built from and lays out the text again only when they differ or it has no picture.
 */
#include "engine/render/ErrorScreen.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <mutex>

#include "engine/render/FontLibrary.h"
#include "engine/render/TextLayout.h"

namespace Engine {
namespace {

struct State {
    std::mutex mutex;
    std::optional<ErrorScreen::Content> content;
    // Raised by every change and not reset by Clear, so a failure shown after a Clear cannot carry
    // a version the painter has already drawn.
    long version = 0;
};

State& S() {
    static auto* s = new State();  // lives for the process: log sinks may call in at exit
    return *s;
}

// Long tracebacks are cut to what fits a screen; a single huge message must not stall a frame.
constexpr size_t MAX_DETAILS = 6000;

}  // namespace

void ErrorScreen::Show(std::string title, std::string details) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    ++s.version;
    // Cut before the comparison below, so a long failure told twice is shortened to the same text
    // and still counts as one.
    if (details.size() > MAX_DETAILS) details = details.substr(0, MAX_DETAILS) + "\n...";
    if (s.content) {
        // The same failure told by a second observer (the start-up's and the game's) is not another
        // error; the later one names the moment (start-up) and its title stays.
        if (s.content->details == details) {
            s.content->title = std::move(title);
        } else {
            s.content->more++;
        }
        // A new title or count needs a new version too, or the painter would go on showing the old
        // picture.
        s.content->version = s.version;
        return;
    }
    s.content = Content{std::move(title), std::move(details), 0, s.version};
}

void ErrorScreen::Clear() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.content) return;
    ++s.version;
    s.content.reset();
}

std::optional<ErrorScreen::Content> ErrorScreen::Current() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    return s.content;
}

bool ErrorScreen::shown() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    return s.content.has_value();
}

ErrorScreen::Painter::Painter(SDL_Renderer* target, FontLibrary& fonts, int width, int height)
    : mTarget(target), mFonts(fonts), mWidth(width), mHeight(height) {}

ErrorScreen::Painter::~Painter() {
    if (mPicture) SDL_DestroyTexture(mPicture);
}

void ErrorScreen::Painter::Draw(const Content& content) {
    // mVersion starts at -1 and shown versions at 1, so the first call builds. A build that failed
    // left mPicture null and is tried again on the next call.
    if (content.version != mVersion || !mPicture) Build(content);
    if (!mPicture) return;
    // A clip rectangle still set on the renderer would cut the picture, which has to cover the
    // whole screen.
    SDL_RenderSetClipRect(mTarget, nullptr);
    SDL_RenderCopy(mTarget, mPicture, nullptr, nullptr);
}

void ErrorScreen::Painter::Build(const Content& content) {
    mVersion = content.version;
    if (mPicture) SDL_DestroyTexture(mPicture);
    mPicture = nullptr;
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, mWidth, mHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!picture) return;
    // An opaque dark ground: the frozen frame under it would only make the text harder to read.
    SDL_FillRect(picture, nullptr, SDL_MapRGBA(picture->format, 28, 14, 18, 255));
    const float scale = mWidth / 720.0f;
    const float margin = 36 * scale;
    SDL_Rect band{0, 0, mWidth, std::max(1, int(8 * scale))};
    SDL_FillRect(picture, &band, SDL_MapRGBA(picture->format, 220, 60, 60, 255));

    auto draw = [&](const std::string& text, int size, SDL_Color colour, float top, float height) {
        TextLayoutRequest r;
        r.text = text;
        r.richText = false;
        r.fontSize = size;
        r.wrap = true;
        r.truncate = true;
        // The rectangle is in units of a 720 pixel wide screen because r.scale carries the scale:
        // at a width of 1440, scale is 2, margin is 72 and this width is (1440 - 144) / 2 = 648.
        r.rectSize = Vector2((mWidth - 2 * margin) / scale, height / scale);
        r.scale = scale;
        TextLayout layout = LayoutText(mFonts, r);
        for (const TextRun& run : layout.runs) {
            if (!run.face || !run.face->font || run.text.empty()) continue;
            SDL_Surface* glyphs = TTF_RenderUTF8_Blended(run.face->font, run.text.c_str(), colour);
            if (!glyphs) continue;
            SDL_Rect at{int(margin + run.x), int(top + run.y), glyphs->w, glyphs->h};
            SDL_BlitSurface(glyphs, nullptr, picture, &at);
            SDL_FreeSurface(glyphs);
        }
        return layout.size.y;
    };
    float y = 40 * scale;
    y += draw(content.title, 40, SDL_Color{255, 130, 120, 255}, y, 120 * scale) + 24 * scale;
    std::string details = content.details;
    if (content.more > 0)
        details += "\n\n(" + std::to_string(content.more) + " more error" + (content.more == 1 ? "" : "s") +
                   " after this one; see the log)";
    draw(details, 22, SDL_Color{236, 236, 240, 255}, y, mHeight - y - margin);
    mPicture = SDL_CreateTextureFromSurface(mTarget, picture);
    SDL_FreeSurface(picture);
}

}  // namespace Engine
