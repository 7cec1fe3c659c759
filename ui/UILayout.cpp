#include "ui/UILayout.h"

#include <algorithm>
#include <cmath>

#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/ScrollRect.h"
#include "scripting/BaseView.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::RectTransform;
using Engine::Vector2;

UILayout::UILayout(const UILayout& o)
    : MonoBehaviour(o),
      ItemRenderer(o.ItemRenderer),
      onCreate(o.onCreate),
      onUpdate(o.onUpdate),
      createHandler(o.createHandler),
      updateHandler(o.updateHandler),
      padding(o.padding),
      margin(o.margin),
      mDataCount(o.mDataCount) {}

void UILayout::SetDataCount(int count) {
    mDataCount = std::max(0, count);
    InvalidateData();
}

bool UILayout::Vertical() const {
    auto scroll = GetComponent<Engine::UI::ScrollRect>();
    return !scroll || scroll->vertical() || !scroll->horizontal();
}

Ref<RectTransform> UILayout::Content() const {
    auto scroll = GetComponent<Engine::UI::ScrollRect>();
    if (scroll && scroll->content()) return scroll->content();
    return transform().As<RectTransform>();
}

Vector2 UILayout::ItemSize() const {
    if (!ItemRenderer) return {};
    auto rt = ItemRenderer->transform().As<RectTransform>();
    return rt ? rt->rect().size() : Vector2();
}

float UILayout::ViewLength() const {
    auto scroll = GetComponent<Engine::UI::ScrollRect>();
    Ref<RectTransform> view =
        scroll && scroll->viewport() ? scroll->viewport() : transform().As<RectTransform>();
    if (!view) return 0;
    const Vector2 size = view->rect().size();
    return Vertical() ? size.y : size.x;
}

// How far the content has moved past its start: up for a vertical list, left for a horizontal one.
float UILayout::ScrollOffset() const {
    auto content = Content();
    if (!content || content == transform().As<RectTransform>()) return 0;
    const Vector2 p = content->anchoredPosition();
    return Vertical() ? p.y : -p.x;
}

// Row k covers [padding + k * step, padding + k * step + size) along the list: the first row in view is the
// first that ends past the offset, the last the last that begins before the view's far edge.
std::pair<int, int> UILayout::VisibleRange() const {
    const Vector2 itemSize = ItemSize();
    const float size = Vertical() ? itemSize.y : itemSize.x;
    const float step = size + padding;
    if (mDataCount == 0 || step <= 0) return {-1, -1};
    const float offset = ScrollOffset();
    int first = static_cast<int>(std::floor((offset - padding - size) / step)) + 1;
    int last = static_cast<int>(std::ceil((offset + ViewLength() - padding) / step)) - 1;
    first = std::clamp(first, 0, mDataCount - 1);
    last = std::clamp(last, first, mDataCount - 1);
    return {first, last};
}

std::vector<int> UILayout::VisibleIndices() const {
    std::vector<int> shown;
    for (const auto& item : mItems)
        if (item.index >= 0) shown.push_back(item.index);
    std::sort(shown.begin(), shown.end());
    return shown;
}

void UILayout::Start() {
    Layout(true);
}

void UILayout::LateUpdate() {
    Layout(mRenderDirty);
}

void UILayout::Refresh() {
    mBoundsDirty = true;
    Layout(true);
}

void UILayout::Rebuild() {
    DestroyItems();
    mBoundsDirty = true;
    Layout(true);
}

void UILayout::Clear() {
    mDataCount = 0;
    DestroyItems();
    mBoundsDirty = true;
    Layout(true);
}

void UILayout::OnDestroy() {
    mItems.clear();
}

void UILayout::DestroyItems() {
    for (auto& item : mItems)
        if (item.go) Engine::Object::Destroy(item.go.Shared());
    mItems.clear();
}

