// The engine types game scripts build screens with, each used from a script, and the binder's promises
// on them: events keep their listeners apart, destroyed controls and host failures become script errors,
// tween and event objects are collected once dropped.
#include "engine/core/GameObject.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/mvc/Facade.h"
#include "engine/ui/Button.h"
#include "engine/ui/Input.h"
#include "engine/ui/Slider.h"
#include "tests/scripting/surface/SurfaceFixture.h"

namespace SurfaceTest {
namespace {

using Engine::Value;

TEST_F(Surface, EngineTypesAreUsableFromScripts) {
    Engine::PlayerPrefs::DeleteKey("surface.key");
    // Each row: a chunk that answers what it found, and that answer.
    const struct {
        const char* code;
        const char* expected;
    } rows[] = {
        {"local go = Engine.GameObject.New('a') go:SetActive(false) return tostring(go.activeSelf)", "false"},
        {"local t = Engine.GameObject.New('p').transform local c = Engine.GameObject.New('c').transform "
         "c:SetParent(t) return t:Find('c').gameObject.name .. t.childCount",
         "c1"},
        {"local go = Engine.GameObject.New('r') local rt = go:AddComponent('RectTransform') "
         "rt.sizeDelta = Vector2.New(40, 20) return tostring(go.transform.sizeDelta)",
         "(40.0, 20.0)"},
        {"local go = Engine.GameObject.New('b') local c = go:AddComponent('CanvasGroup') c.enabled = false "
         "return tostring(c.enabled) .. c.gameObject.name",
         "falseb"},
        {"return type(Engine.Time.deltaTime) .. type(Engine.Time.frameCount)", "numbernumber"},
        {"return type(Engine.Screen.width) .. type(Engine.Application.platform)", "numbernumber"},
        {"Engine.PlayerPrefs.SetString('surface.key', 'v') return "
         "Engine.PlayerPrefs.GetString('surface.key')",
         "v"},
        {"return tostring(Engine.Input.GetKey(Engine.KeyCode.Escape)) .. Engine.KeyCode.Escape .. "
         "Engine.KeyCode.A .. Engine.KeyCode.Alpha1",
         "false279749"},
        {"return tostring(Engine.Resources.Load('NoSuchResource'))", "nil"},
        {"return type(Engine.AssetBundle.LoadFromFile) .. type(Engine.TextAsset.New().text)",
         "functionstring"},
        {"local m = Engine.Material.New() m.color = Color.New(1, 0, 0, 1) return tostring(m.color.r)", "1"},
        {"local tex = Engine.Texture2D.New(4, 2) tex:SetPixel(1, 1, Color.New(0, 1, 0, 1)) tex:Apply() "
         "local s = Engine.Sprite.Create(tex, Rect.New(0, 0, 4, 2), Vector2.New(0.5, 0.5)) "
         "return tex:GetPixel(1, 1).g .. s.texture.width .. s.rect.height",
         "142"},
        {"local go = Engine.GameObject.CreateUI('ui') local names = {} for _, n in ipairs({'Canvas', "
         "'CanvasGroup',"
         " 'Image', 'RawImage', 'Text', 'Button', 'Slider', 'Toggle', 'InputField', 'ScrollRect', "
         "'Scrollbar'})"
         " do local c = Engine.GameObject.CreateUI(n):AddComponent(n) names[#names + 1] = tostring(c ~= nil) "
         "end"
         " return table.concat(names, ',')",
         "true,true,true,true,true,true,true,true,true,true,true"},
        {"local g = Engine.GameObject.CreateUI('g'):AddComponent('CanvasGroup') g.alpha = 0.25 "
         "return tostring(g.alpha)",
         "0.25"},
        {"return type(Engine.Tweening.DOTween.To) .. Engine.Tweening.Ease.OutBack .. "
         "Engine.Tweening.LoopType.Yoyo",
         "function271"},
        {"return tostring(Engine.Mvc.Facade.Instance ~= nil)", "true"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        auto results = Run(row.code);
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.front().ToString(), std::string("\"") + row.expected + "\"");
    }
    Engine::PlayerPrefs::DeleteKey("surface.key");
    EXPECT_NE(ErrorOf("Engine.Texture2D.New(0, 5)").find("Texture2D: a size of 0x5"), std::string::npos);
    EXPECT_NE(ErrorOf("Engine.Texture2D.New(1)").find("invalid arguments to ctor method: Texture2D.New"),
              std::string::npos);
}

TEST_F(Surface, ControlEventsTakeScriptFunctionsAndGiveThemBack) {
    auto button = Engine::GameObject::CreateUI("button")->AddComponent<Engine::UI::Button>();
    auto slider = Engine::GameObject::CreateUI("slider")->AddComponent<Engine::UI::Slider>();
    SetGlobal("button", Value(button));
    SetGlobal("slider", Value(slider));
    int hostClicks = 0;
    button->onClick.AddListener([&] { ++hostClicks; });
    Run(R"(
        clicks, values = 0, {}
        function count() clicks = clicks + 1 end
        button.onClick:AddListener(count)
        button.onClick:AddListener(function() clicks = clicks + 10 end)
        slider.onValueChanged:AddListener(function(v) values[#values + 1] = v end)
        same = rawequal(button.onClick, button.onClick)
    )");
    EXPECT_TRUE(True("same"));
    button->Press();
    slider->SetValue(0.5f);
    EXPECT_EQ(Eval("clicks").ToInteger(), 11);
    EXPECT_EQ(hostClicks, 1);
    EXPECT_DOUBLE_EQ(Eval("values[1]").ToNumber(), 0.5);
    // Removing takes out what the script added with that function, never the host's listener.
    EXPECT_TRUE(True("button.onClick:RemoveListener(count)"));
    EXPECT_FALSE(True("button.onClick:RemoveListener(count)"));
    button->Press();
    EXPECT_EQ(Eval("clicks").ToInteger(), 21);
    Run("button.onClick:RemoveAllListeners() button.onClick:Invoke()");
    EXPECT_EQ(Eval("clicks").ToInteger(), 21);
    EXPECT_EQ(hostClicks, 3);
    // Invoke takes the event's own arguments; anything else is refused before the listeners run.
    EXPECT_NE(ErrorOf("slider.onValueChanged:Invoke()").find("this event takes (number), not ()"),
              std::string::npos);
    EXPECT_NE(
        ErrorOf("button.onClick:AddListener(3)")
            .find("bad argument #2 to 'Engine.UI.ControlEvent:AddListener' (function expected, got number)"),
        std::string::npos);
    // A handler's error, reached through a script's Invoke, is logged with its traceback like a click's;
    // the script that invoked goes on, and so do the other listeners.
    Run(R"(
        after = false
        button.onClick:AddListener(function() error("handler broke") end)
        button.onClick:AddListener(function() clicks = clicks + 100 end)
        button.onClick:Invoke()
        after = true
    )");
    EXPECT_TRUE(True("after"));
    EXPECT_EQ(Eval("clicks").ToInteger(), 121);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "handler broke")) << "the error was swallowed";
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "stack traceback"));
    // A destroyed control: its event refuses to be used, naming the control.
    Run("kept = button.onClick");
    Engine::Object::DestroyImmediate(button.Shared());
    EXPECT_EQ(ErrorOf("kept:AddListener(count)"), "chunk:1: the Button has been destroyed");
    EXPECT_EQ(ErrorOf("local e = button.onClick"), "chunk:1: the Button has been destroyed");
}

