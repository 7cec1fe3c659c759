// Object userdata and memory: the collector releases what scripts dropped, closing releases the rest, and
// hot calls allocate nothing on the host's heap (counted by replacing the global operator new).
#include <cstdlib>
#include <new>

#include "engine/lua/LuaLooper.h"
#include "tests/engine/lua/LuaFixture.h"

namespace {
thread_local bool gCounting = false;
thread_local long gAllocations = 0;
}  // namespace

// Every form is replaced, so each allocation meets its own kind of release.
void* operator new(std::size_t size) {
    if (gCounting) ++gAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (gCounting) ++gAllocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace Engine::LuaTests {
namespace {

using Lifetime = LuaTest;

TEST_F(Lifetime, TheCollectorReleasesDroppedUserdata) {
    const int before = Gadget::Live();
    const long boxes = state->LiveObjectCount();
    Run("kept = Tests.Gadget.New() for i = 1, 200 do local g = Tests.Gadget.New() g.size = i end");
    state->Collect();
    EXPECT_EQ(Gadget::Live(), before + 1);
    EXPECT_EQ(state->LiveObjectCount(), boxes + 1);
    // A dropped object pushed again gets a fresh userdata; the kept one is still the same value.
    auto kept = Eval("kept").ToObject();
    SetGlobal("again", Value(kept));
    EXPECT_TRUE(Eval("rawequal(kept, again)").Get<bool>());
    Run("kept, again = nil, nil");
    kept.Reset();
    state->Collect();
    EXPECT_EQ(Gadget::Live(), before);
    EXPECT_EQ(state->LiveObjectCount(), boxes);
}

TEST_F(Lifetime, ClosingReleasesEveryHandle) {
    const int before = Gadget::Live();
    Run("list = {} for i = 1, 50 do list[i] = Tests.Gadget.New() end");
    EXPECT_EQ(Gadget::Live(), before + 50);
    state->Close();
    EXPECT_EQ(Gadget::Live(), before);
    EXPECT_EQ(state->LiveObjectCount(), 0);
}

TEST_F(Lifetime, HotCallsDoNotAllocate) {
    auto go = GameObject::Create("hot");
    auto c = go->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    SetGlobal("t", Value(go->transform()));
    Run(R"(
        function hot(n)
            local s = 0
            for i = 1, n do
                c:AddFast(1)
                c.scaleFast = i
                s = s + c.scaleFast
                local p = t.position
                t.position = p
                c:Describe(i)
            end
            return s
        end
        function step(a, b) total = (total or 0) + a + b end
    )");
    auto hot = state->GetFunction("hot");
    LuaCallback<void(float, float)> step(state->GetFunction("step"));
    // Warm-up: strings interned, tables sized, the call-frame stack grown once.
    hot->BeginPCall();
    hot->Push(10);
    hot->PCall();
    hot->EndPCall();
    step(1, 2);
    gCounting = true;
    gAllocations = 0;
    hot->BeginPCall();
    hot->Push(1000);
    const bool ok = hot->PCall();
    hot->EndPCall();
    for (int i = 0; i < 1000; ++i) step(0.5f, 0.25f);
    gCounting = false;
    EXPECT_TRUE(ok);
    EXPECT_EQ(gAllocations, 0);
    EXPECT_EQ(c->count, 1010);
}

}  // namespace
}  // namespace Engine::LuaTests
