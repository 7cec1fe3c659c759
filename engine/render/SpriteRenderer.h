#pragma once
// A sprite in the world: drawn through the cameras, before the overlay canvases, ordered by sortingOrder.
#include <vector>

#include "engine/bundle/Sprite.h"
#include "engine/core/Renderer.h"
#include "engine/math/Math.h"

namespace Engine {

class SpriteRenderer : public Renderer {
public:
    QZ_COMPONENT(SpriteRenderer, "SpriteRenderer")
    SpriteRenderer() = default;
    SpriteRenderer(const SpriteRenderer&) = default;

    const Ref<Sprite>& sprite() const { return mSprite; }
    void SetSprite(Ref<Sprite> sprite) { mSprite = std::move(sprite); }
    // Multiplies the sprite's pixels.
    Color color() const { return mColor; }
    void SetColor(Color c) { mColor = c; }
    // Mirror the sprite around its pivot.
    bool flipX() const { return mFlipX; }
    void SetFlipX(bool on) { mFlipX = on; }
    bool flipY() const { return mFlipY; }
    void SetFlipY(bool on) { mFlipY = on; }

    // The rectangle the sprite covers in the object's own space (world units before its transform), placed
    // by the pivot; empty without a sprite.
    Rect localBounds() const;

    // Every enabled sprite renderer on an active object, in the order they were enabled.
    static const std::vector<SpriteRenderer*>& Active();

protected:
    void OnEnableInternal() override;
    void OnDisableInternal() override;

private:
    Ref<Sprite> mSprite;
    Color mColor = Color::white();
    bool mFlipX = false, mFlipY = false;
};

}  // namespace Engine
