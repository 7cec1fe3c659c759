#pragma once
// The canvas: the root of a drawn UI tree, and a layer of its own when it overrides sorting.
//
// Drawing order, which raycasts follow front to back:
// - canvas layers are the root canvases and the nested canvases that override sorting; they draw in
//   order of sorting order, then hierarchy order (scene roots in order, parents before children);
// - within a layer, graphics draw in hierarchy order (depth first, later siblings on top); nested canvases
//   without override sorting draw in place; a disabled canvas hides its whole tree.
// A root overlay canvas maps its rectangle onto the screen: world units are screen pixels, the origin at
// the lower left, and the rectangle is the screen size divided by the scale factor.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Transform.h"

namespace Engine::UI {

class Graphic;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Behaviour {
public:
    QZ_COMPONENT(Canvas, "Canvas")
    Canvas() = default;
    Canvas(const Canvas&) = default;

    // Only overlay is drawn; the other modes are kept for templates and behave as overlay.
    RenderMode renderMode() const { return mRenderMode; }
    void SetRenderMode(RenderMode mode) { mRenderMode = mode; }
    int sortingOrder() const { return mSortingOrder; }
    void SetSortingOrder(int order) { mSortingOrder = order; }
    // A nested canvas with override sorting is a layer of its own, sorted by its own order.
    bool overrideSorting() const { return mOverrideSorting; }
    void SetOverrideSorting(bool on) { mOverrideSorting = on; }
    // Canvas units to screen pixels; the canvas scaler sets it. Resizes a root canvas at once.
    float scaleFactor() const { return mScaleFactor; }
    void SetScaleFactor(float factor);
    float referencePixelsPerUnit() const { return mReferencePixelsPerUnit; }
    void SetReferencePixelsPerUnit(float ppu) { mReferencePixelsPerUnit = ppu; }

    // No canvas above it.
    bool isRootCanvas() const;
    Ref<Canvas> rootCanvas() const;
    // The sorting order of the layer this canvas draws in.
    int effectiveSortingOrder() const;
    // Draws as a layer of its own (root, or overriding sorting).
    bool isLayer() const { return isRootCanvas() || mOverrideSorting; }

    // Fits root overlay canvases to the screen and applies the layout groups and size fitters. Runs once a
    // frame after LateUpdate; the renderer calls it before drawing and the event system before raycasting.
    static void ForceUpdateCanvases();

    // The canvas layers, back to front.
    static std::vector<Canvas*> SortedLayers();
    // The graphics this layer draws, back to front (nested layers are left to themselves).
    void CollectGraphics(std::vector<Graphic*>& out) const;
    struct DrawItem {
        Graphic* graphic;
        Canvas* layer;
    };
    // Everything to draw this frame, back to front. The pointers are valid until the hierarchy changes.
    static std::vector<DrawItem> BuildDrawList();

    // The nearest canvas at or above an object, enabled or not; null outside any canvas.
    static Canvas* NearestCanvas(const GameObject* go);
    // Every enabled canvas on an active object.
    static const std::vector<Canvas*>& ActiveCanvases();

    // Sizes a root overlay canvas to the screen; a no-op for nested canvases.
    void FitToScreen();

protected:
    void OnAwakeInternal() override;
    void OnEnableInternal() override;
    void OnDisableInternal() override;

private:
    RenderMode mRenderMode = RenderMode::ScreenSpaceOverlay;
    int mSortingOrder = 0;
    bool mOverrideSorting = false;
    float mScaleFactor = 1;
    float mReferencePixelsPerUnit = 100;
};

}  // namespace Engine::UI
