#pragma once
// Layout: what an element asks for (min, preferred and flexible size per axis), what a controller does
// (sizes and places rectangles), and the pass that runs the controllers once a frame, parents first.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Transform.h"

namespace Engine::UI {

// A component that tells layout how big its rectangle wants to be. A negative value means "no opinion";
// among the components of one object the highest priority with an opinion wins, ties take the largest.
class ILayoutElement {
public:
    virtual ~ILayoutElement() = default;
    virtual float minWidth() const { return -1; }
    virtual float preferredWidth() const { return -1; }
    virtual float flexibleWidth() const { return -1; }
    virtual float minHeight() const { return -1; }
    virtual float preferredHeight() const { return -1; }
    virtual float flexibleHeight() const { return -1; }
    virtual int layoutPriority() const { return 0; }
};

// A component that drives rectangles: its own (a size fitter) or its children's (a layout group).
class ILayoutController {
public:
    virtual ~ILayoutController() = default;
    virtual void SetLayoutHorizontal() = 0;
    virtual void SetLayoutVertical() = 0;
    // Among controllers on one object, lower runs first: a fitter sizes the object before a group fills it.
    virtual int layoutOrder() const { return 1; }
};

class LayoutUtility {
public:
    // axis 0 is horizontal, 1 vertical. Without any element all sizes are 0.
    static float GetMinSize(const RectTransform& rect, int axis);
    // At least the min size.
    static float GetPreferredSize(const RectTransform& rect, int axis);
    static float GetFlexibleSize(const RectTransform& rect, int axis);
    // True when a LayoutElement on the object asks layout groups to leave it alone.
    static bool IgnoresLayout(const RectTransform& rect);
    // The children a layout group arranges: active, with a RectTransform, not ignoring layout.
    static std::vector<RectTransform*> LayoutChildren(const RectTransform& parent);
};

class LayoutRebuilder {
public:
    // Controllers register while enabled.
    static void Register(ILayoutController* controller, Component* owner);
    static void Unregister(ILayoutController* controller);
    // Runs every controller, parents before children.
    static void RebuildAll();
    // Runs the controllers at and below root only.
    static void ForceRebuildLayoutImmediate(const RectTransform& root);
};

}  // namespace Engine::UI
