/*
 * Answers size queries by polling an object's components, and keeps one shared list of registered
 * controllers for the layout pass. RebuildAll hands the whole list to Run,
 * ForceRebuildLayoutImmediate only the part under a root. Run sorts its copy by depth and then
 * layoutOrder, so a parent has placed a child before that child's own controller reads its size.
 */
#include "engine/ui/LayoutUtility.h"

#include <algorithm>
#include <climits>

#include "engine/core/GameObject.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/UIBehaviour.h"

namespace Engine::UI {
namespace {

bool Live(const Component& c) {
    if (c.IsDestroyed()) return false;
    if (auto* b = dynamic_cast<const Behaviour*>(&c)) return b->isActiveAndEnabled();
    return true;
}

// Suppose priority 0 components report 50 and 80 and a priority 1 component reports 30: the result
// is 30, although it is smaller. If the priority 1 component reports -1 it is skipped and 80 wins.
// The fallback is returned when nobody has an opinion.
float GetProperty(const RectTransform& rect, float (ILayoutElement::*get)() const, float fallback) {
    GameObject* go = rect.gameObjectRaw();
    if (!go) return fallback;
    float best = fallback;
    int bestPriority = INT_MIN;
    for (auto& c : go->components()) {
        auto* e = dynamic_cast<ILayoutElement*>(c.get());
        if (!e || !Live(*c)) continue;
        float v = (e->*get)();
        if (v < 0) continue;
        int p = e->layoutPriority();
        if (p > bestPriority) {
            best = v;
            bestPriority = p;
        } else if (p == bestPriority && v > best) {
            best = v;
        }
    }
    return best;
}

struct Registered {
    ILayoutController* controller;
    Component* owner;
};

// A function-local static is built on first use, so registration does not depend on the order in
// which globals are initialised.
std::vector<Registered>& Controllers() {
    static std::vector<Registered> list;
    return list;
}

// Counts the component's own transform too, so a root has depth 1.
int Depth(const Component* c) {
    int d = 0;
    for (Transform* t = c->transform().Raw(); t; t = t->parentRaw()) ++d;
    return d;
}

// Takes the list by value: a controller that enables or disables others changes the shared list,
// which would otherwise invalidate this iteration. Controllers registered meanwhile wait for the
// next run.
void Run(std::vector<Registered> list) {
    struct Keyed {
        Registered r;
        int depth;
        int order;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(list.size());
    for (auto& r : list)
        if (Live(*r.owner) && r.owner->transform().Raw())
            keyed.push_back({r, Depth(r.owner), r.controller->layoutOrder()});
    // The sort is stable, so equal depth and order keep registration order and the result is
    // repeatable.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.depth != b.depth ? a.depth < b.depth : a.order < b.order;
    });
    for (auto& k : keyed) {
        k.r.controller->SetLayoutHorizontal();
        k.r.controller->SetLayoutVertical();
    }
}

}  // namespace

float LayoutUtility::GetMinSize(const RectTransform& rect, int axis) {
    return GetProperty(rect, axis == 0 ? &ILayoutElement::minWidth : &ILayoutElement::minHeight, 0);
}

float LayoutUtility::GetPreferredSize(const RectTransform& rect, int axis) {
    float pref =
        GetProperty(rect, axis == 0 ? &ILayoutElement::preferredWidth : &ILayoutElement::preferredHeight, 0);
    // A preferred size of 40 with a minimum of 60 yields 60.
    return std::max(GetMinSize(rect, axis), pref);
}

float LayoutUtility::GetFlexibleSize(const RectTransform& rect, int axis) {
    return GetProperty(rect, axis == 0 ? &ILayoutElement::flexibleWidth : &ILayoutElement::flexibleHeight, 0);
}

bool LayoutUtility::IgnoresLayout(const RectTransform& rect) {
    GameObject* go = rect.gameObjectRaw();
    // A rectangle without an object counts as ignored, which keeps it out of LayoutChildren.
    if (!go) return true;
    for (auto& c : go->components())
        if (auto* e = dynamic_cast<LayoutElement*>(c.get()); e && Live(*c) && e->ignoreLayout()) return true;
    return false;
}

std::vector<RectTransform*> LayoutUtility::LayoutChildren(const RectTransform& parent) {
    std::vector<RectTransform*> out;
    for (auto& child : parent.children()) {
        if (child->IsDestroyed() || !child->activeSelf()) continue;
        RectTransform* rt = RectOf(child.get());
        if (rt && !IgnoresLayout(*rt)) out.push_back(rt);
    }
    return out;
}

void LayoutRebuilder::Register(ILayoutController* controller, Component* owner) {
    // Registering twice keeps the first entry and its owner, so a controller runs once per pass.
    auto& list = Controllers();
    for (auto& r : list)
        if (r.controller == controller) return;
    list.push_back({controller, owner});
}

void LayoutRebuilder::Unregister(ILayoutController* controller) {
    std::erase_if(Controllers(), [controller](const Registered& r) { return r.controller == controller; });
}

void LayoutRebuilder::RebuildAll() {
    if (!Controllers().empty()) Run(Controllers());
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(const RectTransform& root) {
    std::vector<Registered> below;
    // Climbs from each owner towards the top; meeting root, which may be the owner's own
    // transform, selects the entry once.
    for (auto& r : Controllers())
        for (Transform* t = r.owner->transform().Raw(); t; t = t->parentRaw())
            if (t == &root) {
                below.push_back(r);
                break;
            }
    if (!below.empty()) Run(std::move(below));
}

}  // namespace Engine::UI
