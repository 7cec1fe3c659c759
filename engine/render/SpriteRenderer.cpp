/*
 * Keeps one process-wide list of the enabled sprite renderers, maintained by the enable and
 * disable hooks, and works out a sprite's rectangle around its pivot.
 */
#include "engine/render/SpriteRenderer.h"

#include <algorithm>

namespace Engine {
namespace {

std::vector<SpriteRenderer*>& Enabled() {
    static std::vector<SpriteRenderer*> renderers;
    return renderers;
}

}  // namespace

Rect SpriteRenderer::localBounds() const {
    const Sprite* s = mSprite.Get();
    if (!s) return {};
    float ppu = s->pixelsPerUnit();
    Vector2 pivot = s->pivot();
    // With pivot (50, 25) and 100 pixels per unit, the corner is (-0.5, -0.25).
    return {-pivot.x / ppu, -pivot.y / ppu, s->rect().width / ppu, s->rect().height / ppu};
}

const std::vector<SpriteRenderer*>& SpriteRenderer::Active() {
    return Enabled();
}

void SpriteRenderer::OnEnableInternal() {
    auto& all = Enabled();
    if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

void SpriteRenderer::OnDisableInternal() {
    std::erase(Enabled(), this);
}

}  // namespace Engine
