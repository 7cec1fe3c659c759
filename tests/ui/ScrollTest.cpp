// Paging, the scrollbar's end, auto-centring and the growing stage, through their drag handlers with
// the glides run by the tween library.
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "scripting/DragListener.h"
#include "tests/ui/WidgetKit.h"
#include "ui/ScrollRectAutoCenter.h"
#include "ui/ScrollRectStageCreate.h"
#include "ui/UIScrollPage.h"
#include "ui/UIScrollbar.h"

namespace WidgetTest {
namespace {

using Engine::EventSystems::PointerEventData;
using Quarzel::ScrollRectAutoCenter;
using Quarzel::ScrollRectStageCreate;
using Quarzel::UIScrollPage;
using Quarzel::UIScrollbar;

// A horizontal scroll view of 640 x 400 whose content (pivot and anchors at its left edge) is w wide.
class Scrolls : public Widgets {
protected:
    void View(float contentWidth) {
        view = Rect("View", {640, 400});
        view->AddComponent<Engine::UI::Image>();
        scroll = view->AddComponent<Engine::UI::ScrollRect>();
        auto contentGo = Rect("Content", {contentWidth, 400}, view);
        content = RectOf(contentGo);
        content->SetAnchorMin({0, 0.5f});
        content->SetAnchorMax({0, 0.5f});
        content->SetPivot({0, 0.5f});
        content->SetAnchoredPosition({0, 0});
        scroll->SetContent(contentGo->transform().As<RectTransform>());
        scroll->SetViewport(view->transform().As<RectTransform>());
        scroll->SetVertical(false);
        scroll->SetInertia(false);
        // The glides may leave the content's bounds (centring the last child): no elastic pull back.
        scroll->SetMovementType(Engine::UI::ScrollRect::MovementType::Unrestricted);
    }
    static PointerEventData Drag(float pressX, float x) {
        PointerEventData e;
        e.pressPosition = {pressX, 640};
        e.position = {x, 640};
        return e;
    }
    // Begin and end of a drag of dx pixels, then enough frames for a glide to end.
    void Swipe(float dx) {
        auto b = Drag(360, 360), e = Drag(360, 360 + dx);
        pager->OnBeginDrag(b);
        pager->OnEndDrag(e);
        Frames(40, 1.0 / 60);
    }
    float X() const { return content->anchoredPosition().x; }

