#pragma once
// Effects drawn with the graphic on the same object: a shadow offset by a distance, or an outline (the
// shadow repeated around the four diagonals).
#include "engine/math/Math.h"
#include "engine/ui/UIBehaviour.h"

namespace Engine::UI {

class Shadow : public UIBehaviour {
public:
    QZ_COMPONENT(Shadow, "Shadow")
    Shadow() = default;
    Shadow(const Shadow&) = default;

    Color effectColor() const { return mEffectColor; }
    void SetEffectColor(Color c) { mEffectColor = c; }
    // In canvas units; y up.
    Vector2 effectDistance() const { return mEffectDistance; }
    void SetEffectDistance(Vector2 d) { mEffectDistance = d; }
    // The effect's alpha is multiplied by the graphic's.
    bool useGraphicAlpha() const { return mUseGraphicAlpha; }
    void SetUseGraphicAlpha(bool on) { mUseGraphicAlpha = on; }

private:
    Color mEffectColor{0, 0, 0, 0.5f};
    Vector2 mEffectDistance{1, -1};
    bool mUseGraphicAlpha = true;
};

class Outline : public Shadow {
public:
    QZ_COMPONENT(Outline, "Outline")
    Outline() = default;
    Outline(const Outline&) = default;
};

}  // namespace Engine::UI