void UILayout::Layout(bool fillAll) {
    mRenderDirty = false;
    auto content = Content();
    if (!content) return;
    // Items a script destroyed are forgotten, not reused.
    std::erase_if(mItems, [](const Item& item) { return !item.go; });
    const bool vertical = Vertical();
    const Vector2 size = ItemSize();
    if (mBoundsDirty) {
        mBoundsDirty = false;
        const float length = mDataCount * ((vertical ? size.y : size.x) + padding) + padding;
        // Vertical: the content hangs from the top and stretches across; horizontal: from the left.
        if (vertical) {
            content->SetAnchorMin({0, 1});
            content->SetAnchorMax({1, 1});
            content->SetPivot({0.5f, 1});
            content->SetSizeDelta({0, length});
        } else {
            content->SetAnchorMin({0, 0});
            content->SetAnchorMax({0, 1});
            content->SetPivot({0, 0.5f});
            content->SetSizeDelta({length, 0});
        }
        // Rows past a shrunken count are parked.
        for (auto& item : mItems)
            if (item.index >= mDataCount) {
                item.index = -1;
                item.go->SetActive(false);
            }
    }
    if (!ItemRenderer || mDataCount == 0) {
        for (auto& item : mItems)
            if (item.index >= 0) {
                item.index = -1;
                item.go->SetActive(false);
            }
        return;
    }
    auto [first, last] = VisibleRange();
    first = std::max(0, first - margin);
    last = std::min(mDataCount - 1, last + margin);
    // Park what left the range, then give each row in range an item: the one that shows it already, or
    // a parked one, or a new one.
    std::vector<char> shown(static_cast<size_t>(last - first + 1), 0);
    for (auto& item : mItems) {
        if (item.index < 0) continue;
        if (item.index < first || item.index > last) {
            item.index = -1;
            item.go->SetActive(false);
        } else {
            shown[static_cast<size_t>(item.index - first)] = 1;
        }
    }
    if (fillAll) {
        // Handlers may destroy items or change the count: walk a copy of the rows, re-checking each.
        std::vector<std::pair<Ref<GameObject>, int>> fill;
        for (auto& item : mItems)
            if (item.index >= 0) fill.emplace_back(item.go, item.index);
        for (auto& [go, index] : fill) {
            if (!go) continue;
            Item tmp{go, -1};
            Place(tmp, index, size);
        }
    }
    for (int row = first; row <= last; ++row) {
        if (shown[static_cast<size_t>(row - first)]) continue;
        Item& item = TakeItem(content);
        item.index = row;
        Place(item, row, size);
    }
}

UILayout::Item& UILayout::TakeItem(const Ref<RectTransform>& content) {
    for (auto& item : mItems)
        if (item.index < 0 && item.go) return item;
    auto go = GameObject::Instantiate(ItemRenderer, content.As<Engine::Transform>(), false);
    go->SetName(ItemRenderer->name());
    if (!go->GetComponent<UIItemRenderer>()) go->AddComponent<UIItemRenderer>();
    mItems.push_back({go, -1});
    Item& added = mItems.back();
    // The handler runs last: it may add items of its own to the list, which moves this one.
    Ref<GameObject> made = go;
    if (createHandler) createHandler(made);
    if (onCreate) onCreate->PCall({Engine::Value(made)});
    for (auto& item : mItems)
        if (item.go == made) return item;
    return added;
}

void UILayout::Place(Item& item, int index, Vector2 size) {
    auto rt = item.go->transform().As<RectTransform>();
    if (rt) {
        const float at = padding + index * ((Vertical() ? size.y : size.x) + padding);
        if (Vertical()) {
            rt->SetAnchorMin({0.5f, 1});
            rt->SetAnchorMax({0.5f, 1});
            rt->SetPivot({0.5f, 1});
            rt->SetAnchoredPosition({0, -at});
        } else {
            rt->SetAnchorMin({0, 0.5f});
            rt->SetAnchorMax({0, 0.5f});
            rt->SetPivot({0, 0.5f});
            rt->SetAnchoredPosition({at, 0});
        }
    }
    if (!item.go->activeSelf()) item.go->SetActive(true);
    Ref<GameObject> go = item.go;
    if (updateHandler) updateHandler(go, index);
    if (onUpdate) onUpdate->PCall({Engine::Value(go), Engine::Value(index)});
}

void UILayout::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    using U = UILayout;
    r.Class<U>("UILayout")
        .Base("MonoBehaviour")
        .Component()
        .Field("ItemRenderer", &U::ItemRenderer)
        .Field("padding", &U::padding)
        .Field("margin", &U::margin);
    // Templates set the item renderer and the spacing through the registry; scripts reach every member
    // through the fast path.
    b.Class<U>("UILayout")
        .Method("InvalidateBounds", &U::InvalidateBounds)
        .Method("InvalidateRender", &U::InvalidateRender)
        .Method("InvalidateData", &U::InvalidateData)
        .Method("Refresh", &U::Refresh)
        .Method("Rebuild", &U::Rebuild)
        .Method("Clear", &U::Clear)
        .Field("onCreate", &U::onCreate)
        .Field("onUpdate", &U::onUpdate)
        .Field("ItemRenderer", &U::ItemRenderer)
        .Field("padding", &U::padding)
        .Field("margin", &U::margin)
        .Property("DataCount", &U::DataCount, &U::SetDataCount)
        .Property("ItemCount", &U::ItemCount);
}

}  // namespace Quarzel
