// A small menu screen built by a script through the bound surface, checked object by object afterwards:
// scene objects and rect transforms, image, text, a button's click, a slider's value, a scroll view with
// its content, and a tween that brings the panel in.
#include <functional>

#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "tests/scripting/surface/SurfaceFixture.h"

namespace SurfaceTest {
namespace {

using namespace Engine;
using namespace Engine::UI;

// Running this text builds nothing: it defines the global menu, and menu.build creates the objects
// when called. The layout is a local of the chunk that build keeps as an upvalue, so a later chunk
// can still use it. Its rows must stay parent first, because each row looks its parent up in
// menu.objects, and a missing one would index nil. A row with text needs 'Text' in its add list
// and one with color needs 'Image'. Start values for alpha and position are set before the tweens
// that move away from them.
constexpr const char* kMenuScript = R"(
    -- What the screen holds, parent first; the builder below knows nothing of a menu.
    local layout = {
        {name = 'Panel', parent = 'Menu', add = {'CanvasGroup', 'Image'}, size = {400, 600},
         color = Color.New(0.2, 0.3, 0.4, 1)},
        {name = 'Title', parent = 'Panel', add = {'Text'}, text = 'Main menu', size = {300, 60}},
        {name = 'Play', parent = 'Panel', add = {'Image', 'Button'}, size = {200, 80}, pos = {0, 100}},
        {name = 'Label', parent = 'Play', add = {'Text'}, text = 'Clicks 0'},
        {name = 'Volume', parent = 'Panel', add = {'Slider'}, size = {300, 30}, pos = {0, -50}},
        {name = 'List', parent = 'Panel', add = {'Image', 'ScrollRect'}, size = {300, 200}, pos = {0, -200}},
        {name = 'Content', parent = 'List', add = {}, size = {300, 0}},
    }

    menu = {objects = {}, clicks = 0, volume = 0, shown = false}

    function menu.build(parentTransform)
        local root = Engine.GameObject.CreateUI('Menu')
        root.transform:SetParent(parentTransform, false)
        root:AddComponent('Canvas')
        menu.objects.Menu = root
        for _, item in ipairs(layout) do
            local go = Engine.GameObject.CreateUI(item.name)
            go.transform:SetParent(menu.objects[item.parent].transform, false)
            for _, kind in ipairs(item.add) do go:AddComponent(kind) end
            local rt = go:GetComponent('RectTransform')
            if item.size then rt.sizeDelta = Vector2.New(item.size[1], item.size[2]) end
            if item.pos then rt.anchoredPosition = Vector2.New(item.pos[1], item.pos[2]) end
            if item.text then go:GetComponent('Text').text = item.text end
            if item.color then go:GetComponent('Image').color = item.color end
            menu.objects[item.name] = go
        end

        local o = menu.objects
        o.Play:GetComponent('Button').onClick:AddListener(function()
            menu.clicks = menu.clicks + 1
            o.Label:GetComponent('Text').text = 'Clicks ' .. menu.clicks
        end)
        local slider = o.Volume:GetComponent('Slider')
        slider.minValue, slider.maxValue = 0, 10
        slider.onValueChanged:AddListener(function(v) menu.volume = v end)

        local scroll = o.List:GetComponent('ScrollRect')
        scroll.content = o.Content:GetComponent('RectTransform')
        scroll.horizontal = false
        for i = 1, 5 do
            local row = Engine.GameObject.CreateUI('Row' .. i)
            row.transform:SetParent(o.Content.transform, false)
            row:AddComponent('Text').text = 'Item ' .. i
        end