TEST_F(Surface, TweensRunFromScriptsAndReportTheirEnd) {
    auto go = Engine::GameObject::CreateUI("mover");
    SetGlobal("t", Value(go->transform()));
    Run(R"(
        done, steps, seen = false, 0, 0
        tween = t:DOLocalMove(Vector3.New(100, 0, 0), 0.5):SetEase(Engine.Tweening.Ease.Linear)
            :OnUpdate(function() steps = steps + 1 end):OnComplete(function() done = true end)
        kind = tostring(getmetatable(tween) == Engine.Tweening.Tweener)
        Engine.Tweening.DOTween.To(function() return seen end, function(v) seen = v end, 8, 0.25)
        seq = Engine.Tweening.DOTween.Sequence():AppendInterval(0.1)
            :AppendCallback(function() called = true end)
    )");
    EXPECT_EQ(Str("kind"), "true");
    runtime->RunFrames(10);
    EXPECT_FALSE(True("done"));
    EXPECT_GT(go->transform()->localPosition().x, 0.f);
    runtime->RunFrames(40);
    EXPECT_TRUE(True("done and called and seen == 8"));
    EXPECT_FLOAT_EQ(go->transform()->localPosition().x, 100.f);
    EXPECT_GT(Eval("steps").ToInteger(), 10);
    // The library's own refusals reach the script as errors.
    EXPECT_NE(ErrorOf("tween:SetDelay(1)").find("started"), std::string::npos)
        << ErrorOf("tween:SetDelay(1)");
    EXPECT_NE(ErrorOf("Engine.Tweening.DOTween.To(nil, nil, 1, 1)").find("the getter and the setter"),
              std::string::npos);
}

