// Controls and graphics: slider values and dragging, toggle groups, fill amount, inherited alpha.
#include <cmath>
#include <limits>

#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/ToggleGroup.h"
#include "tests/engine/ui/UiFixture.h"

namespace Engine::UI::Testing {
namespace {

using Controls = UiTest;

// Makes a UI child that covers its parent: the anchors span the parent from corner to corner and
// the zero size delta adds no margin. Slider fills and handles placed inside can then express the
// value as an anchor fraction of the full track, so 0.25 of a 200-wide slider is 50 pixels.
Ref<GameObject> Stretched(const Ref<GameObject>& parent, const std::string& name) {
    auto go = GameObject::CreateUI(name);
    go->transform()->SetParent(parent->transform(), false);
    auto rt = go->transform().As<RectTransform>();
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetSizeDelta({0, 0});
    return go;
}

// Sets one value per row on a fresh slider, so neither the value nor the listener count carries
// over, then checks that shrinking the range of a live slider reports the value it moves.
TEST_F(Controls, SliderValueIsClampedAndRounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float min, max;
        bool whole;
        float set;
        float value, normalized;
        int callbacks;
    };
    // The normalized value is (value - min) / (max - min): 3.6 rounds to 4, and 4 / 10 gives 0.4.
    // The range 5 to 5 has no width to divide by, so 0 is expected there.
    const Case cases[] = {
        {"inside the range", 0, 1, false, 0.5f, 0.5f, 0.5f, 1},
        {"above the range", 0, 1, false, 1.5f, 1, 1, 1},
        {"below the range: no change from 0, no callback", 0, 1, false, -3, 0, 0, 0},
        {"whole numbers round up", 0, 10, true, 3.6f, 4, 0.4f, 1},
        {"whole numbers round down", 0, 10, true, 3.4f, 3, 0.3f, 1},
        {"an empty range", 5, 5, false, 7, 5, 0, 0},
        {"not a number goes to the minimum", 2, 4, false, nan, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto go = MakeImage(canvas, "Slider", {100, 100, 200, 20});
        auto s = go->AddComponent<Slider>();
        s->SetMinValue(c.min);
        s->SetMaxValue(c.max);
        s->SetWholeNumbers(c.whole);
        // Starting at the minimum, before the listener exists, keeps the setup out of the count.
        // Rows whose result is the minimum therefore expect no callback, because the value did not
        // change.
        s->SetValueWithoutNotify(c.min);
        int callbacks = 0;
        s->onValueChanged.AddListener([&](float v) {
            ++callbacks;
            // The slider must store the new value before it notifies, so that a listener reading
            // value() agrees with its argument.
            EXPECT_EQ(v, s->value());
        });
        s->SetValue(c.set);
        EXPECT_FLOAT_EQ(s->value(), c.value);
        EXPECT_FLOAT_EQ(s->normalizedValue(), c.normalized);
        EXPECT_EQ(callbacks, c.callbacks);
        Object::DestroyImmediate(go.Shared());
    }

    // Narrowing the range moves the value with it, and says so.
    auto s = MakeImage(canvas, "Slider", {100, 100, 200, 20})->AddComponent<Slider>();
    s->SetMaxValue(10);
    s->SetValue(8);
    // The starting -1 lies outside the slider's range, so a missing callback cannot pass for a
    // real one.
    float told = -1;
    s->onValueChanged.AddListener([&](float v) { told = v; });
    s->SetMaxValue(5);
    EXPECT_FLOAT_EQ(s->value(), 5);
    EXPECT_FLOAT_EQ(told, 5);
}

// Drives one slider through a press, several moves and a second press, then checks what fill and
// handle show and how grabbing the handle differs from pressing the track.
TEST_F(Controls, SliderFollowsThePointerAcrossItsTrack) {
    // A 200-wide slider at x 100..300 with a stretched fill area and handle area, as templates build it.
    auto go = MakeImage(canvas, "Slider", {100, 100, 200, 20});
    auto slider = go->AddComponent<Slider>();
    auto fill = MakeRect(Stretched(go, "Fill Area"), "Fill", {0, 0, 0, 0});
    auto handle = MakeImage(Stretched(go, "Handle Slide Area"), "Handle", {0, 0, 0, 0});
    handle->transform().As<RectTransform>()->SetSizeDelta({20, 0});
    handle->transform().As<RectTransform>()->SetPivot({0.5f, 0.5f});
    slider->SetFillRect(fill->transform().As<RectTransform>());
    slider->SetHandleRect(handle->transform().As<RectTransform>());

    struct Step {
        const char* what;
        Slider::Direction direction;
        std::function<void()> act;
        float value;
    };
    // The steps depend on their order: the first presses, the next four move with the pointer
    // still down, and the last releases and presses again. The value is (x - 100) / 200 clamped to
    // 0..1, so x 153 gives 0.265. Right to left it is one minus that, so x 150 gives 0.75 instead
    // of 0.25.
    const Step steps[] = {
        {"pressing the track jumps to the pointer", Slider::Direction::LeftToRight,
         [&] {
             Down({150, 110});
         },
         0.25f},
        {"dragging follows at once (no threshold)", Slider::Direction::LeftToRight,
         [&] {
             Move({153, 110});
         },
         0.265f},
        {"and further", Slider::Direction::LeftToRight,
         [&] {
             Move({250, 110});
         },
         0.75f},
        {"past the end stays at the end", Slider::Direction::LeftToRight,
         [&] {
             Move({900, 110});
         },
         1},
        {"before the start stays at the start", Slider::Direction::LeftToRight,
         [&] {
             Move({0, 110});
         },
         0},
        {"reversed: the right end is 0", Slider::Direction::RightToLeft,
         [&] {
             Up({0, 110});
             Down({150, 110});
         },
         0.75f},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // The direction is set before the step acts. In the last row the pointer is still down
        // from the earlier drag, and the step releases it first so that the new press is measured
        // in the new direction.
        slider->SetDirection(s.direction);
        s.act();
        EXPECT_NEAR(slider->value(), s.value, 1e-4f);
    }
    // Ends the last press, so that the grab further down starts a drag of its own.
    Up({150, 110});

    // Fill and handle show the value.
    slider->SetDirection(Slider::Direction::LeftToRight);
    slider->SetValue(0.5f);
    // The value shows up as anchors: it is the right edge of the fill and the horizontal position
    // of the handle, each as a fraction of its stretched area.
    EXPECT_EQ(fill->transform().As<RectTransform>()->anchorMax(), Vector2(0.5f, 1));
    EXPECT_EQ(handle->transform().As<RectTransform>()->anchorMin(), Vector2(0.5f, 0));

    // Grabbing the handle off its centre does not jump; the grab point stays under the pointer.
    Down({205, 110});
    // At 0.5 the 20-wide handle is centred on x 200, so x 205 hits it 5 pixels off centre. That
    // offset is kept while dragging: x 245 gives (245 - 5 - 100) / 200 = 0.7, where a press on the
    // track would give 0.725.
    EXPECT_NEAR(slider->value(), 0.5f, 1e-4f);
    Move({245, 110});
    EXPECT_NEAR(slider->value(), 0.7f, 1e-4f);
    Up({245, 110});
}

// Joins three toggles to a group with two of them on, then checks after each click or call which
// one is on and in which order the listeners heard of it.
TEST_F(Controls, ToggleGroupKeepsExactlyOneOn) {
    auto groupGo = MakeRect(canvas, "Group", {0, 0, 720, 200});
    auto group = groupGo->AddComponent<ToggleGroup>();
    std::map<std::string, Ref<Toggle>> t;
    float x = 0;
    for (const char* name : {"A", "B", "C"}) {
        auto go = MakeImage(groupGo, name, {x, 0, 100, 100});
        x += 200;
        auto check = MakeImage(go, std::string(name) + "Check", {25, 25, 50, 50});
        // The checkmark covers the middle of its toggle, where the clicks below land, so it is
        // taken out of raycasts and the toggle's own image receives them.
        check->GetComponent<Image>()->SetRaycastTarget(false);
        auto toggle = go->AddComponent<Toggle>();
        toggle->SetGraphic(check->GetComponent<Image>());
        toggle->SetIsOnWithoutNotify(std::string(name) != "B");  // A and C start on: one too many
        // The state is set before joining, so the group has to settle the conflict as C comes in.
        // The listener is added after that, so the toggle's own joining is not journaled through
        // it.
        toggle->SetGroup(group);
        toggle->onValueChanged.AddListener([&calls = Calls(), name](bool on) {
            calls.push_back(std::string(name) + (on ? ":on" : ":off"));
        });
        t[name] = toggle;
    }
    rt.Tick();
    // One digit per toggle in the order A, B, C, so "010" means only B is on.
    auto states = [&] {
        return std::string(t["A"]->isOn() ? "1" : "0") + (t["B"]->isOn() ? "1" : "0") +
               (t["C"]->isOn() ? "1" : "0");
    };
    EXPECT_EQ(states(), "001") << "C joined last while on and took over; exactly one stays on";

    struct Step {
        const char* what;
        std::function<void()> act;
        std::string states;
        Journal calls;
    };
    // Each step starts from the state the previous one left, beginning at "001", and permission to
    // switch off stays granted once given. When one toggle replaces another, the one going off is
    // told first. From "000" nothing has to go off, so only "A:on" is expected.
    const Step steps[] = {
        {"clicking another turns the first off",
         [&] {
             Click({250, 50});
         },
         "010",
         {"C:off", "B:on"}},
        {"clicking the one that is on keeps it on",
         [&] {
             Click({250, 50});
         },
         "010",
         {}},
        {"unless switching off is allowed",
         [&] {
             group->SetAllowSwitchOff(true);
             Click({250, 50});
         },
         "000",
         {"B:off"}},
        {"turning one on from code", [&] { t["A"]->SetIsOn(true); }, "100", {"A:on"}},
        {"and another: both are told", [&] { t["C"]->SetIsOn(true); }, "001", {"A:off", "C:on"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        Calls().clear();
        s.act();
        EXPECT_EQ(states(), s.states);
        EXPECT_EQ(Calls(), s.calls);
    }
    // The checkmark is hidden through its drawn alpha. No frame has run since the last SetIsOn, so
    // the change must show at once.
    EXPECT_FLOAT_EQ(t["C"]->graphic()->GetDrawColor().a, 1) << "the checkmark of the toggle that is on shows";
    EXPECT_FLOAT_EQ(t["A"]->graphic()->GetDrawColor().a, 0) << "the others' are hidden";
}

TEST_F(Controls, FillAmountIsClampedToZeroToOne) {
    auto image = MakeImage(canvas, "Bar", {0, 0, 100, 10})->GetComponent<Image>();
    image->SetType(Image::Type::Filled);
    // Not a number needs a row of its own because every ordering comparison with it is false, so a
    // plain min/max clamp can let it through. It is expected to become 0.
    const std::pair<float, float> cases[] = {
        {0.3f, 0.3f}, {-0.5f, 0}, {1.7f, 1}, {std::numeric_limits<float>::quiet_NaN(), 0}, {1, 1}};
    for (auto [set, expected] : cases) {
        image->SetFillAmount(set);
        EXPECT_EQ(image->fillAmount(), expected) << "set " << set;
    }
}

TEST_F(Controls, CanvasGroupAlphaMultipliesDownTheTree) {
    struct Case {
        const char* what;
        float outer, inner;
        bool innerIgnoresParents, outerEnabled;
        float drawAlpha;  // of an image whose own colour has alpha 0.8
    };
    // The image's 0.8 is multiplied by each group that counts: 0.8 * 0.5 * 0.5 = 0.2, or 0.8 * 0.5
    // = 0.4 when the outer group is cut off or disabled. An alpha of 1.5 counts as 1, which leaves
    // 0.8 and not 1.2.
    const Case cases[] = {
        {"both groups multiply", 0.5f, 0.5f, false, true, 0.2f},
        {"a group ignoring its parents stops the product", 0.5f, 0.5f, true, true, 0.4f},
        {"a disabled group counts for nothing", 0.5f, 0.5f, false, false, 0.4f},
        {"alpha is clamped to 1", 1.5f, 1, false, true, 0.8f},
        {"and to 0", -1, 1, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto outer = MakeRect(canvas, "Outer", {0, 0, 720, 1280});
        auto og = outer->AddComponent<CanvasGroup>();
        og->SetAlpha(c.outer);
        og->SetEnabled(c.outerEnabled);
        auto inner = MakeRect(outer, "Inner", {0, 0, 720, 1280});
        auto ig = inner->AddComponent<CanvasGroup>();
        ig->SetAlpha(c.inner);
        ig->SetIgnoreParentGroups(c.innerIgnoresParents);
        auto image = MakeImage(inner, "Image", {0, 0, 10, 10})->GetComponent<Image>();
        image->SetColor({1, 1, 1, 0.8f});
        // The draw colour is read right after the setters with no frame in between, so it must
        // already reflect both groups.
        EXPECT_NEAR(image->GetDrawColor().a, c.drawAlpha, 1e-6f);
        Object::DestroyImmediate(outer.Shared());
    }
}

// Clones a bar whose components refer to each other and checks that each reference in the copy
// leads to the copy's own object. A reference copied as it stands would still lead into the
// original.
TEST_F(Controls, ClonedControlsPointIntoTheirClone) {
    // A tab bar template: a group and two toggles with checkmarks, and a slider with its fill.
    auto bar = MakeRect(canvas, "Tabs", {0, 0, 400, 100});
    auto group = bar->AddComponent<ToggleGroup>();
    for (const char* name : {"One", "Two"}) {
        auto go = MakeImage(bar, name, {std::string(name) == "One" ? 0.0f : 200.0f, 0, 100, 100});
        auto toggle = go->AddComponent<Toggle>();
        toggle->SetGraphic(MakeImage(go, "Check", {0, 0, 10, 10})->GetComponent<Image>());
        toggle->SetIsOnWithoutNotify(std::string(name) == "One");
        toggle->SetGroup(group);
    }
    auto sliderGo = MakeImage(bar, "Slider", {0, 0, 400, 10});
    auto fill = MakeRect(Stretched(sliderGo, "Fill Area"), "Fill", {0, 0, 0, 0});
    sliderGo->AddComponent<Slider>()->SetFillRect(fill->transform().As<RectTransform>());
    rt.Tick();

    auto copy = GameObject::Instantiate(bar, canvas->transform());
    auto one = copy->transform()->Find("One")->gameObject()->GetComponent<Toggle>();
    auto two = copy->transform()->Find("Two")->gameObject()->GetComponent<Toggle>();
    EXPECT_TRUE(one->group() == copy->GetComponent<ToggleGroup>())
        << "the clone's toggles use the clone's group";
    EXPECT_TRUE(one->graphic()->gameObject()->transform()->IsChildOf(copy->transform()));
    auto copiedSlider = copy->transform()->Find("Slider")->gameObject()->GetComponent<Slider>();
    EXPECT_TRUE(copiedSlider->fillRect()->IsChildOf(copy->transform()));

    // The groups are independent: switching the clone leaves the original alone.
    two->SetIsOn(true);
    EXPECT_FALSE(one->isOn());
    EXPECT_TRUE(bar->transform()->Find("One")->gameObject()->GetComponent<Toggle>()->isOn());
    copiedSlider->SetValue(0.25f);
    // The copied slider moves its own fill to 0.25, while the original's fill stays at (0, 1), the
    // anchors for its untouched value 0.
    EXPECT_EQ(copiedSlider->fillRect()->anchorMax(), Vector2(0.25f, 1));
    EXPECT_EQ(fill->transform().As<RectTransform>()->anchorMax(), Vector2(0, 1));
}

}  // namespace
}  // namespace Engine::UI::Testing
