#pragma once
// A sprite: a rectangle of a texture with a pivot, a pixels-per-unit scale and a nine-slice border.
#include <memory>
#include <string>

#include "engine/bundle/Texture2D.h"
#include "engine/core/Object.h"
#include "engine/math/Math.h"

namespace Engine {

class Sprite : public Object {
public:
    QZ_TYPE_NAME("Sprite")

    // rect in texture pixels (from the lower-left); pivot relative to rect, (0.5, 0.5) is its centre;
    // border in pixels: left, bottom, right, top. Throws Error when rect leaves the texture, the border
    // does not fit in rect or pixelsPerUnit is not positive.
    static std::shared_ptr<Sprite> Create(const Ref<Texture2D>& texture, Rect rect, Vector2 pivot,
                                          float pixelsPerUnit = 100, Vector4 border = {});

    const Ref<Texture2D>& texture() const { return mTexture; }
    Rect rect() const { return mRect; }
    Rect textureRect() const { return mRect; }
    // In pixels from the rectangle's lower-left corner.
    Vector2 pivot() const { return {mPivot.x * mRect.width, mPivot.y * mRect.height}; }
    Vector2 normalizedPivot() const { return mPivot; }
    float pixelsPerUnit() const { return mPixelsPerUnit; }
    Vector4 border() const { return mBorder; }
    // Size in world units.
    Vector2 size() const { return {mRect.width / mPixelsPerUnit, mRect.height / mPixelsPerUnit}; }

private:
    Sprite() = default;
    Ref<Texture2D> mTexture;
    Rect mRect;
    Vector2 mPivot{0.5f, 0.5f};
    float mPixelsPerUnit = 100;
    Vector4 mBorder;
};

}  // namespace Engine

namespace Engine {

// How a sprite entry (and a sprite sidecar file) describes its sprite, as JSON:
//   {"texture": "icons", "bundle": "atlas_common.ab", "rect": [0, 0, 32, 32], "pivot": [0.5, 0.5],
//    "pixelsPerUnit": 100, "border": [4, 4, 4, 4]}
// "texture" names a Texture2D entry; "bundle" the bundle holding it when that is not the sprite's own.
// Every key but "texture" is optional (no "rect": the whole texture); sidecars leave out "texture".
struct SpriteSettings {
    std::string texture;
    std::string bundle;
    bool hasRect = false;
    Rect rect;
    Vector2 pivot{0.5f, 0.5f};
    float pixelsPerUnit = 100;
    Vector4 border;

    // Throws Error("<source>: ...") on bad JSON, an unknown key or a value of the wrong form.
    static SpriteSettings Parse(std::string_view json, const std::string& source);
    // Keys in a fixed order, defaults left out: equal settings give equal text.
    std::string ToJson() const;
    std::shared_ptr<Sprite> Make(const Ref<Texture2D>& texture, std::string name) const;
};

}  // namespace Engine
