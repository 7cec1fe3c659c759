// Scroll views over frames: where the content goes while dragged past an edge and after release, inertia,
// and stopping.
#include "engine/ui/RectMask2D.h"
#include "engine/ui/ScrollRect.h"
#include "tests/engine/ui/UiFixture.h"

namespace Engine::UI::Testing {
namespace {

// A 300x300 view at (100, 100) scrolling a 900-high list vertically: 600 hidden, starting at the top.
class ScrollRectTest : public UiTest {
protected:
    ScrollRectTest() {
        auto view = MakeImage(canvas, "View", {100, 100, 300, 300});
        view->AddComponent<RectMask2D>();
        scroll = view->AddComponent<ScrollRect>();
        auto content = MakeImage(view, "Content", {0, 0, 0, 0});
        auto rt = content->transform().As<RectTransform>();
        rt->SetAnchorMin({0, 1});
        rt->SetAnchorMax({1, 1});
        rt->SetPivot({0.5f, 1});
        rt->SetSizeDelta({0, 900});
        rt->SetAnchoredPosition({0, 0});
        scroll->SetContent(rt);
        scroll->SetHorizontal(false);
        scroll->onValueChanged.AddListener([this](Vector2 p) { lastReported = p; });
    }
    float Position() const { return scroll->verticalNormalizedPosition(); }
    // Presses at y, passes the threshold, and drags by dy (the drag counts from where the threshold was
    // passed).
    void DragFrom(float y, float dy) {
        Down({250, y});
        float start = y + (dy > 0 ? 20 : -20);
        Move({250, start});
        Move({250, start + dy});
    }

    Ref<ScrollRect> scroll;
    Vector2 lastReported{-1, -1};
};

TEST_F(ScrollRectTest, PastTheTopTheMovementTypeDecides) {
    // Pulling the list down by 100 past its top, then letting go (no inertia, to see the edge alone).
    using MT = ScrollRect::MovementType;
    struct Case {
        const char* what;
        MT type;
        float minWhileDragged, maxWhileDragged, afterRelease;
    };
    const Case cases[] = {
        {"unrestricted follows the pointer and stays", MT::Unrestricted, 1 + 100.0f / 600, 1 + 100.0f / 600,
         1 + 100.0f / 600},
        {"elastic follows less than the pointer and springs back", MT::Elastic, 1.01f, 1 + 60.0f / 600, 1},
        {"clamped stops at the edge", MT::Clamped, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scroll->SetMovementType(c.type);
        scroll->SetInertia(false);
        scroll->SetVerticalNormalizedPosition(1);
        rt.Tick();
        DragFrom(350, -100);
        EXPECT_GE(Position(), c.minWhileDragged - 1e-4f);
        EXPECT_LE(Position(), c.maxWhileDragged + 1e-4f);
        Up({250, 230});
        rt.RunFrames(60);
        EXPECT_NEAR(Position(), c.afterRelease, 1e-3f);
        EXPECT_EQ(scroll->velocity(), Vector2());
    }
}

TEST_F(ScrollRectTest, DraggingWithinTheContentMovesItOneToOne) {
    scroll->SetMovementType(ScrollRect::MovementType::Clamped);
    DragFrom(150, 150);  // pointer up 150: the list scrolls a quarter of its hidden part
    EXPECT_NEAR(Position(), 0.75f, 1e-4f);
    EXPECT_NEAR(lastReported.y, 0.75f, 1e-4f) << "onValueChanged reports the normalized position";
    Move({250, 1170});  // far past the bottom
    EXPECT_NEAR(Position(), 0, 1e-4f);
    Up({250, 1170});
    rt.RunFrames(30);
    EXPECT_NEAR(Position(), 0, 1e-4f);
}

TEST_F(ScrollRectTest, InertiaCarriesOnAfterReleaseUntilItStopsOrIsStopped) {
    scroll->SetMovementType(ScrollRect::MovementType::Elastic);
    // A flick: the pointer moves up 20 px a frame for a few frames, then lifts.
    Down({250, 150});
    for (float y = 170; y <= 250; y += 20) Move({250, y});
    Up({250, 250});
    float released = Position();
    EXPECT_GT(scroll->velocity().y, 0) << "content moving up carries on";
    rt.RunFrames(5);
    float coasting = Position();
    EXPECT_LT(coasting, released) << "it keeps scrolling after release";
    rt.RunFrames(600);
    EXPECT_EQ(scroll->velocity(), Vector2()) << "and slows down to a stop";
    EXPECT_GE(Position(), -1e-3f);
    EXPECT_LT(Position(), coasting);

    // StopMovement ends the coast at once.
    scroll->SetVerticalNormalizedPosition(1);
    Down({250, 150});
    for (float y = 170; y <= 250; y += 20) Move({250, y});
    Up({250, 250});
    scroll->StopMovement();
    float stopped = Position();
    rt.RunFrames(10);
    EXPECT_FLOAT_EQ(Position(), stopped);
}

}  // namespace
}  // namespace Engine::UI::Testing
