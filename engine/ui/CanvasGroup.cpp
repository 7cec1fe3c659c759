/*
 * Finds the alpha, interaction and raycast settings that apply to an object by walking from it up
 * through its parents and combining the enabled groups on the way. Nothing is cached, so each
 * query reads the current groups and hierarchy.
 */
#include "engine/ui/CanvasGroup.h"

#include <cmath>

#include "engine/math/Mathf.h"

namespace Engine::UI {
namespace {

// Walks the enabled groups from go upwards, stopping after one that ignores its parents; visit returns
// false to stop early.
template <class F>
void ForEachGroup(const GameObject* go, F&& visit) {
    while (go) {
        bool stop = false;
        for (auto& c : go->components()) {
            auto* g = dynamic_cast<CanvasGroup*>(c.get());
            if (!g || c->IsDestroyed() || !g->enabled()) continue;
            if (!visit(*g)) return;
            // Only noted here, so the remaining groups on the same object still count before the
            // walk ends.
            if (g->ignoreParentGroups()) stop = true;
        }
        if (stop) return;
        Transform* p = go->transform().Raw()->parentRaw();
        go = p ? p->gameObjectRaw() : nullptr;
    }
}

}  // namespace

void CanvasGroup::SetAlpha(float alpha) {
    mAlpha = std::isnan(alpha) ? 0 : Mathf::Clamp01(alpha);
}

float CanvasGroup::GetInheritedAlpha(const GameObject* go) {
    float a = 1;
    ForEachGroup(go, [&](const CanvasGroup& g) {
        a *= g.mAlpha;
        return true;
    });
    return a;
}

bool CanvasGroup::AllowsInteraction(const GameObject* go) {
    bool ok = true;
    // The assigned value is also the visitor's result, so the first non-interactable group ends
    // the walk with ok false.
    ForEachGroup(go, [&](const CanvasGroup& g) { return ok = g.mInteractable; });
    return ok;
}

bool CanvasGroup::AllowsRaycasts(const GameObject* go) {
    bool ok = true;
    ForEachGroup(go, [&](const CanvasGroup& g) { return ok = g.mBlocksRaycasts; });
    return ok;
}

}  // namespace Engine::UI