        -- The panel fades in while it slides up from below.
        local group = o.Panel:GetComponent('CanvasGroup')
        group.alpha = 0
        group:DOFade(1, 0.25)
        local rt = o.Panel:GetComponent('RectTransform')
        rt.anchoredPosition = Vector2.New(0, -300)
        rt:DOAnchorPos(Vector2.New(0, 0), 0.25):OnComplete(function() menu.shown = true end)
        return root
    end
)";

// Looks an object up by its path and gives its component, or an empty Ref when no object has that
// path. Callers below dereference the result at once, so the path has to be known to exist first.
template <class T>
Ref<T> On(const char* path) {
    auto go = GameObject::Find(path);
    return go ? go->GetComponent<T>() : Ref<T>();
}

TEST_F(Surface, AScriptBuildsAMenuScreen) {
    auto layer = GameObject::CreateUI("UIRoot");
    // The transform is handed over, not the object, since menu.build passes its argument straight
    // to SetParent.
    SetGlobal("layer", Value(layer->transform()));
    Run(kMenuScript);
    // A second chunk, which reaches build through the global menu that the first one left behind.
    Run("menu.build(layer)");

    // What the script built, object by object.
    const struct {
        // One path may stand in several rows, each with a claim of its own, as the panel does for
        // its colour and its size.
        const char* path;
        // A function and not a ready value, so that the dereferences in it wait until the loop has
        // found the object.
        std::function<bool()> holds;
        const char* what;
    } expected[] = {
        {"UIRoot/Menu", [] { return On<Canvas>("UIRoot/Menu") != nullptr; }, "a canvas"},
        {"UIRoot/Menu/Panel",
         [] { return On<Image>("UIRoot/Menu/Panel")->color() == Color(0.2f, 0.3f, 0.4f, 1); }, "the colour"},
        {"UIRoot/Menu/Panel",
         [] { return On<RectTransform>("UIRoot/Menu/Panel")->sizeDelta() == Vector2(400, 600); }, "the size"},
        {"UIRoot/Menu/Panel/Title", [] { return On<Text>("UIRoot/Menu/Panel/Title")->text() == "Main menu"; },
         "the title"},
        {"UIRoot/Menu/Panel/Play",
         [] { return On<RectTransform>("UIRoot/Menu/Panel/Play")->anchoredPosition() == Vector2(0, 100); },
         "the position"},
        {"UIRoot/Menu/Panel/Play/Label",
         [] { return On<Text>("UIRoot/Menu/Panel/Play/Label")->text() == "Clicks 0"; }, "the label"},
        {"UIRoot/Menu/Panel/Volume", [] { return On<Slider>("UIRoot/Menu/Panel/Volume")->maxValue() == 10; },
         "the slider's range"},
        {"UIRoot/Menu/Panel/List",
         [] {
             // The script assigned content by reference, so it must equal the rect transform found
             // by path. Its five children are the rows of the script's loop from 1 to 5.
             auto scroll = On<ScrollRect>("UIRoot/Menu/Panel/List");
             auto content = On<RectTransform>("UIRoot/Menu/Panel/List/Content");
             return scroll->content() == content && !scroll->horizontal() && content->childCount() == 5;
         },
         "the scroll view's content and rows"},
        {"UIRoot/Menu/Panel/List/Content/Row3",
         [] { return On<Text>("UIRoot/Menu/Panel/List/Content/Row3")->text() == "Item 3"; }, "a row"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.path);
        // Stops the test before holds() would dereference an empty Ref. The trace names the path.
        ASSERT_TRUE(GameObject::Find(e.path)) << "missing";
        EXPECT_TRUE(e.holds()) << e.what;
    }
    // The same objects are the script's values.
    SetGlobal("panel", Value(GameObject::Find("UIRoot/Menu/Panel")));
    // rawequal bypasses any __eq metamethod, so the value pushed from here has to be the very one
    // the script stored, not one that merely compares equal.
    EXPECT_TRUE(True("rawequal(panel, menu.objects.Panel)"));

    // Reacting: a click changes the label, the slider reports its value.
    On<Button>("UIRoot/Menu/Panel/Play")->Press();
    // Two presses take the label from "Clicks 0" to "Clicks 2". A listener that was connected
    // twice would show 4.
    On<Button>("UIRoot/Menu/Panel/Play")->Press();
    EXPECT_EQ(On<Text>("UIRoot/Menu/Panel/Play/Label")->text(), "Clicks 2");
    // 7 lies inside the range of 0 to 10 that the script set, so the listener is expected to
    // receive it unchanged.
    On<Slider>("UIRoot/Menu/Panel/Volume")->SetValue(7);
    EXPECT_DOUBLE_EQ(Eval("menu.volume").ToNumber(), 7);

    // The panel comes in over a quarter of a second.
    EXPECT_FLOAT_EQ(On<CanvasGroup>("UIRoot/Menu/Panel")->alpha(), 0);
    // Five steps of 1/60 s are about 0.083 s, a third of the 0.25 s tween, so alpha must have left
    // 0 without having reached 1.
    runtime->RunFrames(5);
    const float midway = On<CanvasGroup>("UIRoot/Menu/Panel")->alpha();
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 1);
    // The OnComplete callback sets this flag, so it must stay false while the tween is still on
    // its way.
    EXPECT_FALSE(True("menu.shown"));
    // 25 frames in all, about 0.42 s, where 15 would fill the tween's 0.25 s. The end values must
    // be reached exactly and then hold.
    runtime->RunFrames(20);
    EXPECT_TRUE(True("menu.shown"));
    EXPECT_FLOAT_EQ(On<CanvasGroup>("UIRoot/Menu/Panel")->alpha(), 1);
    // The slide began at (0, -300). It ends at the tween's target and not at a position from the
    // layout, which gives the panel none.
    EXPECT_EQ(On<RectTransform>("UIRoot/Menu/Panel")->anchoredPosition(), Vector2(0, 0));
    EXPECT_FALSE(log.Contains(LogLevel::Error, "")) << "the build logged an error";
}

}  // namespace
}  // namespace SurfaceTest