    Ref<GameObject> view;
    Ref<Engine::UI::ScrollRect> scroll;
    RectTransform* content = nullptr;
    Ref<UIScrollPage> pager;
};

TEST_F(Scrolls, PagesTurnPastTheThresholdGlideBackBelowItAndRefuseAtTheEnds) {
    View(1920);
    pager = view->AddComponent<UIScrollPage>();
    pager->onFinish = Recorder<Engine::LuaActionInt>();
    rt.Tick();  // Start: the scroll view and the page width
    ASSERT_EQ(pager->viewWidth, 640);
    EXPECT_EQ(pager->GetMaxPage(), 3);

    const struct {
        float dx;
        float x;      // content x once the glide is over
        int page;
        const char* calls;
    } swipes[] = {
        {-150, -640, 2, "2"},       // next page
        {-80, -640, 2, "2"},        // below the threshold: back to the drag start
        {-100, -640, 2, "2"},       // exactly the threshold is not past it
        {-150, -1280, 3, "2,3"},    // the last page
        {+150, -640, 2, "2,3,2"},   // previous page
        {+150, 0, 1, "2,3,2,1"},
    };
    for (auto s : swipes) {
        Swipe(s.dx);
        EXPECT_NEAR(X(), s.x, 0.01) << "swipe " << s.dx;
        EXPECT_EQ(pager->currentPage, s.page);
        EXPECT_EQ(Calls(), s.calls);
    }
    // Refused turns do nothing at all, not even a glide back: the content stays where it was left.
    content->SetAnchoredPosition({50, 0});
    Swipe(+150);
    EXPECT_EQ(X(), 50);
    pager->MoveToPage(3);
    Frames(40, 1.0 / 60);
    content->SetAnchoredPosition({-1300, 0});
    Swipe(-150);
    EXPECT_EQ(X(), -1300);
    EXPECT_EQ(Calls(), "2,3,2,1,3");
}

TEST_F(Scrolls, RelativeTurnsStartFromTheDragStartAbsoluteOnesLandOnTheGrid) {
    for (bool absolute : {false, true}) {
        View(1920);
        pager = view->AddComponent<UIScrollPage>();
        pager->offset = 10;
        pager->isAbsolute = absolute;
        rt.Tick();
        // A drag begun mid-glide, 200 units into the first page.
        content->SetAnchoredPosition({-200, 0});
        Swipe(-150);
        EXPECT_NEAR(X(), absolute ? -650 : -850, 0.01) << "absolute " << absolute;
        Engine::Object::DestroyImmediate(view.Shared());
    }
}

TEST_F(Scrolls, MoveToPageClampsAndIgnoresTheCurrentPage) {
    View(1920);
    pager = view->AddComponent<UIScrollPage>();
    pager->offset = 10;
    pager->isAbsolute = false;  // MoveToPage is absolute whatever this says
    pager->onFinish = Recorder<Engine::LuaActionInt>();
    rt.Tick();
    const struct {
        int asked, page;
        float x;
        const char* calls;
    } moves[] = {{99, 3, -1300, "3"}, {0, 1, 0, "3,1"}, {1, 1, 0, "3,1"}, {2, 2, -650, "3,1,2"}};
    for (auto m : moves) {
        pager->MoveToPage(m.asked);
        Frames(40, 1.0 / 60);
        EXPECT_EQ(pager->currentPage, m.page) << "asked " << m.asked;
        EXPECT_NEAR(X(), m.x, 0.01);
        EXPECT_EQ(Calls(), m.calls);
    }
    // Without a scroll view the handlers do nothing.
    scroll->SetContent(nullptr);
    pager->MoveToPage(1);
    auto e = Drag(360, 100);
    pager->OnEndDrag(e);
    EXPECT_EQ(pager->currentPage, 2);
}

TEST_F(Scrolls, TheScrollbarCallsAtItsEndValueOnly) {
    auto go = Rect("Bar", {20, 400});
    auto bar = go->AddComponent<Engine::UI::Scrollbar>();
    auto sb = go->AddComponent<UIScrollbar>();
    sb->bar = bar;
    sb->setCall(Recorder<Engine::LuaAction>());
    PointerEventData e;
    for (float v : {0.99f, 1.0f, 0.5f}) {
        bar->SetValue(v);
        sb->OnEndDrag(e);
    }
    EXPECT_EQ(Run("return #calls").Get<int64_t>(), 1);
    sb->bar = nullptr;
    sb->OnEndDrag(e);
    EXPECT_EQ(Run("return #calls").Get<int64_t>(), 1);
}

class Centring : public Scrolls {
protected:
    // Five 200-wide children side by side from content x 0; the view's centre is at content x 320.
    void Build(int inactiveFromIndex) {
        View(1000);
        auto contentGo = content->gameObject();
        for (int i = 0; i < 5; ++i) {
            auto c = Rect("Item" + std::to_string(i), {200, 200}, contentGo);
            RectOf(c)->SetAnchorMin({0, 0.5f});
            RectOf(c)->SetAnchorMax({0, 0.5f});
            RectOf(c)->SetAnchoredPosition({100.0f + 200.0f * i, 0});
            if (i >= inactiveFromIndex) c->SetActive(false);
        }
        centre = view->AddComponent<ScrollRectAutoCenter>();
        centre->target = scroll;
        centre->SetListener(Recorder<Engine::LuaActionInt>());
    }
    void EndDrag() {
        PointerEventData e;
        centre->OnEndDrag(e);
        Frames(40, 1.0 / 60);
    }
    Ref<ScrollRectAutoCenter> centre;
};

TEST_F(Centring, TheNearestActiveChildGlidesOntoTheViewportsPivot) {
    const struct {
        float x;       // content x when the drag ends
        int inactive;  // children from this index are inactive
        int child;
        const char* why;
    } cases[] = {
        {-100, 5, 2, "child 2 (x 500) is 80 from the centre at 420"},
        {-500, 5, 4, "child 4 is nearest"},
        {-500, 3, 2, "children 3 and 4 inactive: only 0 to 2 are measured"},
        {40, 5, 0, "dragged past the start: child 0"},
        {-80, 5, 1, "children 1 and 2 equally near: the first wins"},
    };
    for (auto c : cases) {
        Run("calls = {}");
        Build(c.inactive);
        content->SetAnchoredPosition({c.x, 0});
        EndDrag();
        EXPECT_EQ(Calls(), std::to_string(c.child)) << c.why;
        auto child = content->GetChild(c.child);
        EXPECT_NEAR(child->position().x, view->transform()->position().x, 0.01) << c.why;
        Engine::Object::DestroyImmediate(view.Shared());
    }
}

TEST_F(Centring, AnEmptyContentDoesNothing) {
    View(1000);
    centre = view->AddComponent<ScrollRectAutoCenter>();
    centre->target = scroll;
    centre->SetListener(Recorder<Engine::LuaActionInt>());
    content->SetAnchoredPosition({-30, 0});
    EndDrag();
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(X(), -30);
}

TEST_F(Scrolls, TheStageGrowsWhenTheRestRunsShortAndStopsAtTheMaximum) {
    View(1000);
    auto model = Rect("Model", {400, 200});
    model->SetActive(false);
    auto stage = view->AddComponent<ScrollRectStageCreate>();
    stage->target = scroll;
    stage->model = model;
    stage->maxCount = 10;
    stage->SetListener(Recorder<Engine::LuaActionGameObject>());
    PointerEventData e;

    // No child yet: a child is due when less than 299 is left.
    content->SetSizeDelta({299, 400});
    stage->OnDrag(e);
    EXPECT_EQ(content->childCount(), 0);
    content->SetSizeDelta({298, 400});
    stage->OnDrag(e);
    ASSERT_EQ(content->childCount(), 1);
    auto clone = content->GetChild(0)->gameObject();
    EXPECT_TRUE(clone->activeSelf());
    EXPECT_EQ(Calls(), "Model(Clone)");

    // With 400-wide children: the content's width minus its scroll offset below 700.
    content->SetSizeDelta({1000, 400});
    const struct {
        float x;
        int children;
    } drags[] = {{-300, 1}, {-301, 2}, {301, 3}, {-100, 3}};
    for (auto d : drags) {
        content->SetAnchoredPosition({d.x, 0});
        stage->OnDrag(e);
        EXPECT_EQ(content->childCount(), d.children) << "x " << d.x;
    }
    content->SetAnchoredPosition({-900, 0});
    for (int i = 0; i < 20; ++i) stage->OnDrag(e);
    EXPECT_EQ(content->childCount(), 10);
}

}  // namespace
}  // namespace WidgetTest
