/*
 * Snaps a scroll view to one of its children when a drag ends: the event leads to BeginCenter,
 * which picks a child, starts the glide towards it and passes its index to the script's callback.
 * MoveContent can also be called by index, which glides without reporting. No position is kept
 * between calls; each one reads the scroll view afresh.
 */
#include "ui/ScrollRectAutoCenter.h"

#include <limits>

#include "engine/core/GameObject.h"
#include "engine/tween/Shortcuts.h"
#include "engine/types/TypeRegistry.h"
#include "scripting/DragListener.h"

namespace Quarzel {

// A scroll view without a viewport of its own scrolls within its own rectangle.
Engine::Transform* ScrollRectAutoCenter::Viewport() const {
    if (!target) return nullptr;
    if (auto* v = target->viewport().Get()) return v;
    return target->transform().Get();
}

void ScrollRectAutoCenter::OnEndDrag(Engine::EventSystems::PointerEventData&) {
    if (target && target->content()) BeginCenter();
}

void ScrollRectAutoCenter::BeginCenter() {
    auto* content = target ? target->content().Get() : nullptr;
    // No child: nothing to centre, nothing to report.
    if (!content || content->childCount() == 0) return;
    const int i = CalcCenterChild();
    MoveContent(i);
    // Reported as soon as the tween is started, so the content is still moving when the callback
    // runs.
    if (onPositionCount) onPositionCount(i);
}

int ScrollRectAutoCenter::CalcCenterChild() const {
    auto* content = target ? target->content().Get() : nullptr;
    if (!content) return 0;
    const Engine::Vector2 at = content->anchoredPosition();
    if ((ishorizontal && at.x > 0) || (!ishorizontal && at.y < 0)) return 0;
    int n = 0;
    for (auto& child : content->children()) n += child->activeSelf();
    if (n < 1) return 0;
    const Engine::Vector3 centre = Viewport()->position();
    float best = std::numeric_limits<float>::max();
    int index = 0;
    for (int i = 0; i < n; ++i) {
        const float d = Engine::Vector3::Distance(centre, content->GetChild(i)->position());
        // The strict comparison keeps the lower index on a tie: distances 50, 20, 20 give index 1.
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

void ScrollRectAutoCenter::MoveContent(int child) {
    auto content = target ? target->content() : Engine::Ref<Engine::RectTransform>();
    if (!content || child < 0 || child >= content->childCount()) return;
    // The content shifts by the gap between viewport and child: with the viewport at x 500, the
    // child at 620 and the content at 300, the target is 500 - 620 + 300 = 180, a move of -120
    // that brings the child to 500.
    const Engine::Vector3 to = Viewport()->position() - content->GetChild(child)->position() + content->position();
    Engine::Tweening::DOMove(content, to, 0.3f);
}

void ScrollRectAutoCenter::Bind(Engine::TypeRegistry& r) {
    using C = ScrollRectAutoCenter;
    r.Class<C>("ScrollRectAutoCenter")
        .Base("MonoBehaviour")
        .Component()
        .Field("target", &C::target)
        .Field("ishorizontal", &C::ishorizontal)
        .Method("SetListener", &C::SetListener)
        .Method("MoveContent", &C::MoveContent)
        .Function("OnEndDrag", 1, DragListener::PointerEntry<C>(&C::OnEndDrag));
}

}  // namespace Quarzel
