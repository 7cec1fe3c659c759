#pragma once
// Makes the graphics of its canvas hittable by the event system. A graphic belongs to its nearest canvas,
// so a nested canvas needs a raycaster of its own for its graphics to be hit.
#include <vector>

#include "engine/ui/EventData.h"
#include "engine/ui/UIBehaviour.h"

namespace Engine::UI {

class Canvas;

class GraphicRaycaster : public UIBehaviour {
public:
    QZ_COMPONENT(GraphicRaycaster, "GraphicRaycaster")
    GraphicRaycaster() = default;
    GraphicRaycaster(const GraphicRaycaster&) = default;

    enum class BlockingObjects { None = 0, TwoD = 1, ThreeD = 2, All = 3 };

    // Graphics turned to face away from the screen are not hit.
    bool ignoreReversedGraphics() const { return mIgnoreReversedGraphics; }
    void SetIgnoreReversedGraphics(bool on) { mIgnoreReversedGraphics = on; }
    // Kept for templates; there are no 2D or 3D colliders to block with yet.
    BlockingObjects blockingObjects() const { return mBlockingObjects; }
    void SetBlockingObjects(BlockingObjects b) { mBlockingObjects = b; }

    Ref<Canvas> canvas() const;

    // The hits on this raycaster's graphics at the screen point, topmost first.
    void Raycast(Vector2 screenPoint, std::vector<EventSystems::RaycastResult>& results) const;

    // The hits over every canvas at the screen point, topmost first: layers front to back, and within a
    // layer graphics in reverse drawing order.
    static void RaycastAll(Vector2 screenPoint, std::vector<EventSystems::RaycastResult>& results);

private:
    static void RaycastInto(Vector2 sp, const GraphicRaycaster* only,
                            std::vector<EventSystems::RaycastResult>& out);

    bool mIgnoreReversedGraphics = true;
    BlockingObjects mBlockingObjects = BlockingObjects::None;
};

}  // namespace Engine::UI
