// The list layout over a scroll view: only the visible rows plus a margin get items, reused while 10,000
// rows scroll by; each item sits at its row and was filled for it; the count, the template and the items
// can change under it (from handlers too); scripts drive it through its fields.
#include <cmath>
#include <map>

#include "engine/core/Transform.h"
#include "engine/ui/ScrollRect.h"
#include "scripting/BaseView.h"
#include "tests/scripting/ScriptingKit.h"
#include "ui/UILayout.h"

namespace ScriptingTest {
namespace {

using Engine::RectTransform;
using Engine::Vector2;
using Quarzel::UILayout;

class ListLayout : public BareState {
protected:
    ListLayout() {
        auto list = Engine::GameObject::CreateUI("List");
        list->transform()->SetParent(canvas->transform(), false);
        auto rt = list->transform().As<RectTransform>();
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({1, 1});
        rt->SetSizeDelta({0, 0});  // the whole 720 x 1280 canvas
        scroll = list->AddComponent<Engine::UI::ScrollRect>();
        scroll->SetHorizontal(false);
        auto content = Engine::GameObject::CreateUI("Content");
        content->transform()->SetParent(list->transform(), false);
        scroll->SetContent(content->transform().As<RectTransform>());
        row = Engine::GameObject::CreateUI("Row");
        row->transform().As<RectTransform>()->SetSizeDelta({700, 100});
        row->SetActive(false);
        layout = list->AddComponent<UILayout>();
        layout->ItemRenderer = row;
        layout->padding = 10;
        layout->createHandler = [this](const Ref<Engine::GameObject>&) { ++created; };
        layout->updateHandler = [this](const Ref<Engine::GameObject>& go, int index) {
            shows[go.Raw()] = index;
        };
    }

    // Every item in use sits at its row and was last filled for it; the rows in use are the visible ones
    // plus the margin.
    void ExpectItemsMatchTheView() {
        auto [first, last] = layout->VisibleRange();
        std::vector<int> expected;
        for (int i = std::max(0, first - 1); i <= std::min(layout->DataCount() - 1, last + 1); ++i)
            expected.push_back(i);
        ASSERT_EQ(layout->VisibleIndices(), expected);
        auto content = scroll->content();
        for (int c = 0; c < content->childCount(); ++c) {
            auto t = content->GetChild(c).As<RectTransform>();
            Engine::GameObject* go = t->gameObjectRaw();
            if (!go->activeSelf()) continue;
            const int index = shows.at(go);
            EXPECT_FLOAT_EQ(t->anchoredPosition().y, -(10 + index * 110.0f)) << "row " << index;
        }
    }

