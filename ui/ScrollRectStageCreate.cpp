/*
 * Appends clones of a template object to a scroll view's content as the user drags. Each drag
 * event weighs the width still ahead against the last child's width plus a margin, and
 * CreateOneChild adds a clone when it falls short. The clone is parented, reset and activated
 * before the script's callback receives it.
 */
#include "ui/ScrollRectStageCreate.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/types/TypeRegistry.h"
#include "scripting/DragListener.h"

namespace Quarzel {

void ScrollRectStageCreate::OnDrag(Engine::EventSystems::PointerEventData&) {
    auto* content = target ? target->content().Get() : nullptr;
    if (!content) return;
    const int n = content->childCount();
    // With maxCount left at 0, dragging creates nothing.
    if (n >= maxCount) return;
    float need = 299;
    if (n > 0)
        if (auto last = content->GetChild(n - 1).As<Engine::RectTransform>()) need = last->sizeDelta().x + 300;
    // Content 1000 wide at x = -650 has 350 left; a last child 200 wide needs 500, so a clone is
    // made.
    const float remaining = content->sizeDelta().x - std::fabs(content->anchoredPosition().x);
    if (remaining < need) CreateOneChild();
}

void ScrollRectStageCreate::CreateOneChild() {
    auto content = target ? target->content() : Engine::Ref<Engine::RectTransform>();
    if (!model || !content) return;
    auto clone = Engine::GameObject::Instantiate(model);
    clone->transform()->SetParent(content, true);
    // Set after parenting, so whatever scale and rotation the re-parenting left are overwritten.
    clone->transform()->SetLocalScale({1, 1, 1});
    clone->transform()->SetLocalEulerAngles({0, 0, 0});
    clone->SetActive(true);
    if (onCreate) onCreate(clone);
}

void ScrollRectStageCreate::Bind(Engine::TypeRegistry& r) {
    using G = ScrollRectStageCreate;
    r.Class<G>("ScrollRectStageCreate")
        .Base("MonoBehaviour")
        .Component()
        .Field("maxCount", &G::maxCount)
        .Field("model", &G::model)
        .Field("target", &G::target)
        .Method("SetListener", &G::SetListener)
        .Function("OnDrag", 1, DragListener::PointerEntry<G>(&G::OnDrag));
}

}  // namespace Quarzel