TEST_F(Surface, ScriptObjectsAreCollectedOnceDropped) {
    auto button = Engine::GameObject::CreateUI("b")->AddComponent<Engine::UI::Button>();
    SetGlobal("button", Value(button));
    state->Collect();
    const long before = state->LiveObjectCount();
    Run("for i = 1, 100 do local e = button.onClick local n = Engine.Mvc.Notification.New('n' .. i, {i}) "
        "local tw = button.transform:DOScale(2, 1) tw:Kill() end");
    state->Collect();
    // The event object is cached while its control lives, so at most one more box stays.
    EXPECT_LE(state->LiveObjectCount(), before + 1);
}

TEST_F(Surface, ADestroyedControlIsFreedThoughItsListenerHoldsIt) {
    std::weak_ptr<Engine::Object> freed;
    {
        auto button = Engine::GameObject::CreateUI("self")->AddComponent<Engine::UI::Button>();
        freed = button.Shared();
        SetGlobal("button", Value(button));
        // The listener's closure holds the button's userdata, which holds the button.
        Run("local b = button "
            "button.onClick:AddListener(function() b.interactable = false end) "
            "button = nil");
        Engine::Object::DestroyImmediate(button->gameObject().Shared());
    }
    // Later screens make more event objects; the sweep lets go of the destroyed one's listeners.
    Run("for i = 1, 200 do local e = Engine.GameObject.CreateUI('x'):AddComponent('Button').onClick end");
    runtime->RunFrames(1);  // the scene lets go of destroyed objects at the end of the frame
    state->Collect();
    EXPECT_TRUE(freed.expired());
}

TEST_F(Surface, ScriptsDriveTheMvcFacade) {
    Run(R"(
        local f = Engine.Mvc.Facade.Instance
        got = {}
        f:RegisterCommand('Open', function(n)
            got[#got + 1] = n.Name .. ':' .. tostring(n.Body.id) .. ':' .. n.Type
        end)
        f:RegisterMediator('Hud', {'Open', 'Close'}, function(n) got[#got + 1] = 'hud ' .. n.Name end)
        f:RegisterProxy('Player', {level = 3})
        f:SendNotification('Open', {id = 7}, 'big')
        f:SendNotification('Close')
        f:NotifyObservers(Engine.Mvc.Notification.New('Close', nil, 't'))
        level = f:RetrieveProxy('Player').level
        has = tostring(f:HasCommand('Open')) .. tostring(f:HasMediator('Hud'))
            .. tostring(f:HasProxy('Player'))
        f:RemoveMediator('Hud')
        f:SendNotification('Close')
    )");
    EXPECT_EQ(Str("table.concat(got, '|')"), "Open:7:big|hud Open|hud Close|hud Close");
    EXPECT_EQ(Eval("level").ToInteger(), 3);
    EXPECT_EQ(Str("has"), "truetruetrue");
    // The host sees what scripts registered.
    EXPECT_TRUE(Engine::Mvc::Facade::Instance().HasCommand("Open"));
    EXPECT_FALSE(Engine::Mvc::Facade::Instance().HasMediator("Hud"));
    // A host notification's text body reaches the script command as text.
    Engine::Mvc::Facade::Instance().SendNotification("Open", std::string("x"));
    EXPECT_EQ(Str("got[#got]"), "Open:nil:");
}

}  // namespace
}  // namespace SurfaceTest