    Ref<Engine::UI::ScrollRect> scroll;
    Ref<Engine::GameObject> row;
    Ref<UILayout> layout;
    int created = 0;
    std::map<Engine::GameObject*, int> shows;
};

TEST_F(ListLayout, TenThousandRowsScrollOnAFewReusedItems) {
    layout->SetDataCount(10000);
    rt.Tick();
    EXPECT_FLOAT_EQ(scroll->content()->sizeDelta().y, 10000 * 110.0f + 10);
    // 1280 px of view over 110 px rows: rows 0..11 show, 12 is the margin below.
    EXPECT_EQ(layout->VisibleRange(), (std::pair<int, int>{0, 11}));
    EXPECT_EQ(created, 13);
    ExpectItemsMatchTheView();

    // Down the whole list in uneven steps, then back up in big ones.
    const int most = static_cast<int>(std::ceil(1280 / 110.0)) + 1 + 2;
    float y = 0;
    for (int frame = 0; y < 10000 * 110.0f; ++frame) {
        y += frame % 7 == 0 ? 3333.0f : 47.0f;
        scroll->content()->SetAnchoredPosition({0, y});
        rt.Tick();
        ASSERT_LE(layout->ItemCount(), most);
        if (frame % 50 == 0) ExpectItemsMatchTheView();
    }
    EXPECT_EQ(layout->VisibleRange().second, 9999);
    ExpectItemsMatchTheView();
    for (; y > 0; y -= 20000) {
        scroll->content()->SetAnchoredPosition({0, std::max(0.0f, y)});
        rt.Tick();
    }
    scroll->content()->SetAnchoredPosition({0, 0});
    rt.Tick();
    ExpectItemsMatchTheView();
    EXPECT_LE(created, most);
    EXPECT_EQ(layout->ItemCount(), created);
    // Every item is a renderer of the layout's.
    for (int c = 0; c < scroll->content()->childCount(); ++c)
        EXPECT_TRUE(scroll->content()->GetChild(c)->gameObjectRaw()->GetComponent<Quarzel::UIItemRenderer>());
}

TEST_F(ListLayout, CountChangesInvalidationsClearAndRebuild) {
    layout->SetDataCount(100);
    rt.Tick();
    scroll->content()->SetAnchoredPosition({0, 5000});
    rt.Tick();
    ExpectItemsMatchTheView();

    // Fewer rows than the view holds: the rows past the end are parked, the content shrinks.
    layout->SetDataCount(3);
    scroll->content()->SetAnchoredPosition({0, 0});
    rt.Tick();
    EXPECT_EQ(layout->VisibleIndices(), (std::vector<int>{0, 1, 2}));
    EXPECT_FLOAT_EQ(scroll->content()->sizeDelta().y, 3 * 110.0f + 10);

    // Render invalidation fills the same items again; Refresh does it now.
    shows.clear();
    layout->InvalidateRender();
    rt.Tick();
    EXPECT_EQ(shows.size(), 3u);
    shows.clear();
    layout->Refresh();
    EXPECT_EQ(shows.size(), 3u);

    const int before = created;
    layout->Rebuild();
    EXPECT_EQ(created, before + 3) << "new items for a new template";
    rt.Tick();
    layout->Clear();
    rt.Tick();
    EXPECT_EQ(layout->ItemCount(), 0);
    EXPECT_EQ(scroll->content()->childCount(), 0) << "the items are destroyed with the end of the frame";
    EXPECT_EQ(layout->DataCount(), 0);
    layout->SetDataCount(-5);
    EXPECT_EQ(layout->DataCount(), 0);
}

TEST_F(ListLayout, OnlyHorizontalScrollingLaysTheRowsOutLeftToRight) {
    scroll->SetHorizontal(true);
    scroll->SetVertical(false);
    row->transform().As<RectTransform>()->SetSizeDelta({200, 300});
    layout->SetDataCount(1000);
    rt.Tick();
    EXPECT_FLOAT_EQ(scroll->content()->sizeDelta().x, 1000 * 210.0f + 10);
    // 720 px of view over 210 px columns: 0..3 show, 4 is the margin to the right.
    EXPECT_EQ(layout->VisibleIndices(), (std::vector<int>{0, 1, 2, 3, 4}));
    scroll->content()->SetAnchoredPosition({-2100, 0});
    rt.Tick();
    EXPECT_EQ(layout->VisibleIndices(), (std::vector<int>{9, 10, 11, 12, 13, 14}));
    for (int c = 0; c < scroll->content()->childCount(); ++c) {
        auto t = scroll->content()->GetChild(c).As<RectTransform>();
        if (!t->gameObjectRaw()->activeSelf()) continue;
        EXPECT_FLOAT_EQ(t->anchoredPosition().x, 10 + shows.at(t->gameObjectRaw()) * 210.0f);
    }
    EXPECT_EQ(created, 6);
}

TEST_F(ListLayout, HandlersThatDestroyItemsOrChangeTheCountAreSafe) {
    layout->updateHandler = [this](const Ref<Engine::GameObject>& go, int index) {
        if (index == 2) Engine::Object::Destroy(go.Shared());
        if (index == 5) layout->SetDataCount(4);
    };
    layout->SetDataCount(50);
    rt.Tick();
    rt.Tick();
    rt.Tick();
    EXPECT_EQ(layout->DataCount(), 4);
    for (int index : layout->VisibleIndices()) EXPECT_LT(index, 4);
}

TEST_F(ListLayout, ScriptsSetTheHandlersAndTheCount) {
    state->DoString(R"(
        made, filled = 0, {}
        function setup(list, row)
            list.ItemRenderer = row
            list.padding = 10
            list.onCreate = function(go) made = made + 1 end
            list.onUpdate = function(go, index) filled[index] = go.name end
            list.DataCount = 10000
            return list.DataCount
        end
    )");
    layout->createHandler = nullptr;
    layout->updateHandler = nullptr;
    auto r = state->Call(
        "setup", std::vector<Value>{Value(Ref<Engine::Object>(layout)), Value(Ref<Engine::Object>(row))});
    ASSERT_TRUE(r && !r->empty());
    EXPECT_EQ(r->front(), Value(int64_t(10000)));
    rt.Tick();
    EXPECT_EQ(Run("return made"), Value(int64_t(13)));
    EXPECT_EQ(Run("return filled[0] .. ' ' .. filled[12] .. ' ' .. tostring(filled[13])"),
              Value("Row Row nil"));
}

}  // namespace
}  // namespace ScriptingTest
