/*
 * Keeps one shared list of enabled canvases, fits root canvases to the screen and works out the
 * back-to-front draw order. Enabling a canvas registers it, makes sure the current runtime has the
 * render-phase hook, and fits it at once. Each run of the hook refits the registered canvases and
 * then rebuilds layouts, so layout starts from current root sizes. BuildDrawList sorts the layers
 * and walks the object tree of each one. The list holds raw pointers, so a canvas has to leave it
 * through OnDisableInternal before it is freed.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/UIBehaviour.h"

namespace Engine::UI {
namespace {

struct CanvasState {
    std::vector<Canvas*> active;  // registered on enable, removed on disable
    bool hooked = false;
};

CanvasState& S() {
    static CanvasState s;
    return s;
}

// Owned by the runtime's frame hook; when the runtime goes, the next one installs a fresh hook.
struct HookLifetime {
    ~HookLifetime() { S().hooked = false; }
};

void EnsureFrameHook() {
    auto& s = S();
    if (s.hooked) return;
    auto* rt = Runtime::TryCurrent();
    // hooked stays false here, so the next canvas to be enabled tries again.
    if (!rt) return;
    s.hooked = true;
    auto lifetime = std::make_shared<HookLifetime>();
    rt->AddHook(FramePhase::Render, [lifetime] { Canvas::ForceUpdateCanvases(); });
}

GameObject* ParentObject(const GameObject* go) {
    Transform* p = go->transform().Raw()->parentRaw();
    return p ? p->gameObjectRaw() : nullptr;
}

// Position in the hierarchy as a path of sibling indices from the scene root; the active scene comes
// before the objects kept across loads.
std::vector<int> HierarchyPath(const GameObject* go) {
    std::vector<int> path;
    const GameObject* top = go;
    for (const GameObject* g = go; g; g = ParentObject(g)) {
        path.push_back(g->transform().Raw()->GetSiblingIndex());
        top = g;
    }
    auto* rt = Runtime::TryCurrent();
    bool persistent = rt && top->scene() == &rt->scenes().PersistentScene();
    path.push_back(persistent ? 1 : 0);
    // Collected leaf first, so it is reversed for comparison from the root: child 2 of root 0 in
    // the active scene gathers 2, 0, 0 and becomes {0, 0, 2}.
    std::reverse(path.begin(), path.end());
    return path;
}

void Collect(const GameObject* go, const Canvas* layer, std::vector<Graphic*>& out) {
    if (!go->activeSelf() || go->IsDestroyed()) return;
    // This pass must finish before any graphic is added, because a canvas can come after a graphic
    // in the component list and still exclude the whole object.
    for (auto& c : go->components()) {
        if (c->IsDestroyed()) continue;
        // The walk starts on the layer's own object, so without the canvas != layer test an
        // overriding layer would stop at itself and draw nothing.
        if (auto* canvas = dynamic_cast<Canvas*>(c.get()); canvas && canvas != layer) {
            // A disabled canvas hides its tree; an overriding one draws as its own layer.
            if (!canvas->enabled() || canvas->overrideSorting()) return;
        }
    }
    for (auto& c : go->components())
        if (auto* g = dynamic_cast<Graphic*>(c.get()); g && !c->IsDestroyed() && g->isActiveAndEnabled())
            out.push_back(g);
    for (auto& child : go->transform().Raw()->children()) Collect(child.get(), layer, out);
}

}  // namespace

void Canvas::OnAwakeInternal() {
    if (mGameObject && !RectOf(mGameObject)) mGameObject->AddComponent<RectTransform>();
}

void Canvas::OnEnableInternal() {
    auto& s = S();
    // A duplicate entry would make SortedLayers return the canvas twice and draw its graphics
    // twice.
    if (std::find(s.active.begin(), s.active.end(), this) == s.active.end()) s.active.push_back(this);
    EnsureFrameHook();
    FitToScreen();
}

void Canvas::OnDisableInternal() {
    std::erase(S().active, this);
}

const std::vector<Canvas*>& Canvas::ActiveCanvases() {
    return S().active;
}

void Canvas::SetScaleFactor(float factor) {
    if (!(factor > 0)) factor = 1;  // also catches NaN
    mScaleFactor = factor;
    FitToScreen();
}

Canvas* Canvas::NearestCanvas(const GameObject* go) {
    for (const GameObject* g = go; g; g = ParentObject(g))
        for (auto& c : g->components())
            if (auto* canvas = dynamic_cast<Canvas*>(c.get()); canvas && !c->IsDestroyed()) return canvas;
    return nullptr;
}

bool Canvas::isRootCanvas() const {
    if (!mGameObject) return true;
    // The search starts at the parent so that the canvas does not find itself. NearestCanvas
    // ignores the enabled flag, so a disabled canvas above still makes this one nested.
    GameObject* p = ParentObject(mGameObject);
    return !p || !NearestCanvas(p);
}

Ref<Canvas> Canvas::rootCanvas() const {
    if (!mGameObject) return nullptr;
    const Canvas* top = this;
    for (GameObject* g = ParentObject(mGameObject); g;) {
        Canvas* c = NearestCanvas(g);
        if (!c) break;
        top = c;
        g = ParentObject(c->mGameObject);
    }
    return Ref<Canvas>(std::static_pointer_cast<Canvas>(const_cast<Canvas*>(top)->shared_from_this()));
}

int Canvas::effectiveSortingOrder() const {
    const Canvas* c = this;
    while (!c->isRootCanvas() && !c->mOverrideSorting) c = NearestCanvas(ParentObject(c->mGameObject));
    return c->mSortingOrder;
}

void Canvas::FitToScreen() {
    if (!mGameObject || IsDestroyed() || !isRootCanvas()) return;
    RectTransform* rt = RectOf(mGameObject);
    if (!rt) return;
    float s = mScaleFactor;
    Vector2 screen(static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
    // With both anchors on the same point, the size delta is the size itself. A 1920x1080 screen
    // at factor 2 gives a 960x540 rectangle scaled by 2, and the centre pivot at (960, 540) puts
    // its lower left corner on the origin.
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetSizeDelta(screen / s);
    rt->SetLocalScale({s, s, s});
    rt->SetLocalRotation(Quaternion::identity());
    rt->SetPosition({screen.x / 2, screen.y / 2, 0});
}

std::vector<Canvas*> Canvas::SortedLayers() {
    struct Keyed {
        Canvas* canvas;
        int order;
        std::vector<int> path;
    };
    std::vector<Keyed> layers;
    for (Canvas* c : S().active)
        if (!c->IsDestroyed() && c->mGameObject && c->isLayer())
            layers.push_back({c, c->mSortingOrder, HierarchyPath(c->mGameObject)});
    std::sort(layers.begin(), layers.end(), [](const Keyed& a, const Keyed& b) {
        if (a.order != b.order) return a.order < b.order;
        // Vectors compare lexicographically and a prefix sorts first, so at equal order a parent
        // canvas draws before the canvases nested in it.
        return a.path < b.path;
    });
    std::vector<Canvas*> out;
    out.reserve(layers.size());
    for (auto& k : layers) out.push_back(k.canvas);
    return out;
}

void Canvas::CollectGraphics(std::vector<Graphic*>& out) const {
    if (mGameObject) Collect(mGameObject, this, out);
}

std::vector<Canvas::DrawItem> Canvas::BuildDrawList() {
    std::vector<DrawItem> items;
    std::vector<Graphic*> graphics;
    for (Canvas* layer : SortedLayers()) {
        // CollectGraphics appends, so the reused buffer has to be emptied for each layer.
        graphics.clear();
        layer->CollectGraphics(graphics);
        for (Graphic* g : graphics) items.push_back({g, layer});
    }
    return items;
}

void Canvas::ForceUpdateCanvases() {
    // Iterates over a copy, since a canvas registered or removed during fitting would invalidate
    // iterators into the live list.
    auto canvases = S().active;
    for (Canvas* c : canvases) c->FitToScreen();
    LayoutRebuilder::RebuildAll();
}

}  // namespace Engine::UI
