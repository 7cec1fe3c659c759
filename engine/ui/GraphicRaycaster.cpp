/*
 * Finds the graphics under a screen point by walking the sorted canvas layers from last to first,
 * and each layer's graphics from last to first. Both public calls share this walk: one passes
 * itself as a filter, the other passes null to accept each raycaster. Hits are appended, so the
 * caller's vector keeps what it already held.
 */
#include "engine/ui/GraphicRaycaster.h"

#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

namespace Engine::UI {

Ref<Canvas> GraphicRaycaster::canvas() const {
    return GetComponent<Canvas>();
}

void GraphicRaycaster::Raycast(Vector2 sp, std::vector<EventSystems::RaycastResult>& results) const {
    RaycastInto(sp, this, results);
}

void GraphicRaycaster::RaycastAll(Vector2 sp, std::vector<EventSystems::RaycastResult>& results) {
    RaycastInto(sp, nullptr, results);
}

void GraphicRaycaster::RaycastInto(Vector2 sp, const GraphicRaycaster* only,
                                   std::vector<EventSystems::RaycastResult>& out) {
    auto layers = Canvas::SortedLayers();
    std::vector<Graphic*> graphics;
    for (auto li = layers.rbegin(); li != layers.rend(); ++li) {
        Canvas* layer = *li;
        graphics.clear();
        layer->CollectGraphics(graphics);
        // The signed index lets an empty list start at -1 and skip the loop.
        for (int gi = static_cast<int>(graphics.size()) - 1; gi >= 0; --gi) {
            Graphic* g = graphics[gi];
            if (!g->raycastTarget()) continue;
            Canvas* own = g->canvasRaw();
            if (!own) continue;
            auto raycaster = own->GetComponent<GraphicRaycaster>();
            if (!raycaster || !raycaster->isActiveAndEnabled()) continue;
            if (only && raycaster.Get() != only) continue;
            if (raycaster->mIgnoreReversedGraphics) {
                // A graphic turned 180 degrees about y gets z = -1 and is skipped; one exactly
                // edge-on has z = 0 and goes on to the hit test.
                Vector3 facing = g->transform()->rotation() * Vector3::forward();
                if (facing.z < 0) continue;
            }
            if (!g->Raycast(sp)) continue;
            EventSystems::RaycastResult r;
            r.gameObject = g->gameObject();
            r.module = raycaster;
            // Counts on from earlier entries: with 3 results already in the vector, this hit gets
            // index 3.
            r.index = static_cast<int>(out.size());
            r.depth = gi;
            r.sortingOrder = layer->sortingOrder();
            r.screenPosition = sp;
            out.push_back(std::move(r));
        }
    }
}

}  // namespace Engine::UI
