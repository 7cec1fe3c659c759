/*
 * Holds the state a renderer reads from a graphic and answers whether a screen point hits it.
 * Setters for colour, material and tint raise the change count, while drawing colour, clip
 * rectangle and hits are worked out on request from the parent chain, so changes to groups or
 * masks above need no notice here.
 */
#include "engine/ui/Graphic.h"

#include <algorithm>

#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RectMask2D.h"
#include "engine/ui/RectTransformUtility.h"

namespace Engine::UI {
namespace {

GameObject* ParentObject(const GameObject* go) {
    Transform* p = go->transform().Raw()->parentRaw();
    return p ? p->gameObjectRaw() : nullptr;
}

// Visits the enabled masks from this object outwards to the root, until visit returns false.
template <class F>
void ForEachMask(const GameObject* go, F&& visit) {
    for (const GameObject* g = go; g; g = ParentObject(g))
        for (auto& c : g->components())
            if (auto* m = dynamic_cast<RectMask2D*>(c.get()); m && !c->IsDestroyed() && m->enabled())
                if (!visit(*m)) return;
}

}  // namespace

void Graphic::SetColor(Color c) {
    // An equal colour leaves the change count alone, so a renderer's cached result stays valid.
    if (c == mColor) return;
    mColor = c;
    SetVerticesDirty();
}

void Graphic::SetMaterial(Ref<Object> m) {
    mMaterial = std::move(m);
    SetVerticesDirty();
}

Canvas* Graphic::canvasRaw() const {
    return mGameObject ? Canvas::NearestCanvas(mGameObject) : nullptr;
}

Ref<Canvas> Graphic::canvas() const {
    Canvas* c = canvasRaw();
    return c ? Ref<Canvas>(std::static_pointer_cast<Canvas>(c->shared_from_this())) : Ref<Canvas>();
}

void Graphic::CrossFadeColor(Color target, float, bool, bool useAlpha) {
    // Without useAlpha the tint keeps its present alpha, such as one set by CrossFadeAlpha.
    mTint = useAlpha ? target : Color(target.r, target.g, target.b, mTint.a);
    SetVerticesDirty();
}

void Graphic::CrossFadeAlpha(float alpha, float, bool) {
    mTint.a = alpha;
    SetVerticesDirty();
}

float Graphic::GetInheritedAlpha() const {
    return mGameObject ? CanvasGroup::GetInheritedAlpha(mGameObject) : 1;
}

Color Graphic::GetDrawColor() const {
    Color c = mColor * mTint;
    // The alphas multiply: 0.5 in the colour, 0.5 in the tint and 0.5 from the groups draw at
    // 0.125.
    c.a *= GetInheritedAlpha();
    return c;
}

bool Graphic::GetClipRect(Rect& clip) const {
    // On false, clip is left as the caller passed it.
    if (!mGameObject || !IsMaskable()) return false;
    bool any = false;
    ForEachMask(mGameObject, [&](const RectMask2D& m) {
        Rect r = m.screenRect();
        if (!any) {
            clip = r;
            any = true;
        } else {
            float x0 = std::max(clip.xMin(), r.xMin()), y0 = std::max(clip.yMin(), r.yMin());
            float x1 = std::min(clip.xMax(), r.xMax()), y1 = std::min(clip.yMax(), r.yMax());
            // Overlaps the masks so far: x 0 to 100 with 60 to 150 leaves 60 to 100. Masks that do
            // not meet would give a negative size, so it is held at 0; the result is then an empty
            // rectangle and still true, unlike having no mask.
            clip = Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
        }
        return true;
    });
    return any;
}

bool Graphic::Raycast(Vector2 sp) const {
    RectTransform* rt = rectTransformRaw();
    if (!rt || !RectTransformUtility::RectangleContainsScreenPoint(*rt, sp)) return false;
    if (!CanvasGroup::AllowsRaycasts(mGameObject)) return false;
    bool inside = true;
    // The assignment is also the return value, so the first mask that rejects the point ends the
    // walk. raycastTarget is not looked at in this method.
    ForEachMask(mGameObject, [&](const RectMask2D& m) { return inside = m.IsRaycastLocationValid(sp); });
    return inside;
}

}  // namespace Engine::UI
