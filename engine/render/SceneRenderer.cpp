/*
 * Draws a frame into an SDL renderer: first the world sprites of each camera, then the UI graphics
 * on top. Both roads build Prims, pieces in local space, in the scratch list mPrims, and Emit
 * turns them into SDL calls through an Affine that maps local space to target pixels. Axis-aligned
 * rectangles become copies or fills, the rest becomes triangles. Text goes through two caches,
 * layouts by component and textures by font face and string, which Sweep trims when they fall
 * idle. When mRecorder is set, the clears, clip changes and draws are also stored there as
 * DrawOps.
 */
#include "engine/render/SceneRenderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/bundle/Sprite.h"
#include "engine/bundle/Texture2D.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/render/Camera.h"
#include "engine/render/FontLibrary.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/TextLayout.h"
#include "engine/render/TextureCache.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Shadow.h"
#include "engine/ui/Text.h"

namespace Engine {

using UI::Image;

// Local coordinates to target pixels (upper-left origin): x' = a x + b y + tx, y' = c x + d y + ty.
struct SceneRenderer::Affine {
    // Local y points up and target y down, so d is normally negative. With a = 2, d = -2, tx = 0
    // and ty = 800, local (10, 100) lands on pixel (20, 600).
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    // The tolerance grows with the scale, so rounding noise in a large matrix still counts as
    // aligned. A quarter turn has a and d near 0 and large b and c; it is not aligned and is drawn
    // as triangles.
    bool aligned() const {
        float s = std::abs(a) + std::abs(d);
        return std::abs(b) <= 1e-5f * s && std::abs(c) <= 1e-5f * s;
    }
    SDL_FPoint Map(float x, float y) const { return {a * x + b * y + tx, c * x + d * y + ty}; }
};

// A piece of a graphic in its local space: a rectangle, or a fan of points in mPolyPoints.
struct SceneRenderer::Prim {
    bool poly = false;
    SDL_Texture* texture = nullptr;  // null: a solid colour
    int texW = 0, texH = 0;
    Rect pos;
    // Texture coordinates (0..1, origin lower left) at pos's lower-left and upper-right corners; reversed
    // ranges mirror.
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    int first = 0, count = 0;      // poly: count points from first (position, texture coordinate pairs)
    Color color = Color::white();  // multiplies the graphic's colour
    bool replaceRgb = false;       // a rich-text colour: its own rgb, the graphic's alpha
    bool snap = false;             // text: drawn at the pixel size it was rendered at
};

// A null texture is a kept result too: text that failed to render is not tried again until its
// entry has been swept.
struct SceneRenderer::TextEntry {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    long lastUsed = 0;
};

// The fields beside the layout are the inputs it was made from; LayoutFor compares them with the
// present ones to decide whether the layout still holds.
struct SceneRenderer::LayoutEntry {
    unsigned changeCount = 0;
    Vector2 rectSize;
    float scale = 0;
    int bestFitMin = 0, bestFitMax = 0;
    bool valid = false;
    TextLayout layout;
    long lastUsed = 0;
};

namespace {

// How long unused text pictures and layouts are kept, in frames.
constexpr long KEEP_FRAMES = 120;

// Written as a negated comparison so that NaN also gives 0 instead of reaching lround. 0.5 gives
// 127.5, which rounds to 128.
uint8_t Byte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<uint8_t>(std::lround(v * 255));
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int Round(float v) {
    return static_cast<int>(std::lround(v));
}

// Walks from the object up to its root and puts each parent's name in front, giving for instance
// "Canvas/Panel/Icon". A null object gives an empty string.
std::string PathOf(const GameObject* go) {
    std::string path;
    for (const Transform* t = go ? go->transform().Raw() : nullptr; t; t = t->parentRaw())
        path = t->gameObjectRaw()->name() + (path.empty() ? "" : "/" + path);
    return path;
}

// Follows a ray from a point in the unit square to the first wall it meets: from (0.5, 0.5) at
// angle 0 the smallest t is 0.5 and the exit is (1, 0.5). Walls nearly parallel to the ray are
// skipped. Without that, a ray up the left edge, whose cosine comes out as a tiny negative number,
// would meet the left wall at t = 0 and never leave its start. The clamp removes rounding beyond
// the square.
Vector2 BoxExit(Vector2 p, float angle) {
    float dx = std::cos(angle), dy = std::sin(angle), t = 1e9f;
    if (dx > 1e-7f) t = std::min(t, (1 - p.x) / dx);
    if (dx < -1e-7f) t = std::min(t, -p.x / dx);
    if (dy > 1e-7f) t = std::min(t, (1 - p.y) / dy);
    if (dy < -1e-7f) t = std::min(t, -p.y / dy);
    return {std::clamp(p.x + dx * t, 0.0f, 1.0f), std::clamp(p.y + dy * t, 0.0f, 1.0f)};
}

// The filled part of a radial fill as a fan in the unit square, pivot first. The sweep starts at the
// origin's edge (Radial360: the direction of the origin from the centre) and runs clockwise or not.
void RadialFan(Image::FillMethod method, int origin, bool clockwise, float amount,
               std::vector<Vector2>& out) {
    constexpr float PI = std::numbers::pi_v<float>;
    constexpr float DEG = PI / 180;
    Vector2 pivot;
    float start = 0, total = 0;
    if (method == Image::FillMethod::Radial360) {
        static constexpr float dirs[] = {-90, 0, 90, 180};  // bottom, right, top, left
        pivot = {0.5f, 0.5f};
        total = 2 * PI;
        // The mask keeps the table index in 0..3 for any origin: 5 becomes 1 and -1 becomes 3.
        start = dirs[origin & 3] * DEG;
    } else {
        bool quarter = method == Image::FillMethod::Radial90;
        // Corners (bottom-left, top-left, top-right, bottom-right) or edge middles (bottom, left, top,
        // right), with the direction that points into the rectangle from there.
        static constexpr Vector2 corners[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        static constexpr float cornerIn[] = {45, -45, -135, 135};
        static constexpr Vector2 edges[] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
        static constexpr float edgeIn[] = {90, 0, -90, 180};
        pivot = quarter ? corners[origin & 3] : edges[origin & 3];
        total = quarter ? PI / 2 : PI;
        float in = (quarter ? cornerIn[origin & 3] : edgeIn[origin & 3]) * DEG;
        // The sweep is centred on the inward direction, so it starts half its range to one side.
        // For Radial90 at the bottom-left corner, clockwise, that is 45 + 45 = 90 degrees: up the
        // left edge, turning towards the bottom edge.
        start = clockwise ? in + total / 2 : in - total / 2;
    }
    float sweep = total * amount;
    float sign = clockwise ? -1.0f : 1.0f;
    out.clear();
    out.push_back(pivot);
    out.push_back(BoxExit(pivot, start));
    std::pair<float, Vector2> between[4];
    int n = 0;
    // A corner of the square that the sweep passes must become a point of the fan, or the straight
    // line between start and end would cut it off. The pivot itself is skipped, having no
    // direction.
    for (Vector2 c : {Vector2(0, 0), Vector2(1, 0), Vector2(1, 1), Vector2(0, 1)}) {
        Vector2 d = c - pivot;
        if (d.sqrMagnitude() < 1e-10f) continue;
        // The corner's angle measured from the start in the direction of the sweep, brought into 0
        // to 2 PI so that it can be compared with sweep.
        float progress = std::fmod((std::atan2(d.y, d.x) - start) * sign, 2 * PI);
        if (progress < 0) progress += 2 * PI;
        // Corners that fall on the start or end ray are left out, because BoxExit already yields
        // those points. In the Radial90 case above at amount 0.5, the start gives (0, 1) and the
        // end gives (1, 1), so no corner is added and the fan is a single triangle.
        if (progress > 1e-5f && progress < sweep - 1e-5f) between[n++] = {progress, c};
    }
    // The corners must follow the sweep, or the fan's triangles would overlap.
    for (int i = 1; i < n; ++i)  // at most four corners: an insertion sort
        for (int j = i; j > 0 && between[j].first < between[j - 1].first; --j)
            std::swap(between[j], between[j - 1]);
    for (int i = 0; i < n; ++i) out.push_back(between[i].second);
    out.push_back(BoxExit(pivot, start + sign * sweep));
}

// One axis of a texture-coordinate range cut where it crosses whole texture repeats (repeat), or cut to
// the texture (clamp). Positions follow the coordinates linearly.
struct Segment {
    // Positions at both ends of the piece and the texture coordinates there. The positions ascend
    // when the input positions do; a mirrored range shows as t0 greater than t1.
    float p0, p1, t0, t1;
};

// With positions 0..100 and coordinates 0..2.5, repeat gives three pieces: 0..40 and 40..80 with
// the whole texture, and 80..100 with 0..0.5. Clamped, coordinates -0.5..1.5 over 0..200 leave one
// piece at 50..150, and the rest stays empty.
void SplitAxis(float p0, float p1, float t0, float t1, bool repeat, std::vector<Segment>& out) {
    out.clear();
    // An empty range would divide by zero in at; it yields no pieces, so nothing is drawn.
    if (t1 == t0) return;
    float lo = std::min(t0, t1), hi = std::max(t0, t1);
    auto at = [&](float t) { return p0 + (t - t0) / (t1 - t0) * (p1 - p0); };
    // Takes a and b in ascending order and subtracts the repeat's start, so the stored coordinates
    // lie in 0..1. For a reversed range the ends are exchanged, which keeps positions ascending
    // and puts the mirroring into the coordinates.
    auto push = [&](float a, float b, float base) {
        if (b - a < 1e-6f) return;
        if (t0 <= t1)
            out.push_back({at(a), at(b), a - base, b - base});
        else
            out.push_back({at(b), at(a), b - base, a - base});
    };
    // A range over 64 repeats is cut as if clamped, which bounds the number of pieces per axis.
    if (!repeat || hi - lo > 64) {
        push(std::max(lo, 0.0f), std::min(hi, 1.0f), 0);
        return;
    }
    // Starting at the floor also covers negative coordinates: -0.25 lies in the cell that begins
    // at -1 and is stored as 0.75.
    for (float cell = std::floor(lo); cell < hi; cell += 1)
        push(std::max(lo, cell), std::min(hi, cell + 1), cell);
}

}  // namespace

SceneRenderer::SceneRenderer(SDL_Renderer* target, RenderSettings settings)
    : mTarget(target),
      mSettings(std::move(settings)),
      mFonts(std::make_unique<FontLibrary>(FontLibrary::Settings{mSettings.font, mSettings.fontFolder})),
      mTextures(std::make_unique<TextureCache>(target)) {
    SDL_GetRendererOutputSize(mTarget, &mWidth, &mHeight);
    // The measurer is global and holds a bare pointer to this renderer's fonts, so it must be
    // taken back before they are destroyed; the destructor does that first.
    FontLibrary* fonts = mFonts.get();
    UI::Text::SetMeasurer([fonts](const UI::Text& t, float wrap) { return MeasureText(*fonts, t, wrap); });
}

// The text textures belong to the SDL renderer, which therefore has to outlive this object.
SceneRenderer::~SceneRenderer() {
    UI::Text::SetMeasurer(nullptr);
    for (auto& [key, e] : mTextTextures)
        if (e->texture) SDL_DestroyTexture(e->texture);
}

// Meant for problems that are met again on each frame: a message is logged when it is first seen.
// Past 1000 stored messages the set is emptied, which bounds its memory at the price of logging
// some of them again.
void SceneRenderer::ReportOnce(const std::string& message) {
    if (mReported.size() > 1000) mReported.clear();
    if (mReported.insert(message).second) Log::Error(message);
}

// The canvases are brought up to date before anything is drawn, and drawn after the cameras so
// that the UI covers the world. The output size is read anew each time, since the transforms
// depend on it and a window can be resized.
void SceneRenderer::Draw() {
    ++mFrame;
    mStats = {};
    SDL_GetRendererOutputSize(mTarget, &mWidth, &mHeight);
    UI::Canvas::ForceUpdateCanvases();
    // Set directly on SDL rather than through SetClip, which would do nothing when mClipOn is
    // already false, even if someone else had left a clip on the target.
    SDL_RenderSetClipRect(mTarget, nullptr);
    mClipOn = false;
    DrawCameras();
    DrawCanvases();
    // Leaves the target unclipped for whatever is drawn over the scene afterwards.
    SetClip(nullptr);
    SDL_RenderFlush(mTarget);  // the frame is in the target when Draw returns
    if (mFrame % 60 == 0) Sweep();
}

// Draw calls this on every 60th frame and an entry goes once it has been idle for more than 120,
// so it disappears 121 to 180 frames after its last use.
void SceneRenderer::Sweep() {
    for (auto it = mTextTextures.begin(); it != mTextTextures.end();) {
        if (mFrame - it->second->lastUsed > KEEP_FRAMES) {
            if (it->second->texture) SDL_DestroyTexture(it->second->texture);
            it = mTextTextures.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(mLayouts, [&](auto& kv) { return mFrame - kv.second->lastUsed > KEEP_FRAMES; });
    mTextures->Sweep();
}

// ---- cameras and sprite renderers ----

void SceneRenderer::DrawCameras() {
    auto cameras = Camera::SortedCameras();
    // A skybox camera clears like a solid one, with its background colour.
    auto clears = [](const Camera* c) {
        return c->clearFlags() == CameraClearFlags::SolidColor || c->clearFlags() == CameraClearFlags::Skybox;
    };
    // Fills the whole target, opaque whatever the colour's alpha.
    auto clear = [&](Color c) {
        SDL_SetRenderDrawColor(mTarget, Byte(c.r), Byte(c.g), Byte(c.b), 255);
        SDL_RenderClear(mTarget);
        ++mStats.calls;
        if (mRecorder) {
            DrawOp op;
            op.kind = DrawOp::Kind::Fill;
            op.dst[2] = mWidth;
            op.dst[3] = mHeight;
            op.color[0] = Byte(c.r), op.color[1] = Byte(c.g), op.color[2] = Byte(c.b), op.color[3] = 255;
            mRecorder->push_back(std::move(op));
        }
    };
    // When the first camera does not clear, or there is no camera, the frame is cleared here, so
    // that the previous one does not show through.
    if (cameras.empty() || !clears(cameras.front())) clear(mSettings.clearColor);

    // Back to front: sorting order, then the farther from the camera (larger z) first.
    std::vector<std::pair<SpriteRenderer*, float>> sprites;
    // Raw is tested so that a destroyed sprite stays in the list and gets reported below, while a
    // renderer with no sprite set is passed over in silence.
    if (!cameras.empty())
        for (SpriteRenderer* s : SpriteRenderer::Active())
            if (!s->IsDestroyed() && s->isActiveAndEnabled() && s->sprite().Raw())
                sprites.push_back({s, s->transform()->position().z});
    // The stable sort keeps the order of Active for ties, so equal sprites do not swap from frame
    // to frame while that order holds. Sprites of order 0 at z 5, order 0 at z 2 and order 1 at z
    // 9 are drawn in just that sequence.
    std::stable_sort(sprites.begin(), sprites.end(), [](auto& x, auto& y) {
        if (x.first->sortingOrder() != y.first->sortingOrder())
            return x.first->sortingOrder() < y.first->sortingOrder();
        return x.second > y.second;
    });

    for (Camera* cam : cameras) {
        if (clears(cam)) clear(cam->backgroundColor());
        Vector3 eye = cam->transform()->position();
        // Pixels per world unit: orthographicSize is half the visible height, so a height of 1280
        // at size 5 gives 128. On a 720 x 1280 target, a point one unit right of and above the eye
        // lands at (488, 512).
        float k = static_cast<float>(mHeight) / (2 * cam->orthographicSize());
        for (auto& [s, depth] : sprites) {
            const Sprite* sprite = s->sprite().Get();
            const Texture2D* texture = sprite ? sprite->texture().Get() : nullptr;
            if (!texture) {
                ReportOnce("Render: the SpriteRenderer '" + PathOf(s->gameObject().Get()) +
                           (sprite ? "' shows the sprite '" + sprite->name() + "' whose texture is missing"
                                   : "' shows a sprite that was destroyed") +
                           "; it is drawn empty");
                continue;
            }
            SDL_Texture* tex = mTextures->Get(*texture);
            if (!tex) continue;
            Matrix4x4 m = s->transform()->localToWorldMatrix();
            // Joins the sprite's own matrix with the camera: scale by k, move the eye to the
            // middle of the target and negate the second row, because pixels count downwards.
            Affine xf{k * m.m[0][0],
                      k * m.m[0][1],
                      -k * m.m[1][0],
                      -k * m.m[1][1],
                      k * (m.m[0][3] - eye.x) + mWidth / 2.0f,
                      mHeight / 2.0f - k * (m.m[1][3] - eye.y)};
            Rect b = s->localBounds();
            Rect sr = sprite->rect();
            float tw = float(texture->width()), th = float(texture->height());
            Prim p;
            p.texture = tex;
            p.texW = texture->width();
            p.texH = texture->height();
            p.pos = b;
            // The sprite's rectangle in texels becomes fractions of the texture: x from 64 to 128
            // in a texture 256 wide gives 0.25 to 0.5.
            p.u0 = sr.xMin() / tw, p.u1 = sr.xMax() / tw, p.v0 = sr.yMin() / th, p.v1 = sr.yMax() / th;
            // Flipping mirrors around the pivot, the origin of the local space.
            if (s->flipX()) {
                // A box from x -1 to 3 becomes -3 to 1. Moving the box is not enough, so the
                // coordinates are exchanged as well to mirror the picture inside it.
                p.pos = Rect(-b.xMax(), p.pos.y, b.width, b.height);
                std::swap(p.u0, p.u1);
            }
            if (s->flipY()) {
                // Takes x from p.pos rather than b, to keep what the horizontal flip did.
                p.pos = Rect(p.pos.x, -b.yMax(), b.width, b.height);
                std::swap(p.v0, p.v1);
            }
            mPrims.clear();
            mPrims.push_back(p);
            Emit(xf, {}, nullptr, s->color());
            ++mStats.sprites;
        }
    }
}

// ---- canvases ----

void SceneRenderer::DrawCanvases() {
    // Drawn in list order, so later graphics cover earlier ones.
    for (const auto& item : UI::Canvas::BuildDrawList()) DrawGraphic(*item.graphic);
}

// Builds the graphic's pieces once, then emits them several times: once or four times for each
// active effect and last for the graphic itself. A graphic of a kind not handled here draws
// nothing.
void SceneRenderer::DrawGraphic(UI::Graphic& g) {
    RectTransform* rt = g.rectTransformRaw();
    if (!rt) return;
    Color color = g.GetDrawColor();
    // Below half a step of an 8-bit channel the alpha would round to 0, so the graphic and its
    // effects are skipped before any layout work.
    if (color.a <= 0.5f / 255) return;
    Rect clip;
    bool clipped = g.GetClipRect(clip);
    if (clipped && (clip.width <= 0 || clip.height <= 0)) return;

    Matrix4x4 m = rt->localToWorldMatrix();
    // Canvas matrices already give screen pixels with the origin at the lower left, so no camera
    // takes part and y is just turned over: at a height of 1280, y 1000 becomes 280.
    Affine xf{m.m[0][0], m.m[0][1], -m.m[1][0], -m.m[1][1], m.m[0][3], mHeight - m.m[1][3]};
    Rect r = rt->rect();
    mPrims.clear();
    mPolyPoints.clear();
    bool any = false;
    if (auto* image = dynamic_cast<UI::Image*>(&g))
        any = BuildImage(*image, r);
    else if (auto* raw = dynamic_cast<UI::RawImage*>(&g))
        any = BuildRawImage(*raw, r);
    else if (auto* text = dynamic_cast<UI::Text*>(&g))
        any = BuildText(*text, r, xf);
    if (!any || mPrims.empty()) return;

    // Set once there is something to draw, so empty graphics cause no clip changes.
    SetClip(clipped ? &clip : nullptr);
    // Effects draw beneath the graphic, in component order.
    for (auto& c : rt->gameObjectRaw()->components()) {
        // The cast finds outlines too, as Outline derives from Shadow; the second cast below tells
        // them apart.
        auto* effect = dynamic_cast<UI::Shadow*>(c.get());
        if (!effect || c->IsDestroyed() || !effect->isActiveAndEnabled()) continue;
        Color ec = effect->effectColor();
        // An effect alpha of 0.5 on a graphic of alpha 0.5 gives 0.25, so the effect fades along
        // with its graphic.
        if (effect->useGraphicAlpha()) ec.a *= color.a;
        Vector2 d = effect->effectDistance();
        if (dynamic_cast<UI::Outline*>(effect)) {
            // An outline is four copies of the graphic, shifted to the four diagonals of the
            // effect distance.
            for (Vector2 o : {Vector2(d.x, d.y), Vector2(d.x, -d.y), Vector2(-d.x, d.y), Vector2(-d.x, -d.y)})
                Emit(xf, o, &ec, color);
        } else {
            Emit(xf, d, &ec, color);
        }
    }
    Emit(xf, {}, nullptr, color);
    ++mStats.graphics;
}

// Returns false when the asset cannot be shown. True does not promise pieces: a fill amount of 0
// leaves mPrims empty, which DrawGraphic checks for itself.
bool SceneRenderer::BuildImage(UI::Image& image, Rect r) {
    const Ref<Object>& ref = image.activeSprite();
    Object* asset = ref.Raw();
    SDL_Texture* tex = nullptr;
    int tw = 1, th = 1;
    Rect sr(0, 0, 1, 1);
    Vector4 border;
    // Without an asset tex stays null and the size 1 x 1, so the code below makes solid rectangles
    // and never sees a border.
    if (asset) {
        const Texture2D* texture = nullptr;
        if (asset->IsDestroyed()) {
            ReportOnce("Render: the Image '" + PathOf(image.gameObject().Get()) +
                       "' shows a sprite that was destroyed; it is drawn empty");
            return false;
        }
        if (auto* sprite = dynamic_cast<const Sprite*>(asset)) {
            texture = sprite->texture().Get();
            if (!texture) {
                ReportOnce("Render: the Image '" + PathOf(image.gameObject().Get()) + "' shows the sprite '" +
                           sprite->name() + "' whose texture is missing; it is drawn empty");
                return false;
            }
            sr = sprite->rect();
            border = sprite->border();
        } else if ((texture = dynamic_cast<const Texture2D*>(asset))) {
            sr = Rect(0, 0, float(texture->width()), float(texture->height()));
        } else {
            ReportOnce("Render: the Image '" + PathOf(image.gameObject().Get()) + "' shows a " +
                       asset->TypeName() + ", not a sprite; it is drawn empty");
            return false;
        }
        tex = mTextures->Get(*texture);
        if (!tex) return false;
        tw = texture->width();
        th = texture->height();
    }
    const float u0 = sr.xMin() / tw, u1 = sr.xMax() / tw, v0 = sr.yMin() / th, v1 = sr.yMax() / th;
    // Empty pieces are dropped here, so the callers need not check for borders of width 0 or
    // rectangles without area.
    auto quad = [&](Rect pos, float a0, float b0, float a1, float b1) {
        if (pos.width <= 0 || pos.height <= 0) return;
        Prim p;
        p.texture = tex;
        p.texW = tw;
        p.texH = th;
        p.pos = pos;
        p.u0 = a0, p.v0 = b0, p.u1 = a1, p.v1 = b1;
        mPrims.push_back(p);
    };
    // The largest rectangle of the sprite's proportions inside r, placed by the pivot. A square
    // sprite in 200 x 100 gets 100 x 100, and with a pivot x of 0.5 it moves right by 50.
    auto fitted = [&] {
        if (!image.preserveAspect() || !tex || sr.width <= 0 || sr.height <= 0 || r.height <= 0) return r;
        float want = sr.width / sr.height, have = r.width / r.height;
        Vector2 pivot = image.rectTransformRaw()->pivot();
        Rect out = r;
        if (have > want) {
            out.width = r.height * want;
            out.x += (r.width - out.width) * pivot.x;
        } else {
            out.height = r.width / want;
            out.y += (r.height - out.height) * pivot.y;
        }
        return out;
    };

    // Divides sizes below, so a value of 0 or less is replaced by 1.
    const float ppu = image.pixelsPerUnit() > 0 ? image.pixelsPerUnit() : 1;
    const bool bordered = tex && (border.x > 0 || border.y > 0 || border.z > 0 || border.w > 0);
    Image::Type type = image.type();
    // A tiled image with a border is drawn as nine slices.
    if (type == Image::Type::Tiled && bordered) type = Image::Type::Sliced;

    switch (type) {
        case Image::Type::Sliced: {
            if (!bordered) {
                quad(r, u0, v0, u1, v1);
                break;
            }
            // Corners keep their size; edges stretch along, the centre both ways. Borders wider than the
            // rectangle shrink in proportion.
            float L = border.x / ppu, B = border.y / ppu, R = border.z / ppu, T = border.w / ppu;
            // Borders of 30 and 30 in a width of 40 are scaled by 40 / 60 to 20 each, so the
            // columns meet without overlapping.
            if (L + R > r.width && L + R > 0) {
                float k = r.width / (L + R);
                L *= k, R *= k;
            }
            if (B + T > r.height && B + T > 0) {
                float k = r.height / (B + T);
                B *= k, T *= k;
            }
            const float xs[4] = {r.xMin(), r.xMin() + L, r.xMax() - R, r.xMax()};
            const float ys[4] = {r.yMin(), r.yMin() + B, r.yMax() - T, r.yMax()};
            // The texture cuts use the full border even when the drawn one was shrunk, so a small
            // corner shows its whole picture scaled down.
            const float us[4] = {u0, u0 + border.x / tw, u1 - border.z / tw, u1};
            const float vs[4] = {v0, v0 + border.y / th, v1 - border.w / th, v1};
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    if (i == 1 && j == 1 && !image.fillCenter()) continue;
                    quad(Rect(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]), us[i], vs[j], us[i + 1],
                         vs[j + 1]);
                }
            break;
        }
        case Image::Type::Tiled: {
            float tileW = sr.width / ppu, tileH = sr.height / ppu;
            // Above 4096 tiles, or without a usable tile size, one stretched rectangle is drawn
            // instead, which bounds the pieces and keeps the loops from running without progress.
            if (!tex || tileW <= 0 || tileH <= 0 || (r.width / tileW) * (r.height / tileH) > 4096) {
                quad(r, u0, v0, u1, v1);
                break;
            }
            // The small margin stops the accumulated rounding of y and x from adding a sliver of a
            // tile at the far edge.
            for (float y = r.yMin(); y < r.yMax() - 1e-4f; y += tileH)
                for (float x = r.xMin(); x < r.xMax() - 1e-4f; x += tileW) {
                    // The last tile is cut, not squeezed: a 64 wide tile at 192 in a width of 200
                    // has 8 / 64 = 0.125 left and shows that share of the texture.
                    float fx = std::min(1.0f, (r.xMax() - x) / tileW),
                          fy = std::min(1.0f, (r.yMax() - y) / tileH);
                    quad(Rect(x, y, tileW * fx, tileH * fy), u0, v0, u0 + (u1 - u0) * fx,
                         v0 + (v1 - v0) * fy);
                }
            break;
        }
        case Image::Type::Filled: {
            float f = image.fillAmount();
            Rect fr = fitted();
            if (f <= 0) break;
            if (f >= 1) {
                quad(fr, u0, v0, u1, v1);
                break;
            }
            int origin = image.fillOrigin();
            switch (image.fillMethod()) {
                case Image::FillMethod::Horizontal:
                    // Position and texture are cut alike, so filling uncovers the picture instead
                    // of stretching it. At 0.25 from the right, the right quarter shows the last
                    // quarter of the u range.
                    if (origin == int(Image::OriginHorizontal::Right))
                        quad(Rect(fr.xMax() - fr.width * f, fr.y, fr.width * f, fr.height),
                             u1 - (u1 - u0) * f, v0, u1, v1);
                    else
                        quad(Rect(fr.x, fr.y, fr.width * f, fr.height), u0, v0, u0 + (u1 - u0) * f, v1);
                    break;
                case Image::FillMethod::Vertical:
                    if (origin == int(Image::OriginVertical::Top))
                        quad(Rect(fr.x, fr.yMax() - fr.height * f, fr.width, fr.height * f), u0,
                             v1 - (v1 - v0) * f, u1, v1);
                    else
                        quad(Rect(fr.x, fr.y, fr.width, fr.height * f), u0, v0, u1, v0 + (v1 - v0) * f);
                    break;
                default: {
                    // Static to reuse its memory between calls; RadialFan clears it first.
                    static thread_local std::vector<Vector2> fan;
                    RadialFan(image.fillMethod(), origin, image.fillClockwise(), f, fan);
                    Prim p;
                    p.poly = true;
                    p.texture = tex;
                    p.texW = tw;
                    p.texH = th;
                    p.first = static_cast<int>(mPolyPoints.size());
                    p.count = static_cast<int>(fan.size());
                    // The fan's unit-square points are scaled to the rectangle and to the sprite's
                    // texture range, stored alternately as position and texture coordinate.
                    for (Vector2 n : fan) {
                        mPolyPoints.push_back({fr.x + n.x * fr.width, fr.y + n.y * fr.height});
                        mPolyPoints.push_back({u0 + n.x * (u1 - u0), v0 + n.y * (v1 - v0)});
                    }
                    mPrims.push_back(p);
                }
            }
            break;
        }
        case Image::Type::Simple:
        default:
            quad(fitted(), u0, v0, u1, v1);
    }
    return true;
}

// Shows the part of the texture that uvRect selects, which may reach beyond 0..1 or run backwards.
bool SceneRenderer::BuildRawImage(UI::RawImage& image, Rect r) {
    Object* asset = image.texture().Raw();
    if (!asset) {
        // No texture: the rectangle in the graphic's colour.
        Prim p;
        p.pos = r;
        mPrims.push_back(p);
        return true;
    }
    const Texture2D* texture = asset->IsDestroyed() ? nullptr : dynamic_cast<const Texture2D*>(asset);
    if (!texture) {
        ReportOnce("Render: the RawImage '" + PathOf(image.gameObject().Get()) + "' shows " +
                   (asset->IsDestroyed() ? std::string("a texture that was destroyed")
                                         : std::string("a ") + asset->TypeName() + ", not a texture") +
                   "; it is drawn empty");
        return false;
    }
    SDL_Texture* tex = mTextures->Get(*texture);
    if (!tex) return false;
    Rect uv = image.uvRect();
    // EmitQuad copies from a rectangle inside the texture, so repeats must be cut into pieces of
    // their own: three along x and two along y make six.
    bool repeat = texture->wrapMode == TextureWrapMode::Repeat;
    static thread_local std::vector<Segment> xs, ys;
    SplitAxis(r.xMin(), r.xMax(), uv.xMin(), uv.xMax(), repeat, xs);
    SplitAxis(r.yMin(), r.yMax(), uv.yMin(), uv.yMax(), repeat, ys);
    for (const Segment& sy : ys)
        for (const Segment& sx : xs) {
            Prim p;
            p.texture = tex;
            p.texW = texture->width();
            p.texH = texture->height();
            p.pos = Rect(sx.p0, sy.p0, sx.p1 - sx.p0, sy.p1 - sy.p0);
            p.u0 = sx.t0, p.u1 = sx.t1, p.v0 = sy.t0, p.v1 = sy.t1;
            if (p.pos.width > 0 && p.pos.height > 0) mPrims.push_back(p);
        }
    return true;
}

// The returned reference points into the cache entry; it holds through the drawing of the frame,
// since Sweep runs after the canvases are done.
const TextLayout& SceneRenderer::LayoutFor(UI::Text& text, Vector2 rectSize, float scale) {
    auto& slot = mLayouts[text.GetInstanceID()];
    if (!slot) slot = std::make_unique<LayoutEntry>();
    LayoutEntry& e = *slot;
    e.lastUsed = mFrame;
    // Position is not among the inputs, so text that merely moves keeps its layout, while an
    // animated scale lays it out again at each step.
    if (!e.valid || e.changeCount != text.changeCount() || e.rectSize != rectSize || e.scale != scale ||
        e.bestFitMin != text.resizeTextMinSize() || e.bestFitMax != text.resizeTextMaxSize()) {
        e.layout = LayoutText(*mFonts, RequestFor(text, rectSize, scale));
        e.changeCount = text.changeCount();
        e.rectSize = rectSize;
        e.scale = scale;
        e.bestFitMin = text.resizeTextMinSize();
        e.bestFitMax = text.resizeTextMaxSize();
        e.valid = true;
    }
    return e.layout;
}

SDL_Texture* SceneRenderer::TextTexture(const TextLayout& layout, size_t index, int& w, int& h) {
    const TextRun& run = layout.runs[index];
    // The separator keeps the key's two halves apart, so a face key ending in a digit cannot run
    // into text that begins with one. Colour is left out, which lets runs of different colours
    // share a texture.
    std::string key = run.face->key + '\x1f' + run.text;
    auto& slot = mTextTextures[key];
    if (!slot) {
        slot = std::make_unique<TextEntry>();
        // Drawn white; the graphic's colour tints it at every draw.
        if (SDL_Surface* s =
                TTF_RenderUTF8_Blended(run.face->font, run.text.c_str(), SDL_Color{255, 255, 255, 255})) {
            // The texture holds its own copy of the pixels, so the surface can be freed at once.
            slot->texture = SDL_CreateTextureFromSurface(mTarget, s);
            slot->w = s->w;
            slot->h = s->h;
            SDL_FreeSurface(s);
            if (slot->texture) SDL_SetTextureBlendMode(slot->texture, SDL_BLENDMODE_BLEND);
        }
    }
    slot->lastUsed = mFrame;
    w = slot->w;
    h = slot->h;
    return slot->texture;
}

bool SceneRenderer::BuildText(UI::Text& text, Rect r, const Affine& xf) {
    if (text.text().empty() || text.fontSize() <= 0) return false;
    // The lengths of the transform's two columns are the scales along local x and y, and stay
    // right under rotation. The negated tests below also turn away NaN, and sy must not be 0 since
    // it divides further down.
    float sx = std::hypot(xf.a, xf.c), sy = std::hypot(xf.b, xf.d);
    if (!(sx > 1e-6f) || !(sy > 1e-6f)) return false;
    // Laid out in pixels at the vertical scale; the transform stretches it if the scale is not uniform.
    const TextLayout& layout = LayoutFor(text, r.size(), sy);
    // Snapping needs upright, unmirrored text with equal scales; then a layout pixel matches a
    // target pixel and the glyphs can be copied without resampling.
    bool snap = xf.aligned() && xf.a > 0 && xf.d < 0 && std::abs(xf.a + xf.d) < 1e-3f;
    for (size_t i = 0; i < layout.runs.size(); ++i) {
        int w = 0, h = 0;
        SDL_Texture* tex = TextTexture(layout, i, w, h);
        if (!tex) continue;
        const TextRun& run = layout.runs[i];
        Prim p;
        p.texture = tex;
        p.texW = w;
        p.texH = h;
        // Runs are placed in pixels downwards from the top edge and go back to local units here.
        // With sy = 2, yMax = 50, run.y = 30 and h = 20, the piece reaches from 25 up to 35.
        float top = r.yMax() - run.y / sy;
        p.pos = Rect(r.xMin() + run.x / sy, top - h / sy, w / sy, h / sy);
        p.snap = snap;
        if (run.colored) {
            p.replaceRgb = true;
            p.color = run.color;
        }
        mPrims.push_back(p);
    }
    return true;
}

// ---- emitting SDL calls ----

void SceneRenderer::Emit(const Affine& xf, Vector2 offset, const Color* override, Color tint) {
    const bool aligned = xf.aligned();
    for (const Prim& p : mPrims) {
        // An effect's colour replaces everything, so its copy of rich text has a single colour.
        // Otherwise a coloured run keeps its rgb and takes on the graphic's alpha, and other
        // pieces are multiplied by the tint.
        Color c = override       ? *override
                  : p.replaceRgb ? Color(p.color.r, p.color.g, p.color.b, p.color.a * tint.a)
                                 : p.color * tint;
        if (c.a <= 0.5f / 255) continue;
        // A copy or fill can show just upright rectangles; fans and rotated or skewed pieces need
        // triangles.
        if (!p.poly && aligned)
            EmitQuad(xf, p, offset, c);
        else
            EmitGeometry(xf, p, offset, c);
    }
}

void SceneRenderer::EmitQuad(const Affine& xf, const Prim& p, Vector2 off, Color color) {
    float x0 = xf.a * (p.pos.xMin() + off.x) + xf.tx, x1 = xf.a * (p.pos.xMax() + off.x) + xf.tx;
    float y0 = xf.d * (p.pos.yMin() + off.y) + xf.ty, y1 = xf.d * (p.pos.yMax() + off.y) + xf.ty;
    SDL_Rect dst;
    if (p.snap) {
        // Takes the texture's own size, since rounding the edges apart could make the text a pixel
        // larger or smaller and blur it.
        dst = {Round(std::min(x0, x1)), Round(std::min(y0, y1)), p.texW, p.texH};
    } else {
        // Edges round to whole pixels one by one, so neighbouring pieces (the nine slices) meet exactly.
        int l = Round(std::min(x0, x1)), r = Round(std::max(x0, x1));
        int t = Round(std::min(y0, y1)), b = Round(std::max(y0, y1));
        dst = {l, t, r - l, b - t};
    }
    // A piece thinner than the rounding can vanish here.
    if (dst.w <= 0 || dst.h <= 0) return;
    const uint8_t rgba[4] = {Byte(color.r), Byte(color.g), Byte(color.b), Byte(color.a)};
    DrawOp op;
    if (p.texture) {
        // A source rectangle cannot run backwards, so the range is put in order here and the
        // mirroring is left to the flip flags.
        float ulo = std::min(p.u0, p.u1), uhi = std::max(p.u0, p.u1);
        float vlo = std::min(p.v0, p.v1), vhi = std::max(p.v0, p.v1);
        // Texture v counts from the bottom but SDL rows from the top: v 0.5 to 0.75 in a height of
        // 256 gives rows 64 to 128. At least one texel is kept, so that a very narrow range still
        // has something to stretch.
        int sx = Round(ulo * p.texW), sy = Round((1 - vhi) * p.texH);
        SDL_Rect src{sx, sy, std::max(1, Round(uhi * p.texW) - sx),
                     std::max(1, Round((1 - vlo) * p.texH) - sy)};
        int flip = SDL_FLIP_NONE;
        // A mirrored transform and a mirrored texture range cancel out, so the flag is set when
        // exactly one of them is reversed.
        if ((x0 > x1) != (p.u0 > p.u1)) flip |= SDL_FLIP_HORIZONTAL;
        // Normally the top of the target rectangle is the local top (y1 above y0) and shows the higher v.
        if ((y1 > y0) != (p.v1 < p.v0)) flip |= SDL_FLIP_VERTICAL;
        // The modulation stays on the texture, and sprites or text may share one, so it is set
        // anew before each copy.
        SDL_SetTextureColorMod(p.texture, rgba[0], rgba[1], rgba[2]);
        SDL_SetTextureAlphaMod(p.texture, rgba[3]);
        if (flip == SDL_FLIP_NONE)
            SDL_RenderCopy(mTarget, p.texture, &src, &dst);
        else
            SDL_RenderCopyEx(mTarget, p.texture, &src, &dst, 0, nullptr, static_cast<SDL_RendererFlip>(flip));
        if (mRecorder) {
            op.kind = DrawOp::Kind::Copy;
            op.texture = p.texture;
            op.src[0] = src.x, op.src[1] = src.y, op.src[2] = src.w, op.src[3] = src.h;
            op.flip = flip;
        }
    } else {
        // Opaque fills overwrite; the software renderer then fills rows without blending.
        SDL_SetRenderDrawBlendMode(mTarget, rgba[3] == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(mTarget, rgba[0], rgba[1], rgba[2], rgba[3]);
        SDL_RenderFillRect(mTarget, &dst);
        if (mRecorder) op.kind = DrawOp::Kind::Fill;
    }
    ++mStats.calls;
    if (mRecorder) {
        op.dst[0] = dst.x, op.dst[1] = dst.y, op.dst[2] = dst.w, op.dst[3] = dst.h;
        std::copy(rgba, rgba + 4, op.color);
        mRecorder->push_back(std::move(op));
    }
}

// Draws a fan or a rectangle as triangles, with the colour in the vertices and positions left
// unrounded.
void SceneRenderer::EmitGeometry(const Affine& xf, const Prim& p, Vector2 off, Color color) {
    static thread_local std::vector<SDL_Vertex> verts;
    static thread_local std::vector<int> indices;
    verts.clear();
    indices.clear();
    const SDL_Color c{Byte(color.r), Byte(color.g), Byte(color.b), Byte(color.a)};
    auto vertex = [&](float x, float y, float u, float v) {
        SDL_FPoint at = xf.Map(x + off.x, y + off.y);
        // SDL counts the texture's v from the top, so it is turned over here.
        verts.push_back({at, c, {u, 1 - v}});
    };
    if (p.poly) {
        for (int i = 0; i < p.count; ++i) {
            Vector2 pos = mPolyPoints[size_t(p.first + i) * 2], uv = mPolyPoints[size_t(p.first + i) * 2 + 1];
            vertex(pos.x, pos.y, uv.x, uv.y);
        }
        // Triangles that share point 0, the pivot: five points give 0 1 2, 0 2 3 and 0 3 4.
        for (int i = 1; i + 1 < p.count; ++i) indices.insert(indices.end(), {0, i, i + 1});
    } else {
        vertex(p.pos.xMin(), p.pos.yMin(), p.u0, p.v0);
        vertex(p.pos.xMin(), p.pos.yMax(), p.u0, p.v1);
        vertex(p.pos.xMax(), p.pos.yMax(), p.u1, p.v1);
        vertex(p.pos.xMax(), p.pos.yMin(), p.u1, p.v0);
        indices = {0, 1, 2, 0, 2, 3};
    }
    // A fan with fewer than three points has no triangle.
    if (indices.empty()) return;
    if (p.texture) {
        // The tint is already in the vertices, so the modulation that an earlier EmitQuad left on
        // the texture is put back to neutral.
        SDL_SetTextureColorMod(p.texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(p.texture, 255);
    } else {
        SDL_SetRenderDrawBlendMode(mTarget, SDL_BLENDMODE_BLEND);
    }
    SDL_RenderGeometry(mTarget, p.texture, verts.data(), int(verts.size()), indices.data(),
                       int(indices.size()));
    ++mStats.calls;
    if (mRecorder) {
        DrawOp op;
        op.kind = DrawOp::Kind::Geometry;
        op.texture = p.texture;
        // Copied, because verts is reused by the next call while the recorded operation stays.
        for (auto& v : verts)
            op.vertices.push_back({v.position.x,
                                   v.position.y,
                                   v.tex_coord.x,
                                   v.tex_coord.y,
                                   {v.color.r, v.color.g, v.color.b, v.color.a}});
        op.indices = indices;
        mRecorder->push_back(std::move(op));
    }
}

// Takes a rectangle in screen pixels with the origin at the lower left; null turns clipping off.
// Calls that change nothing return early and are not recorded.
void SceneRenderer::SetClip(const Rect* clip) {
    if (!clip) {
        if (!mClipOn) return;
        mClipOn = false;
        SDL_RenderSetClipRect(mTarget, nullptr);
    } else {
        int l = Round(clip->xMin()), r = Round(clip->xMax());
        // At a height of 1280, a clip from y 100 to 300 covers rows 980 to 1180.
        int t = mHeight - Round(clip->yMax()), b = mHeight - Round(clip->yMin());
        int rect[4] = {l, t, std::max(0, r - l), std::max(0, b - t)};
        // Compared after rounding, so clips that differ by less than a pixel can count as the
        // same.
        if (mClipOn && std::equal(rect, rect + 4, mClip)) return;
        mClipOn = true;
        std::copy(rect, rect + 4, mClip);
        SDL_Rect sdl{rect[0], rect[1], rect[2], rect[3]};
        SDL_RenderSetClipRect(mTarget, &sdl);
    }
    if (mRecorder) {
        DrawOp op;
        op.kind = DrawOp::Kind::Clip;
        // A width of -1 marks clipping as off, since 0 is a possible width of an empty clip.
        if (mClipOn)
            std::copy(mClip, mClip + 4, op.src);
        else
            op.src[2] = -1;
        mRecorder->push_back(std::move(op));
    }
}

}  // namespace Engine
