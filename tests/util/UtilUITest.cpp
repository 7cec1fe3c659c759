// Util's UI helpers as scripts call them: colour scaling, clamped pivots, progress, placement, the
// tweens' durations and end calls, and control events.
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "tests/ui/WidgetKit.h"

namespace WidgetTest {
namespace {

// The test framework makes a new fixture object for each test, so every test starts with the Lua
// helpers set up by the constructor. Tests build controls under the canvas from Lua, then read the
// outcome through Lua values or the C++ components.
class UtilUI : public Widgets {
protected:
    // The names are Lua globals on purpose: later Run and DoString calls are separate chunks and
    // could not see locals. Callbacks append to calls, whose content the tests compare in order.
    UtilUI() {
        Run(R"(
            calls = {}
            canvas = Engine.GameObject.Find("Canvas")
            function UI(name)
                local go = Engine.GameObject.CreateUI(name)
                go.transform:SetParent(canvas.transform, false)
                return go
            end
        )");
    }
    // Runs a chunk and turns each of its return values into a number, in order. A chunk without a
    // return gives an empty vector, so the code passed in must end with one.
    std::vector<double> Numbers(const std::string& code) {
        std::vector<double> out;
        for (auto& v : state->DoString(code)) out.push_back(v.ToNumber());
        return out;
    }
};

// Each channel is judged alone. In the last case 2 becomes 2/255 and 255 becomes 1, while 1 and
// 0.25 stay as they are; exactly 1 therefore means full strength, not 1/255.
TEST_F(UtilUI, ColourChannelsAbove1AreRead0To255OneByOne) {
    const struct {
        const char* args;
        Engine::Color colour;
    } cases[] = {{"255, 128, 0, 1", {1, 128 / 255.0f, 0, 1}},
                 {"0.5, 0.5, 0.5, 1", {0.5f, 0.5f, 0.5f, 1}},
                 {"2, 1, 0.25, 255", {2 / 255.0f, 1, 0.25f, 1}}};
    for (auto c : cases) {
        Run(std::string("img = UI('Img'):AddComponent('Image'); Util.SetColor(img.gameObject, ") + c.args + ")");
        auto go = Engine::GameObject::Find("Canvas/Img");
        EXPECT_EQ(go->GetComponent<Engine::UI::Image>()->color(), c.colour) << c.args;
        // Destroyed at once rather than at the end of the frame, so that the next round's lookup
        // of Canvas/Img finds the new object and not this one.
        Engine::Object::DestroyImmediate(go.Shared());
    }
    // Null-safe: nil, and an object without a graphic.
    Run("Util.SetColor(nil, 1, 1, 1, 1); Util.SetColor(UI('Bare'), 1, 1, 1, 1)");
}

TEST_F(UtilUI, PivotAndAnchorsAreClampedAndProgressFillsOrSizes) {
    auto r = Numbers(R"(
        local go = UI('P')
        Util.SetUIPivot(go, -1, 2)
        Util.SetUIAnchorMin(go, -0.5, 0.25)
        Util.SetUIAnchorMax(go, 1.5, 0.75)
        local t = go.transform
        return t.pivot.x, t.pivot.y, t.anchorMin.x, t.anchorMin.y, t.anchorMax.x, t.anchorMax.y
    )");
    // Values outside 0 to 1 land on the nearer end: -1 and -0.5 become 0, 2 and 1.5 become 1.
    // Values inside, 0.25 and 0.75, pass unchanged.
    EXPECT_EQ(r, (std::vector<double>{0, 1, 0, 0.25, 1, 0.75}));

    // With image type 3 the progress goes into fillAmount and the width stays 100. Otherwise the
    // width becomes progress times full width, 0.3 * 200 = 60, and the height is kept without its
    // fraction, so 20.7 becomes 20.
    const struct {
        const char* setup;
        const char* result;
        std::vector<double> expected;
    } progress[] = {
        {"img.type = 3", "img.fillAmount, go.transform.sizeDelta.x", {0.3f, 100}},
        {"go.transform.sizeDelta = Vector2(50, 100)", "go.transform.sizeDelta.x, go.transform.sizeDelta.y", {60, 100}},
        {"go.transform.sizeDelta = Vector2(50, 20.7)", "go.transform.sizeDelta.x, go.transform.sizeDelta.y", {60, 20}},
    };
    for (auto& p : progress) {
        auto got = Numbers(std::string("go = UI('Bar'); img = go:AddComponent('Image'); ") + p.setup +
                           "; Util.SetUIProgress(go, 0.3, 200); return " + p.result);
        ASSERT_EQ(got.size(), 2u);
        // 0.3 has no exact binary form, hence the tolerance here; the case of 0.5 below can be
        // compared exactly.
        EXPECT_NEAR(got[0], p.expected[0], 1e-4) << p.setup;
        EXPECT_NEAR(got[1], p.expected[1], 1e-4) << p.setup;
    }
    // The starting width of 1 plays no part: the result is 0.5 * 200 = 100.
    auto half = Numbers("go = UI('Half'); go:AddComponent('Image'); go.transform.sizeDelta = Vector2(1, 100);"
                        "Util.SetUIProgress(go, 0.5, 200); return go.transform.sizeDelta.x, go.transform.sizeDelta.y");
    EXPECT_EQ(half, (std::vector<double>{100, 100}));
}

TEST_F(UtilUI, SetParentResetsLocalValuesUnlessDetaching) {
    auto r = Numbers(R"(
        local a, b = UI('A'), UI('B')
        a.transform.localPosition = Vector3(5, 6, 0)
        a.transform.localScale = Vector3(2, 2, 2)
        Util.SetParent(a, b)
        local p1, s1 = a.transform.localPosition, a.transform.localScale
        a.transform.localPosition = Vector3(7, 8, 0)
        local world = a.transform.position
        Util.SetParent(a, nil)
        local detached = a.transform.parent == nil and 1 or 0
        Util.SetParent(nil, b)
        return p1.x, s1.x, detached, a.transform.position.x - world.x, a.transform.localScale.x
    )");
    // Under a new parent the local position goes to 0 and the scale to 1. Detaching keeps the
    // world position, so the difference is 0, and leaves the scale alone. Passing nil as the child
    // has only to pass without a script error.
    EXPECT_EQ(r, (std::vector<double>{0, 1, 1, 0, 1}));
}

// The first argument is the direction to compare with; the other two are the start and end of the
// second direction. The 180 degree case fixes that order: from (3, 3) to (1, 3) points along -x,
// and swapping the points would give 0. Equal points have no direction and give 0.
TEST_F(UtilUI, AngleIsUnsignedAndZeroWithoutADirection) {
    auto r = Numbers(R"(
        return Util.Angle(Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(0, 5, 0)),
               Util.Angle(Vector3(1, 0, 0), Vector3(3, 3, 0), Vector3(1, 3, 0)),
               Util.Angle(Vector3(1, 0, 0), Vector3(2, 2, 2), Vector3(2, 2, 2))
    )");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NEAR(r[0], 90, 1e-4);
    EXPECT_NEAR(r[1], 180, 1e-4);
    EXPECT_EQ(r[2], 0);
}

TEST_F(UtilUI, TweensRunTheirDurationAndCallTheirEnds) {
    // The target starts 5 units away, the length of (3, 4, 0), so a speed of 5 gives a duration of
    // 1 second. Moving the target by 100 afterwards shows whether the end point was fixed when the
    // tween was made.
    Run(R"(
        mover, target = UI('Mover'), UI('Target')
        target.transform.position = mover.transform.position + Vector3(3, 4, 0)
        duration = Util.MoveToBySpeed(mover, target, 5)
        target.transform.position = target.transform.position + Vector3(100, 0, 0)  -- not followed
        local m = UI('Moved')
        tween = Util.MoveTo(m, 10, 0, 0, 0.5, function() calls[#calls + 1] = "move" end)
        local g = UI('Group'); g:AddComponent('CanvasGroup')
        Util.ChangeAlpha(g, 0, 0.5, function() calls[#calls + 1] = "alpha" end)
        Util.ScaleTo(m, 2, 2, 2, 0.5, function() calls[#calls + 1] = "scale" end)
        Util.MoveToNumber(function() return number or 0 end, function(v) number = v end, 10, 0.5)
    )");
    EXPECT_EQ(Run("return duration").ToNumber(), 1);
    EXPECT_EQ(Run("return tween ~= nil").Get<bool>(), true);
    Frames(16, 1.0 / 60);  // a quarter of a second (tweens step from the frame after they are made): linear, half-way
    // The first of the 16 frames does not step, so 15/60 of a second has passed, half of the
    // tween's 0.5 seconds, and x is near half of 10.
    EXPECT_NEAR(Run("return Engine.GameObject.Find('Canvas/Moved').transform.localPosition.x").ToNumber(), 5, 0.2);
    EXPECT_EQ(Calls(), "");
    // This makes 31 frames, of which 30 step: exactly 0.5 seconds. The three end functions run
    // now, in the order in which their tweens were made.
    Frames(15, 1.0 / 60);
    EXPECT_EQ(Calls(), "move,alpha,scale");
    EXPECT_EQ(Run("return number").ToNumber(), 10);
    // Half-way through its second the mover has covered 1.5 of the 3 units in x, while the target
    // stands at 103 from the start: 1.5 - 103 = -101.5.
    EXPECT_NEAR(Run("return (mover.transform.position - target.transform.position).x").ToNumber(), -101.5, 0.01);
    Frames(30, 1.0 / 60);  // one second: where the target was when the move began
    EXPECT_NEAR(Run("return (mover.transform.position - target.transform.position).x").ToNumber(), -100, 0.01);
    // Another half second past the end must change nothing: the mover neither overshoots nor sets
    // off after the target.
    Frames(30, 1.0 / 60);
    EXPECT_NEAR(Run("return (mover.transform.position - target.transform.position).x").ToNumber(), -100, 0.01);

    // Without an object the tweens are script errors; MoveToBySpeed answers 0.
    auto r = state->DoString(R"(
        local ok1 = pcall(Util.MoveTo, nil, 1, 1, 1, 1, nil)
        local ok2 = pcall(Util.ChangeAlpha, UI('NoGroup'), 0, 1, nil)
        return ok1, ok2, Util.MoveToBySpeed(nil, mover, 5)
    )");
    // pcall turns a script error into false. ChangeAlpha fails here for an object that exists but
    // has no CanvasGroup to fade.
    EXPECT_EQ(r, (std::vector<Value>{Value(false), Value(false), Value(int64_t(0))}));

    // A speed of 0 or less would be an endless or a backwards glide: a script error, nothing moves.
    auto speeds = state->DoString(R"(
        local a, b = UI('A0'), UI('B0')
        b.transform.position = a.transform.position + Vector3(10, 0, 0)
        local start = a.transform.position.x
        local ok0, e0 = pcall(Util.MoveToBySpeed, a, b, 0)
        local ok1 = pcall(Util.MoveToBySpeed, a, b, -5)
        return ok0, ok1, a.transform.position.x - start, tostring(e0):find("speed must be above 0") ~= nil
    )");
    // The third value is the distance moved, and the last one shows that the error text names the
    // rule about the speed.
    EXPECT_EQ(speeds, (std::vector<Value>{Value(false), Value(false), Value(int64_t(0)), Value(true)}));
}

TEST_F(UtilUI, ChangeEventsPreferTheSliderThenTheToggleAndConnectEveryTime) {
    Run(R"(
        local function record(control, id, value) calls[#calls + 1] = control.name .. ":" .. id .. ":" .. tostring(value) end
        local s = UI('S'); s:AddComponent('Slider')
        Util.AddChangeEvent(s, 1, record)
        Util.AddChangeEvent(s.transform, 2, record)
        local t = UI('T'); t:AddComponent('Toggle'); t:AddComponent('ScrollRect')
        Util.AddChangeEvent(t:GetComponent('Toggle'), 3, record)
        Util.AddChangeEvent(UI('None'), 4, record)
    )");
    // Both connections made on this slider fire, with ids 1 and 2, although one was made through
    // the object and the other through its transform.
    Engine::GameObject::Find("Canvas/S")->GetComponent<Engine::UI::Slider>()->SetValue(0.5f);
    auto t = Engine::GameObject::Find("Canvas/T");
    t->GetComponent<Engine::UI::Toggle>()->SetIsOn(true);
    // T has a toggle as well as a scroll view, and only the toggle was connected, so this event
    // must leave no entry in calls.
    t->GetComponent<Engine::UI::ScrollRect>()->onValueChanged.Invoke({0.5f, 0.5f});
    EXPECT_EQ(Calls(), "S:1:0.5,S:2:0.5,T:3:true");

    // An input field with a scroll view gets both connections; the end of an edit reaches its own function.
    Run(R"(
        calls = {}
        local function record(control, id, value)
            local v = type(value) == "string" and value or (value.x .. "/" .. value.y)
            calls[#calls + 1] = control.name .. ":" .. id .. ":" .. v
        end
        local f = UI('F'); f:AddComponent('InputField'); f:AddComponent('ScrollRect')
        Util.AddChangeEvent(f, 5, record)
        Util.AddEditEndEvent(f, function(input, text) calls[#calls + 1] = "end:" .. input.name .. ":" .. text end)
        Util.AddEditEndEvent(UI('NoField'), record)
    )");
    // The events are invoked directly, without simulated typing or scrolling. Both change events
    // arrive with the same id, 5, but with different values: a text from the field and a vector
    // from the scroll view, which the Lua function writes as x/y.
    auto f = Engine::GameObject::Find("Canvas/F");
    f->GetComponent<Engine::UI::InputField>()->onValueChanged.Invoke("ab");
    f->GetComponent<Engine::UI::ScrollRect>()->onValueChanged.Invoke({0.25f, 1});
    f->GetComponent<Engine::UI::InputField>()->onEndEdit.Invoke("abc");
    EXPECT_EQ(Calls(), "F:5:ab,F:5:0.25/1,end:F:abc");
}

}  // namespace
}  // namespace WidgetTest
