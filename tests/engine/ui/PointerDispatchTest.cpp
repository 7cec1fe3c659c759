// Pointer dispatch: press, release and click; drags taking over from presses; drop; enter and exit; and
// handlers that throw or whose objects vanish mid-press.
#include <stdexcept>

#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "tests/engine/ui/UiFixture.h"

namespace Engine::UI::Testing {
namespace {

using PointerDispatch = UiTest;

// The button covers x 100 to 300 and y 100 to 200, so (150, 150) and (250, 190) are over it and
// (500, 500) is not. In the first case the two points are over 100 px apart and the click still
// counts, so distance alone does not cancel it here.
TEST_F(PointerDispatch, ButtonClicksOnlyWhenPressedAndReleasedOverIt) {
    struct Case {
        const char* what;
        Vector2 press, release;
        std::function<void(GameObject& button, Button& b)> setup;
        int clicks;
    };
    const Case cases[] = {
        {"press and release over it", {150, 150}, {250, 190}, nullptr, 1},
        {"released elsewhere", {150, 150}, {500, 500}, nullptr, 0},
        {"pressed elsewhere, released over it", {500, 500}, {150, 150}, nullptr, 0},
        {"not interactable",
         {150, 150},
         {150, 150},
         [](GameObject&, Button& b) { b.SetInteractable(false); },
         0},
        {"under a non-interactable canvas group",
         {150, 150},
         {150, 150},
         [](GameObject& go, Button&) { go.AddComponent<CanvasGroup>()->SetInteractable(false); },
         0},
        {"the component disabled",
         {150, 150},
         {150, 150},
         [](GameObject&, Button& b) { b.SetEnabled(false); },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto go = MakeImage(canvas, "Button", {100, 100, 200, 100});
        auto button = go->AddComponent<Button>();
        int clicks = 0;
        button->onClick.AddListener([&] { ++clicks; });
        // Runs after the listener is added and before the press; a case without a setup uses the
        // button as made.
        if (c.setup) c.setup(*go, *button);
        Down(c.press);
        Up(c.release);
        EXPECT_EQ(clicks, c.clicks);
        // The listener refers to this round's counter, so the button has to be gone before the
        // counter is. It also must not lie under the next case's button, which is made in the same
        // place.
        Object::DestroyImmediate(go.Shared());
    }
}

// The journal lists calls as "object:call" in the order they arrive. The press goes to the button,
// while the drag goes to the panel, the nearest parent that handles drags.
TEST_F(PointerDispatch, MovingPastTheThresholdDragsTheParentAndCancelsTheClick) {
    // A button inside a draggable panel, as in a scroll view.
    auto panel = MakeRect(canvas, "Panel", {0, 0, 720, 1280});
    auto drag = panel->AddComponent<DragRecorder>();
    auto go = MakeImage(panel, "Button", {100, 100, 200, 100});
    // The recorder shares the object with the Button, so a click shows up both in the journal and
    // in the counter.
    go->AddComponent<PressRecorder>();
    int clicks = 0;
    go->AddComponent<Button>()->onClick.AddListener([&] { ++clicks; });

    Down({150, 150});
    Move({155, 150});  // within the 10 px threshold: still a press
    EXPECT_EQ(Calls(), (Journal{"Button:down", "Panel:potential"}));
    // Now 30 px from the press, past the threshold. This one move begins the drag, ends the
    // button's press and sends the first drag call; the next move sends only a drag.
    Move({180, 150});
    Move({200, 150});
    Up({200, 150});
    // The journal was not cleared after the check above, so its first two entries appear again.
    EXPECT_EQ(Calls(), (Journal{"Button:down", "Panel:potential", "Panel:begin", "Button:up", "Panel:drag",
                                "Panel:drag", "Panel:end"}))
        << "the press ends (pointer up) when the drag begins, and the release clicks nothing";
    EXPECT_EQ(clicks, 0);
    // The delta is counted from the previous move, 200 - 180 = 20, not from the press, which would
    // give 50.
    EXPECT_EQ(drag->lastDelta, Vector2(20, 0));

    // A jitter below the threshold is still a click.
    Calls().clear();
    Down({150, 150});
    // 6 across and 4 up is about 7.2 px in a straight line, still below 10.
    Move({156, 154});
    Up({156, 154});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Calls(), (Journal{"Button:down", "Panel:potential", "Button:up", "Button:click"}));

    // An object that is both pressed and dragged is not clicked either, even released over itself.
    auto card = MakeImage(canvas, "Card", {400, 400, 200, 200});
    // With both recorders on one object, the press is not ended when the drag begins: the up
    // arrives at the release, just before the end of the drag, and no click follows.
    card->AddComponent<PressRecorder>();
    card->AddComponent<DragRecorder>();
    Calls().clear();
    Down({450, 450});
    Move({480, 450});
    Up({480, 450});
    EXPECT_EQ(Calls(),
              (Journal{"Card:down", "Card:potential", "Card:begin", "Card:drag", "Card:up", "Card:end"}));
}

// The drag calls go up from the pressed image to the bag, and the drop goes up from whatever is
// under the pointer at the release to the slot. The drop is sent before the drag ends, and a
// release over nothing still ends it.
TEST_F(PointerDispatch, DragAndDropReachTheFirstHandlersUpTheChain) {
    // Neither the dragged image nor the slot icon has a handler; their parents do.
    auto bag = MakeRect(canvas, "Bag", {0, 0, 300, 300});
    bag->AddComponent<DragRecorder>();
    MakeImage(bag, "Item", {50, 50, 100, 100});
    auto slot = MakeRect(canvas, "Slot", {400, 400, 200, 200});
    slot->AddComponent<DropRecorder>();
    // Positions are relative to the parent, so the icon covers 450 to 550 on the screen and the
    // item above 50 to 150.
    MakeImage(slot, "SlotIcon", {50, 50, 100, 100});

    struct Case {
        const char* what;
        Vector2 release;
        Journal expected;
    };
    const Case cases[] = {
        {"released over the slot icon",
         {500, 500},
         {"Bag:potential", "Bag:begin", "Bag:drag", "Slot:drop", "Bag:end"}},
        {"released over nothing", {700, 100}, {"Bag:potential", "Bag:begin", "Bag:drag", "Bag:end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Calls().clear();
        Down({100, 100});
        // A single long move passes the threshold, so it gives both the begin and the one drag
        // call expected.
        Move(c.release);
        Up(c.release);
        EXPECT_EQ(Calls(), c.expected);
    }
}

// The steps share one scene and must run in this order, as each starts from the hover state the
// previous one left. Exits are sent before enters, and the child comes before its parent in both.
TEST_F(PointerDispatch, EnterAndExitFollowTheHitAlongItsParentChain) {
    auto row = MakeRect(canvas, "Row", {0, 0, 400, 100});
    row->AddComponent<HoverRecorder>();
    MakeImage(row, "A", {0, 0, 200, 100})->AddComponent<HoverRecorder>();
    MakeImage(row, "B", {200, 0, 200, 100})->AddComponent<HoverRecorder>();
    // The two pointers differ after a release: the mouse goes on hovering where it is, while a
    // lifted finger leaves everything it had entered.
    const int mouse = -1, finger = 0;

    struct Step {
        const char* what;
        std::function<void()> act;
        Journal expected;
    };
    const Step steps[] = {
        {"mouse onto A",
         [&] {
             Move({100, 50}, mouse);
         },
         {"A:enter", "Row:enter"}},
        {"A to its sibling B: the shared parent stays entered",
         [&] {
             Move({300, 50}, mouse);
         },
         {"A:exit", "B:enter"}},
        {"a click keeps the mouse hovering",
         [&] {
             Click({300, 50}, mouse);
         },
         {}},
        {"off the row",
         [&] {
             Move({600, 600}, mouse);
         },
         {"B:exit", "Row:exit"}},
        {"a finger pressing A",
         [&] {
             Down({100, 50}, finger);
         },
         {"A:enter", "Row:enter"}},
        {"a lifted finger hovers nothing",
         [&] {
             Up({100, 50}, finger);
         },
         {"A:exit", "Row:exit"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Cleared before each step, so the expected list holds only what that step caused; the
        // empty list for the click means no enter or exit at all.
        Calls().clear();
        s.act();
        EXPECT_EQ(Calls(), s.expected);
    }
    // The exits alone are not enough: the event system must also stop reporting the lifted finger
    // as over an object.
    EXPECT_FALSE(eventSystem->IsPointerOverGameObject(finger));
}

// The three parts share one event system, and the last one destroys it, so it has to stay at the
// end.
TEST_F(PointerDispatch, FailingListenersAndVanishingTargetsLeaveInputWorking) {
    auto go = MakeImage(canvas, "Button", {100, 100, 200, 100});
    auto button = go->AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] {
        // The counter goes up before the throw, so the failed first call is counted too and the
        // second click brings it to 2.
        if (++clicks == 1) throw std::runtime_error("script error in onClick");
    });
    Click({150, 150});
    // The exception does not reach the test: it is caught on the way and logged as an error with
    // its message.
    EXPECT_TRUE(logCapture.Contains(LogLevel::Error, "script error in onClick"));
    Click({150, 150});
    EXPECT_EQ(clicks, 2) << "a failing listener must not break later clicks";

    // The pressed object is destroyed before the release: no click, no crash, input goes on.
    Down({150, 150});
    Object::Destroy(go.Shared());
    // The tick lets the destruction take effect, so the release finds the pressed object gone.
    rt.Tick();
    Up({150, 150});
    EXPECT_EQ(clicks, 2);
    // A new image in the same place shows that the lost press leaves nothing behind: it gets a
    // full down, up and click.
    auto other = MakeImage(canvas, "Other", {100, 100, 200, 100});
    other->AddComponent<PressRecorder>();
    Calls().clear();
    Click({150, 150});
    EXPECT_EQ(Calls(), (Journal{"Other:down", "Other:up", "Other:click"}));

    // A click that tears down the event system itself (a view closing everything) ends the dispatch safely.
    auto closer = MakeImage(canvas, "Closer", {400, 400, 100, 100})->AddComponent<Button>();
    // DestroyImmediate acts while Up is still dispatching the click, so the event system
    // disappears in the middle of its own call.
    closer->onClick.AddListener([this] { Object::DestroyImmediate(eventSystem->gameObject().Shared()); });
    Down({450, 450});
    Up({450, 450});
    // A Ref to a destroyed object tests false, which shows that the click did arrive.
    EXPECT_FALSE(eventSystem);
    Click({150, 150});  // with no event system, input is dropped
}

}  // namespace
}  // namespace Engine::UI::Testing
