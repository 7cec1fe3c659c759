// The event bridges: listeners driven by the real event system, with their script functions; EventLib.
#include <gtest/gtest.h>

#include <thread>

#include "engine/core/Transform.h"
#include "engine/ui/Image.h"
#include "scripting/DragListener.h"
#include "scripting/EventLib.h"
#include "scripting/LuaListener.h"
#include "tests/scripting/ScriptingKit.h"

namespace ScriptingTest {
namespace {

using Engine::LogLevel;
using Engine::Vector2;
using Quarzel::DragListener;
using Quarzel::EventLib;
using Quarzel::LuaListener;

// Shared helpers for the listener tests. Scripts append to a global table named calls, and the C++
// side reads it back as one string, so both what was called and in which order can be compared at
// once.
class Listeners : public BareState {
protected:
    // A 200 x 200 image in the middle of the screen (canvas units are pixels): centre (360, 640).
    Ref<Engine::GameObject> Target(const std::string& name) {
        auto go = Engine::GameObject::CreateUI(name);
        go->transform()->SetParent(canvas->transform(), false);
        // With the centre at (360, 640), the image covers x 260 to 460 and y 540 to 740. That is
        // why (20, 20) misses it, and why the drag positions used below stay within its bounds.
        go->transform().As<Engine::RectTransform>()->SetSizeDelta({200, 200});
        go->AddComponent<Engine::UI::Image>();
        return go;
    }
    void Click(Vector2 p) {
        Down(p);
        Up(p);
    }
    // The script must have created calls first, since table.concat raises an error on nil.
    std::string Calls() { return Run("return table.concat(calls, ',')").Get<std::string>(); }
};

TEST_F(Listeners, GetGivesTheObjectsOneListenerFromAnyOfItsParts) {
    // rawequal skips any __eq metamethod, so it proves that the same script object comes back and
    // not merely an equal one. The data follows the latest Get that passes some: d1, then d2, and
    // GetGameObject leaves d2 in place. The final Get with 5 stands last in the return list, after
    // the comparison with d2.
    auto r = state->DoString(R"(
        local go = Engine.GameObject.CreateUI("Panel")
        local a = LuaListener.Get(go)
        local d1, d2 = { name = "one" }, {}  -- an empty table is a sequence: it must still arrive as itself
        local b = LuaListener.Get(go.transform, d1)
        local c = LuaListener.Get(go:AddComponent("Image"), d2)
        local d = LuaListener.GetGameObject(go)
        local drag = DragListener.Get(go.transform)
        return rawequal(a, b), rawequal(a, c), rawequal(a, d), rawequal(a.data, d2),
               #go:GetComponents("LuaListener"), rawequal(drag, DragListener.Get(go)),
               LuaListener.Get(go, 5).data
    )");
    EXPECT_EQ(r, (std::vector<Value>{Value(true), Value(true), Value(true), Value(true), Value(int64_t(1)),
                                     Value(true), Value(int64_t(5))}));

    // A null or destroyed object is a script error, not a listener on nothing.
    auto bad = state->DoString(R"(
        local go = Engine.GameObject.CreateUI("Gone")
        Engine.Object.DestroyImmediate(go)
        local ok1, e1 = pcall(LuaListener.Get, go)
        local ok2, e2 = pcall(DragListener.Get, nil)
        return ok1, ok2
    )");
    // Only the two pcall flags are compared, so the wording of the errors is free to change.
    EXPECT_EQ(bad, (std::vector<Value>{Value(false), Value(false)}));
}

TEST_F(Listeners, ClicksReachOnClickWithTheObjectAndDataUntilTheFunctionIsDisposed) {
    auto go = Target("Button");
    state->DoString(R"(
        calls = {}
        local l = LuaListener.Get(Engine.GameObject.Find("Canvas/Button"), { tag = "A" })
        l.onClick = function(go, data) calls[#calls + 1] = go.name .. ":" .. data.tag end
    )");
    Click({360, 640});
    Click({20, 20});  // off the button
    EXPECT_EQ(Calls(), "Button:A");

    auto listener = go->GetComponent<LuaListener>();
    ASSERT_TRUE(listener->onClick);
    // The field keeps its now disposed function. The next click must notice that and skip the call
    // without logging an error, rather than call through a dead reference.
    listener->onClick->Dispose();
    Click({360, 640});
    EXPECT_EQ(Calls(), "Button:A");
    EXPECT_FALSE(log.Contains(LogLevel::Error, ""));
}

TEST_F(Listeners, DestructionCallsOnDestroyOnceThenClearsEveryField) {
    auto go = Target("View");
    state->DoString(R"(
        calls = {}
        viewData = { name = "view" }
        local l = LuaListener.Get(Engine.GameObject.Find("Canvas/View"), viewData)
        l.onStart = function(d) calls[#calls + 1] = "start:" .. d.name end
        l.onClick = function() calls[#calls + 1] = "first click" end
    )");
    // Read through the raw pointer: the component tests destroyed afterwards, its memory stays.
    LuaListener* listener = go->GetComponent<LuaListener>().Raw();
    // A function the script replaces is the script's: destruction leaves it alone.
    const auto replaced = listener->onClick;
    // This Get passes no data, so viewData from the first one stays, and onDestroy can be checked
    // to receive that very table.
    state->DoString(R"(
        local l = LuaListener.Get(Engine.GameObject.Find("Canvas/View"))
        l.onClick = function() calls[#calls + 1] = "click" end
        l.onDestroy = function(d) calls[#calls + 1] = "destroy:" .. tostring(rawequal(d, viewData)) end
    )");
    // The object needs a frame before it is destroyed, or onStart would not have run and
    // "start:view" would be missing from the calls.
    rt.Tick();
    // These copies keep the function objects alive after the listener clears its fields, so their
    // references can still be read. They are taken after the script replaced onClick; the earlier
    // one is held separately in replaced.
    const auto held = std::vector{listener->onStart, listener->onDestroy, listener->onClick};
    Engine::Object::Destroy(go.Shared());
    rt.Tick();
    rt.Tick();
    EXPECT_EQ(Calls(), "start:view,destroy:true");
    EXPECT_FALSE(listener->onStart || listener->onDestroy || listener->onClick);
    EXPECT_TRUE(listener->data.IsNil());
    // A reference of 0 means the function was released. The replaced one keeps a positive
    // reference, because the listener disposes only what its fields hold at destruction.
    for (auto& fn : held) EXPECT_EQ(fn->GetReference(), 0);
    EXPECT_GT(replaced->GetReference(), 0);
}

// Only the handlers that are set are called; the rest of a drag goes by silently.
TEST_F(Listeners, DragsCallOnlyTheHandlersThatAreSet) {
    struct Case {
        const char* field;
        const char* expected;
    };
    // The local position is measured from the centre of the image: (400, 700) less (360, 640)
    // gives 40,60, and (460, 740) gives 100,100. Only onDrag receives it, so the other records
    // have no "local" part. The first move both begins the drag and counts as its first step,
    // hence two onDrag records for two moves.
    const Case cases[] = {
        {"onBeginDrag", "onBeginDrag:Drag@400,700"},
        {"onDrag", "onDrag:Drag@400,700 local 40,60;onDrag:Drag@460,740 local 100,100"},
        {"onPointerDown", "onPointerDown:Drag@360,640"},
        {"onEndDrag", "onEndDrag:Drag@460,740"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto go = Target("Drag");
        // The field name is spliced in twice, as the handler to assign and as the prefix of each
        // record, so a call to the wrong handler would show in the text.
        state->DoString(std::string(R"(
            calls = {}
            local l = DragListener.Get(Engine.GameObject.Find("Canvas/Drag"))
            l.)") + c.field +
                        R"( = function(go, e, pos)
                local s = ")" +
                        c.field + R"(:" .. go.name .. "@" .. e.position.x .. "," .. e.position.y
                if pos then s = s .. " local " .. pos.x .. "," .. pos.y end
                calls[#calls + 1] = s
            end
        )");
        Down({360, 640});
        Move({400, 700});
        Move({460, 740});
        Up({460, 740});
        // Records are joined with a semicolon because the positions inside them already contain
        // commas.
        EXPECT_EQ(Run("return table.concat(calls, ';')"), Value(c.expected));
        auto listener = go->GetComponent<DragListener>();
        if (std::string(c.field) == "onDrag") {
            // The last drag position and its local point remain readable after the drag has ended.
            EXPECT_EQ(listener->mouseDrag, Vector2(460, 740));
            EXPECT_EQ(listener->uguiPos, Vector2(100, 100));
            EXPECT_TRUE(listener->canvas == go->transform());
        }
        // Each case makes another object called "Drag", and the script finds it by path. The old
        // one has to be gone at once, or Find could return it instead.
        Engine::Object::DestroyImmediate(go.Shared());
        rt.Tick();
    }
    EXPECT_FALSE(log.Contains(LogLevel::Error, "DragListener"));
}

TEST_F(Listeners, DestroyingADragListenerDisposesItsFunctionsAndCallsNone) {
    auto go = Target("Drag");
    state->DoString(R"(
        calls = {}
        local l = DragListener.Get(Engine.GameObject.Find("Canvas/Drag"))
        local function note(name) return function() calls[#calls + 1] = name end end
        l.onBeginDrag, l.onDrag, l.onEndDrag = note("begin"), note("drag"), note("end")
        l.onPointerDown, l.onDrop = note("down"), note("drop")
    )");
    DragListener* l = go->GetComponent<DragListener>().Raw();
    // As with the other listener, copies are held so that the release can be seen after the fields
    // are emptied. Here the call list must stay empty, since this listener has no function to run
    // on destruction.
    const auto held = std::vector{l->onBeginDrag, l->onDrag, l->onEndDrag, l->onPointerDown, l->onDrop};
    Engine::Object::Destroy(go.Shared());
    rt.Tick();
    rt.Tick();
    EXPECT_EQ(Calls(), "");
    for (auto& fn : held) EXPECT_EQ(fn->GetReference(), 0);
    EXPECT_FALSE(l->onBeginDrag || l->onDrag || l->onEndDrag || l->onPointerDown || l->onDrop);
}

// Scripts may call the entry points themselves, with a pointer table of their own.
TEST_F(Listeners, ScriptsCanCallTheEntryPoints) {
    Target("Drag");
    // A plain table with just a position is enough for OnDrag. The point (380, 650) lies 20 and 10
    // from the centre, which gives the first two results. OnPointerClick accepts nil and still
    // calls onClick once.
    auto r = state->DoString(R"(
        local l = DragListener.Get(Engine.GameObject.Find("Canvas/Drag"))
        local got
        l.onDrag = function(go, e, pos) got = pos end
        l:OnDrag({ position = Vector2(380, 650) })
        local clicks = 0
        local c = LuaListener.Get(Engine.GameObject.Find("Canvas/Drag"))
        c.onClick = function() clicks = clicks + 1 end
        c:OnPointerClick(nil)
        return got.x, got.y, clicks
    )");
    EXPECT_EQ(r, (std::vector<Value>{Value(int64_t(20)), Value(int64_t(10)), Value(int64_t(1))}));
}

TEST(EventLibTest, FiresInConnectionOrderAndDisconnectsOneOccurrence) {
    EventLib event("score");
    std::string seen;
    // A handler is connected and disconnected as this handle, so the same handle may be connected
    // twice. The lambdas write to seen by reference, so it must outlive every Fire.
    auto a = EventLib::MakeHandler([&](const Value& v) { seen += "a" + std::to_string(v.ToInteger()); });
    auto b = EventLib::MakeHandler([&](const Value& v) { seen += "b" + std::to_string(v.ToInteger()); });
    event.Fire(Value(0));  // nothing connected: nothing happens
    event.Connect(a);
    event.Connect(b);
    event.Connect(a);
    event.Fire(Value(1));
    EXPECT_EQ(seen, "a1b1a1");
    // The list is a, b, a, and the last a is the one removed: what remains fires as "a2b2".
    // Removing the first would have given "b2a2".
    event.Disconnect(a);
    seen.clear();
    event.Fire(Value(2));
    EXPECT_EQ(seen, "a2b2");
    // A handler that was never connected is ignored, even though it looks like the others;
    // DisconnectAll then empties the list.
    event.Disconnect(EventLib::MakeHandler([](const Value&) {}));  // never connected
    event.DisconnectAll();
    seen.clear();
    event.Fire(Value(3));
    EXPECT_EQ(seen, "");
    EXPECT_EQ(event.name(), "score");
}

TEST(EventLibTest, ConcurrentConnectsAndDisconnectsAreNotLost) {
    EventLib event("load");
    constexpr int kThreads = 4, kEach = 500;
    // All handlers are made before any thread starts, and thread t touches only handlers[t]. The
    // event is thus the only object the threads change together.
    std::vector<std::vector<EventLib::Handler>> handlers(kThreads);
    for (auto& list : handlers)
        for (int i = 0; i < kEach; ++i) list.push_back(EventLib::MakeHandler([](const Value&) {}));
    auto run = [&](auto action) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (auto& h : handlers[t]) action(h);
            });
        // Joining here means the count is read while no thread runs, and that every connect is
        // finished before the first disconnect. With 4 threads of 500 handlers, a lost connect
        // would show as fewer than 2000, and a lost disconnect as more than 0.
        for (auto& th : threads) th.join();
    };
    run([&](const EventLib::Handler& h) { event.Connect(h); });
    EXPECT_EQ(event.HandlerCount(), size_t(kThreads * kEach));
    run([&](const EventLib::Handler& h) { event.Disconnect(h); });
    EXPECT_EQ(event.HandlerCount(), 0u);
}

}  // namespace
}  // namespace ScriptingTest
