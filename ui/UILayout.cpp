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
    if (mLaying) mAgain = mAgainFill = true;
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
// first that ends past the offset, the last the last that begins before the view's far edge. Worked out in
// double and clamped to the rows before it becomes an int: a size, padding or offset a script made NaN or
// huge shows no row or the nearest one.
std::pair<int, int> UILayout::VisibleRange() const {
    const Vector2 itemSize = ItemSize();
    const double size = Vertical() ? itemSize.y : itemSize.x;
    const double step = size + padding;
    if (mDataCount == 0 || !(step > 0) || !std::isfinite(step)) return {-1, -1};
    double offset = ScrollOffset(), view = ViewLength();
    if (!std::isfinite(offset)) offset = 0;
    if (!std::isfinite(view)) view = 0;
    auto row = [this](double d) {
        return d == d ? static_cast<int>(std::clamp(d, 0.0, static_cast<double>(mDataCount - 1))) : 0;
    };
    const int first = row(std::floor((offset - padding - size) / step) + 1);
    const int last = std::max(first, row(std::ceil((offset + view - padding) / step) - 1));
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
    Layout(mRenderDirty || mRebuildPending);
}

void UILayout::Refresh() {
    mBoundsDirty = true;
    Layout(true);
}

void UILayout::Rebuild() {
    mRebuildPending = true;
    mBoundsDirty = true;
    Layout(true);
}

void UILayout::Clear() {
    mDataCount = 0;
    Rebuild();
}

void UILayout::OnDestroy() {
    mItems.clear();
}

void UILayout::DestroyItems() {
    for (auto& item : mItems)
        if (item.go) Engine::Object::Destroy(item.go.Shared());
    mItems.clear();
}

const char* UILayout::Refusal() const {
    if (!ItemRenderer) return nullptr;
    const Engine::Transform* own = transform().Raw();
    int nesting = 0;
    for (const Engine::Transform* t = own; t; t = t->parentRaw()) {
        if (t->gameObjectRaw() == ItemRenderer.Raw()) return "holds the layout itself";
        if (t != own && t->gameObjectRaw() && t->gameObjectRaw()->GetComponent<UILayout>()) ++nesting;
    }
    return nesting > kMaxNesting ? "makes lists nested deeper than the limit" : nullptr;
}

void UILayout::Layout(bool fillAll) {
    if (mLaying) {
        mAgain = true;
        mAgainFill = mAgainFill || fillAll;
        return;
    }
    // A handler may destroy the layout's object; the layout stays in memory until this returns.
    auto keep = shared_from_this();
    mLaying = true;
    for (int pass = 1;; ++pass) {
        if (mRebuildPending) {
            mRebuildPending = false;
            DestroyItems();
            mBoundsDirty = true;
            fillAll = true;
        }
        LayoutOnce(fillAll);
        if (IsDestroyed() || (!mAgain && !mRebuildPending)) break;
        if (pass == kMaxPasses) {
            // Handlers that keep asking: the rest goes with the next frame's layout.
            mRenderDirty = true;
            break;
        }
        fillAll = mAgainFill;
        mAgain = mAgainFill = false;
    }
    mAgain = mAgainFill = false;
    mLaying = false;
}

void UILayout::LayoutOnce(bool fillAll) {
    mRenderDirty = false;
    auto content = Content();
    if (!content) return;
    // Items a script destroyed are forgotten, not reused.
    std::erase_if(mItems, [](const Item& item) { return !item.go; });
    const bool vertical = Vertical();
    const Vector2 size = ItemSize();
    if (mBoundsDirty) {
        mBoundsDirty = false;
        float length = mDataCount * ((vertical ? size.y : size.x) + padding) + padding;
        if (!std::isfinite(length)) length = 0;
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
    const char* refusal = Refusal();
    if (refusal && mRefusedTemplate != ItemRenderer.Raw()) {
        mRefusedTemplate = ItemRenderer.Raw();
        Util::LogError("UILayout: the item template of '" + objectName() + "' " + refusal + "; the list shows nothing");
    }
    auto [first, last] = VisibleRange();
    if (!ItemRenderer || mDataCount == 0 || refusal || first < 0) {
        for (auto& item : mItems)
            if (item.index >= 0) {
                item.index = -1;
                item.go->SetActive(false);
            }
        return;
    }
    const int64_t keepRows = std::clamp(margin, 0, kMaxItems);
    first = static_cast<int>(std::max<int64_t>(0, first - keepRows));
    last = static_cast<int>(std::min<int64_t>({mDataCount - 1, last + keepRows, int64_t{first} + kMaxItems - 1}));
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
        // Handlers may destroy items or change the list: walk a copy of the rows, re-checking each.
        std::vector<std::pair<Ref<GameObject>, int>> fill;
        for (auto& item : mItems)
            if (item.index >= 0) fill.emplace_back(item.go, item.index);
        for (auto& [go, index] : fill) {
            if (IsDestroyed() || mRebuildPending) return;
            if (go) Place(go, index, size);
        }
    }
    for (int row = first; row <= last; ++row) {
        if (IsDestroyed() || mRebuildPending || !ItemRenderer || row >= mDataCount) return;
        if (shown[static_cast<size_t>(row - first)]) continue;
        Ref<GameObject> go = TakeItem(content, row);
        if (IsDestroyed() || mRebuildPending) return;
        if (go) Place(go, row, size);
    }
}

Ref<GameObject> UILayout::TakeItem(const Ref<RectTransform>& content, int row) {
    for (auto& item : mItems)
        if (item.index < 0 && item.go) {
            item.index = row;
            return item.go;
        }
    auto go = GameObject::Instantiate(ItemRenderer, content.As<Engine::Transform>(), false);
    go->SetName(ItemRenderer->name());
    if (!go->GetComponent<UIItemRenderer>()) go->AddComponent<UIItemRenderer>();
    mItems.push_back({go, row});
    // The handlers run last, on a handle of their own: they may change the list (see the header).
    if (createHandler) createHandler(go);
    if (go && onCreate) onCreate->PCall({Engine::Value(go)});
    return go;
}

void UILayout::Place(Ref<GameObject> go, int index, Vector2 size) {
    auto rt = go->transform().As<RectTransform>();
    if (rt) {
        float at = padding + index * ((Vertical() ? size.y : size.x) + padding);
        if (!std::isfinite(at)) at = 0;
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
    if (!go->activeSelf()) go->SetActive(true);
    if (updateHandler) updateHandler(go, index);
    if (go && !IsDestroyed() && onUpdate) onUpdate->PCall({Engine::Value(go), Engine::Value(index)});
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
