#pragma once
// Draws one frame of what the scenes hold onto an SDL renderer: each camera's sprite renderers, then the
// overlay canvases in their drawing order (Canvas::BuildDrawList) with canvas-group alpha, RectMask2D
// clipping, and the Image, RawImage and Text graphics with their Shadow and Outline effects.
//
// Screen pixels have their origin at the lower left, as the scenes see them; the SDL target has it at the
// upper left. Axis-aligned rectangles go through SDL's copies and fills on whole pixels (the fast path of
// the software renderer); rotated ones, radial fills and anything skewed through SDL_RenderGeometry.
//
// While it lives, the renderer measures text for the toolkit's layout (Text::SetMeasurer) with its fonts.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/math/Math.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace Engine {

class FontLibrary;
class TextureCache;
class GameObject;
struct TextLayout;

namespace UI {
class Graphic;
class Image;
class RawImage;
class Text;
}  // namespace UI

struct RenderSettings {
    std::string font;        // the default font file; empty: $QZ_FONT, else WenQuanYi Micro Hei
    std::string fontFolder;  // where Text font names are looked up; empty: <built-in resources>/fonts
    Color clearColor = Color::black();  // the screen behind everything when no camera clears it
};

// One call the renderer made on SDL, recorded for the benchmark's replay (SDL's own cost of the same
// drawing without the scene traversal).
struct DrawOp {
    enum class Kind { Fill, Copy, Geometry, Clip };
    Kind kind = Kind::Fill;
    SDL_Texture* texture = nullptr;
    int src[4] = {0, 0, 0, 0};  // Copy: texels; Clip: the rectangle (w < 0: none)
    int dst[4] = {0, 0, 0, 0};  // Fill, Copy: pixels, upper-left origin
    uint8_t color[4] = {255, 255, 255, 255};
    int flip = 0;  // SDL_RendererFlip
    struct Vertex {
        float x, y, u, v;
        uint8_t color[4];
    };
    std::vector<Vertex> vertices;  // Geometry: triangles
    std::vector<int> indices;
};

class SceneRenderer {
public:
    // Draws into target, whose output size is the screen size the scenes see.
    explicit SceneRenderer(SDL_Renderer* target, RenderSettings settings = {});
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // One frame: lays the canvases out, clears, draws the cameras' sprites, then the canvases.
    void Draw();

    FontLibrary& fonts() { return *mFonts; }
    TextureCache& textures() { return *mTextures; }
    SDL_Renderer* target() const { return mTarget; }

    struct Stats {
        int graphics = 0;  // graphics drawn (an effect's copies count once)
        int sprites = 0;   // sprite renderers drawn, over all cameras
        int calls = 0;     // SDL drawing calls
    };
    const Stats& lastFrame() const { return mStats; }

    // Records every SDL call of the following frames into ops (null stops).
    void SetRecorder(std::vector<DrawOp>* ops) { mRecorder = ops; }

private:
    struct Affine;
    struct Prim;
    struct TextEntry;
    struct LayoutEntry;

    void DrawCameras();
    void DrawCanvases();
    void DrawGraphic(UI::Graphic& graphic);
    // Appends the graphic's primitives in its local space to mPrims; false when it draws nothing.
    bool BuildImage(UI::Image& image, Rect rect);
    bool BuildRawImage(UI::RawImage& image, Rect rect);
    bool BuildText(UI::Text& text, Rect rect, const Affine& xf);
    void Emit(const Affine& xf, Vector2 offset, const Color* override, Color tint);
    void EmitQuad(const Affine& xf, const Prim& p, Vector2 offset, Color color);
    void EmitGeometry(const Affine& xf, const Prim& p, Vector2 offset, Color color);
    void SetClip(const Rect* screenClip);
    SDL_Texture* TextTexture(const TextLayout& layout, size_t run, int& w, int& h);
    const TextLayout& LayoutFor(UI::Text& text, Vector2 rectSize, float scale);
    // Logs a problem with an element once, not every frame.
    void ReportOnce(const std::string& message);
    void Sweep();

    SDL_Renderer* mTarget;
    RenderSettings mSettings;
    int mWidth = 0, mHeight = 0;
    std::unique_ptr<FontLibrary> mFonts;
    std::unique_ptr<TextureCache> mTextures;
    std::vector<Prim> mPrims;
    std::vector<Vector2> mPolyPoints;  // positions and texture coordinates of polygon primitives, in pairs
    std::unordered_map<std::string, std::unique_ptr<TextEntry>> mTextTextures;
    std::unordered_map<int, std::unique_ptr<LayoutEntry>> mLayouts;  // by the Text's instance id
    std::unordered_set<std::string> mReported;
    std::vector<DrawOp>* mRecorder = nullptr;
    bool mClipOn = false;
    int mClip[4] = {0, 0, 0, 0};
    long mFrame = 0;
    Stats mStats;
};

}  // namespace Engine
