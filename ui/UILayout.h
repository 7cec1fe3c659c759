#pragma once
// The generic list layout: a behaviour on a scroll view that shows DataCount rows (or columns) of one
// item renderer, creating only the items that are visible plus a margin and reusing them as the list
// scrolls. The scroll view's direction decides: vertical unless only horizontal scrolling is on.
//
//   local list = scrollView:AddComponent(LuaHelper.GetType("UILayout"))
//   list.ItemRenderer = rowTemplate        -- cloned under the scroll view's content; size from its rect
//   list.padding = 8                       -- pixels between items and at both ends
//   list.onCreate = function(go) ... end   -- once per new item (find its labels here)
//   list.onUpdate = function(go, index) ... end   -- whenever an item shows row `index` (from 0)
//   list.DataCount = #rows
//
// The layout owns its items: each carries a UIItemRenderer, and Clear or Rebuild destroys them.
//
// Handlers may change the list under the layout (grow or shrink it, Refresh, Rebuild or Clear it, destroy
// items or the layout's own object): a layout asked for while one runs is run after it, at most
// kMaxPasses in a row (the rest with the next frame), and the walk stops once the layout is destroyed.
// Bounds (docs/widgets.md): at most kMaxItems items at once, and a template that holds the layout itself
// (its own object or one above it), or a layout nested in more than kMaxNesting others, shows nothing.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Transform.h"
#include "engine/lua/LuaFunction.h"

namespace Engine::UI {
class ScrollRect;
}

namespace Engine {
class TypeRegistry;
class LuaBindings;
}  // namespace Engine

namespace Quarzel {

using Engine::GameObject;
using Engine::Ref;

class UILayout : public Engine::MonoBehaviour {
public:
    QZ_COMPONENT(UILayout, "UILayout")
    UILayout() = default;
    // A copy shows the same data but makes its own items.
    UILayout(const UILayout& o);

    // The template of every item.
    Ref<GameObject> ItemRenderer;
    // onCreate(item) once per item made; onUpdate(item, index) whenever an item shows another row.
    std::shared_ptr<Engine::LuaFunction> onCreate;
    std::shared_ptr<Engine::LuaFunction> onUpdate;
    // The same for host code.
    std::function<void(const Ref<GameObject>&)> createHandler;
    std::function<void(const Ref<GameObject>&, int)> updateHandler;
    float padding = 0;
    // Rows kept beyond each edge of the view, so a fast scroll does not show a gap before the next frame.
    int margin = 1;

    static constexpr int kMaxItems = 1000;
    static constexpr int kMaxPasses = 4;
    static constexpr int kMaxNesting = 4;

    int DataCount() const { return mDataCount; }
    // Sets the number of rows (at least 0) and lays out anew with the next frame.
    void SetDataCount(int count);

    // The content's size follows the count and item size with the next layout.
    void InvalidateBounds() { mBoundsDirty = true; }
    // Every visible item is filled again with the next layout.
    void InvalidateRender() { mRenderDirty = true; }
    // Both: the rows changed.
    void InvalidateData() { mBoundsDirty = mRenderDirty = true; }
    // Lays out and fills every visible item now.
    void Refresh();
    // Destroys every item and lays out now with new ones (after the template changed).
    void Rebuild();
    // No rows, no items.
    void Clear();

    // Items made so far (alive), and the rows they show now; for tests and tools.
    int ItemCount() const {
        return static_cast<int>(std::count_if(mItems.begin(), mItems.end(), [](const Item& i) { return bool(i.go); }));
    }
    std::vector<int> VisibleIndices() const;
    // The first and last row in view (before the margin); -1, -1 when none.
    std::pair<int, int> VisibleRange() const;

    void Start() override;
    void LateUpdate() override;
    void OnDestroy() override;

    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);

private:
    struct Item {
        Ref<GameObject> go;
        int index = -1;  // -1: parked, inactive
    };
    bool Vertical() const;
    Ref<Engine::RectTransform> Content() const;
    Engine::Vector2 ItemSize() const;
    float ViewLength() const;
    float ScrollOffset() const;
    void Layout(bool fillAll);
    void LayoutOnce(bool fillAll);
    // Why this layout may not make items (its template holds it, it is nested too deep), or null.
    const char* Refusal() const;
    // An item for row: a parked one, or a new one (its handlers run here); null when a handler destroyed it.
    Ref<GameObject> TakeItem(const Ref<Engine::RectTransform>& content, int row);
    void Place(Ref<GameObject> go, int index, Engine::Vector2 size);
    void DestroyItems();

    int mDataCount = 0;
    bool mBoundsDirty = true;
    bool mRenderDirty = true;
    bool mLaying = false;          // a layout is running (a handler is being called from it)
    bool mAgain = false;           // asked for meanwhile: run again after it
    bool mAgainFill = false;
    bool mRebuildPending = false;  // Rebuild or Clear asked for meanwhile
    const GameObject* mRefusedTemplate = nullptr;  // logged once per template
    std::vector<Item> mItems;
};

}  // namespace Quarzel
