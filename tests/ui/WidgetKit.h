#pragma once
// The setting of the widget tests: a fixed-step runtime with tweens, an overlay canvas of 720 x 1280
// (canvas units are screen pixels) with an event system, and a Lua state for the script side.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/HostTypes.h"
#include "engine/bundle/Sprite.h"
#include "engine/bundle/Texture2D.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/lua/LuaCallback.h"
#include "engine/lua/LuaFileUtils.h"
#include "engine/lua/LuaState.h"
#include "engine/tween/Shortcuts.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Input.h"

namespace WidgetTest {

using Engine::GameObject;
using Engine::Ref;
using Engine::RectTransform;
using Engine::Value;
using Engine::Vector2;
using Engine::Vector3;

class Widgets : public ::testing::Test {
protected:
    Widgets() {
        Engine::Screen::SetSize(720, 1280);
        Quarzel::RegisterHostTypes();
        Engine::LuaFileUtils::Instance().AddSearchPath(std::string(QZ_SOURCE_DIR) + "/engine/lua/lua");
        Engine::Tweening::TweenManager::Clear();
        rt.SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
        Engine::Tweening::AttachTo(rt);
        state = std::make_unique<Engine::LuaState>();
        state->Start();
        canvas = GameObject::CreateUI("Canvas");
        canvas->AddComponent<Engine::UI::Canvas>();
        canvas->AddComponent<Engine::UI::GraphicRaycaster>();
        GameObject::Create("EventSystem")->AddComponent<Engine::EventSystems::EventSystem>();
    }
    ~Widgets() override {
        Engine::Tweening::TweenManager::Clear();
        state.reset();
        Engine::Input::Reset();
    }

    // A UI object under parent (the canvas when null), centred, of the given size.
    Ref<GameObject> Rect(const std::string& name, Vector2 size, const Ref<GameObject>& parent = nullptr) {
        auto go = GameObject::CreateUI(name);
        go->transform()->SetParent((parent ? parent : canvas)->transform(), false);
        RectOf(go)->SetSizeDelta(size);
        return go;
    }
    static RectTransform* RectOf(const Ref<GameObject>& go) {
        return dynamic_cast<RectTransform*>(go->transform().Get());
    }

    // A texture of w x h whose every texel is colour.
    static std::shared_ptr<Engine::Texture2D> Solid(int w, int h, Engine::Color32 colour = {200, 40, 40, 255}) {
        auto t = std::make_shared<Engine::Texture2D>(w, h);
        t->SetPixels32(std::vector<Engine::Color32>(static_cast<size_t>(w) * h, colour));
        t->Apply();
        return t;
    }
    static std::shared_ptr<Engine::Sprite> SpriteOf(const std::shared_ptr<Engine::Texture2D>& t) {
        return Engine::Sprite::Create(t, Engine::Rect(0, 0, static_cast<float>(t->width()),
                                                      static_cast<float>(t->height())), {0.5f, 0.5f});
    }

    // A script function that appends its arguments (as text, joined by ":") to the global list `calls`.
    template <class Callback>
    Callback Recorder() {
        auto v = state->DoString(R"(
            calls = calls or {}
            return function(...)
                local parts = {}
                for i = 1, select("#", ...) do
                    local a = select(i, ...)
                    parts[#parts + 1] = type(a) == "userdata" and a.name or tostring(a)
                end
                calls[#calls + 1] = table.concat(parts, ":")
            end)");
        return Engine::ValueConvert<Callback>::From(v.front());
    }
    std::string Calls() { return Run("return table.concat(calls or {}, ',')").template Get<std::string>(); }

    Value Run(const std::string& code) {
        auto r = state->DoString(code);
        return r.empty() ? Value() : r.front();
    }

    void Frames(int n, double step) {
        rt.SetClock(Engine::ClockMode::FixedStep, step);
        rt.RunFrames(n);
    }

    Engine::LogCapture log;
    Engine::Runtime rt;
    std::unique_ptr<Engine::LuaState> state;
    Ref<GameObject> canvas;
};

}  // namespace WidgetTest
