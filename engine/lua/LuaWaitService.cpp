/*
 * Lets a script coroutine sleep until a number of frames, a time, the end of the frame or a
 * request has passed, by pairing it with an engine routine that resumes it. A wait function
 * anchors the coroutine in the registry, records it in mWaiting under a fresh serial, starts the
 * routine and then yields. When the routine's wait is over, the anchor removes that record and
 * resumes the coroutine, provided it is still suspended in a wait function. The serial tells a
 * current wait from a replaced one, so the record must exist before the routine starts.
 */
#include "engine/lua/LuaWaitService.h"

#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/LuaTrampoline.h"
#include "engine/lua/ScriptWebRequest.h"

namespace Engine {

using namespace LuaDetail;

namespace {

enum class WaitKind { Frames, Seconds, EndOfFrame, Request };

// The waiting coroutine, anchored in the registry for as long as the routine that will resume it exists.
struct Anchor {
    Anchor(std::shared_ptr<LuaStateToken> t, lua_State* c, int r, uint64_t s)
        : token(std::move(t)), co(c), ref(r), serial(s) {}
    Anchor(const Anchor&) = delete;
    Anchor& operator=(const Anchor&) = delete;

    // Shared, so the destructor can still ask whether the state is open after it has been closed.
    std::shared_ptr<LuaStateToken> token;
    lua_State* co;
    int ref;
    uint64_t serial;

    // Runs when the last holder, normally the routine's frame, is gone, including when the wait
    // never completed. With the state closed there is no registry to release from. Take matches
    // the serial, so a newer wait of the same coroutine keeps its record; co serves only as a key
    // there and is not dereferenced after the unref.
    ~Anchor() {
        if (!token->alive()) return;
        luaL_unref(token->L, LUA_REGISTRYINDEX, ref);
        token->owner->waits().Take(co, serial);
    }
    void Resume() const;
};

// A null or destroyed object counts as done, so its coroutine goes on. Objects other than
// ScriptWebRequest are asked through their reflected isDone member.
bool RequestDone(const std::shared_ptr<Object>& object) noexcept {
    try {
        if (!object || object->IsDestroyed()) return true;
        if (auto* r = dynamic_cast<ScriptWebRequest*>(object.get())) return r->isDone();
        const Value v = TypeRegistry::Global().GetMember(*object, "isDone");
        const bool* done = v.TryGet<bool>();
        return done && *done;
    } catch (const std::exception& e) {
        // A request that cannot say whether it is done would hold its coroutine for ever.
        Log::Error(std::string("coroutine.www: ") + e.what());
        return true;
    }
}

// What coroutine.www waits on, in the form the routines await (anything with isDone()).
struct RequestWait {
    std::shared_ptr<Object> object;
    bool isDone() const { return RequestDone(object); }
};

// The parameters are taken by value so that the routine's frame owns them: the anchor and the
// request must outlive the call that started the wait.
Routine Wait(std::shared_ptr<Anchor> anchor, WaitKind kind, double amount, std::shared_ptr<Object> request) {
    switch (kind) {
        case WaitKind::Frames:
            // The cast drops the fraction, so an amount of 2.9 waits two frames.
            for (int i = 0; i < static_cast<int>(amount); ++i) co_await NextFrame{};
            break;
        case WaitKind::Seconds:
            co_await WaitForSeconds{static_cast<float>(amount)};
            break;
        case WaitKind::EndOfFrame:
            co_await WaitForEndOfFrame{};
            break;
        case WaitKind::Request: {
            // A named awaitable: g++ 12 mishandles temporaries with destructors inside a co_await.
            auto waiting = std::make_shared<const RequestWait>(RequestWait{std::move(request)});
            co_await waiting;
            break;
        }
    }
    anchor->Resume();
}

const char* WaitName(WaitKind kind) {
    switch (kind) {
        case WaitKind::Frames:
            return "coroutine.step";
        case WaitKind::Seconds:
            return "coroutine.wait";
        case WaitKind::EndOfFrame:
            return "coroutine.waitforendofframe";
        case WaitKind::Request:
            return "coroutine.www";
    }
    return "coroutine wait";
}

// Checks the arguments, then starts the wait; the yield is left to WaitOuter. Kept out of line so
// that its shared pointers are destroyed before the outer function raises or yields.
template <WaitKind K>
[[gnu::noinline]] int WaitInner(lua_State* L, CallError& err) noexcept {
    const char* what = WaitName(K);
    // lua_pushthread returns 1 on the main thread, which cannot yield. It pushes in either case,
    // so both paths pop.
    if (lua_pushthread(L)) {
        lua_pop(L, 1);
        err.Format("%s must be called inside a coroutine", what);
        return 0;
    }
    lua_pop(L, 1);
    double amount = 0;
    std::shared_ptr<Object> request;
    if constexpr (K == WaitKind::Frames) {
        // No argument means one frame. The conversion may run on a wrong type, but the check below
        // then discards its result.
        amount = lua_isnoneornil(L, 1) ? 1 : lua_tonumber(L, 1);
        if (!lua_isnoneornil(L, 1) && lua_type(L, 1) != LUA_TNUMBER) {
            err.Format("bad argument #1 to '%s' (number expected, got %s)", what, TypeNameAt(L, 1));
            return 0;
        }
        if (amount < 1) amount = 1;  // a wait always lasts at least one frame
    } else if constexpr (K == WaitKind::Seconds) {
        if (lua_type(L, 1) != LUA_TNUMBER) {
            err.Format("bad argument #1 to '%s' (number expected, got %s)", what, TypeNameAt(L, 1));
            return 0;
        }
        amount = lua_tonumber(L, 1);
    } else if constexpr (K == WaitKind::Request) {
        ObjectBox* box = ToBox(L, 1);
        if (!box) {
            err.Format("bad argument #1 to '%s' (web request expected, got %s)", what, TypeNameAt(L, 1));
            return 0;
        }
        // Shares ownership, so the request lives on even if the script drops its last reference
        // while waiting.
        request = box->object;
    }
    return Guarded(err, [&] {
        LuaContext& ctx = Ctx(L);
        LuaWaitService& service = *ctx.waits;
        // Once it has yielded, a coroutine may be referenced by nothing in the script, and the
        // collector would free it. The registry entry prevents that until the anchor releases it.
        lua_pushthread(L);
        const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        // The order matters: Begin ends any earlier wait and makes the record, and Started adds
        // the routine's handle afterwards. If the record has gone by then, Started drops the
        // handle.
        const uint64_t serial = service.Begin(L);
        auto anchor = std::make_shared<Anchor>(ctx.token, L, ref, serial);
        Coroutine routine = service.StartRoutine(Wait(anchor, K, amount, std::move(request)));
        service.Started(L, serial, routine);
        return 0;
    });
}

// Written by hand because Trampoline returns results, while Lua 5.1 requires lua_yield to be the
// return expression. If the yield raises because a C call is in the way, the routine is already
// running; SuspendedInWait covers that case when it finishes.
template <WaitKind K>
int WaitOuter(lua_State* L) {
    CallError err;
    err.failed = false;
    RunInner(L, &WaitInner<K>, err);
    if (err.failed) RaiseCallError(L, err);
    return lua_yield(L, 0);
}

// Install picks these by position, so the order must match the names there.
const lua_CFunction kWaitFunctions[] = {&WaitOuter<WaitKind::Frames>, &WaitOuter<WaitKind::Seconds>,
                                        &WaitOuter<WaitKind::EndOfFrame>, &WaitOuter<WaitKind::Request>};

// True when co is suspended inside one of the wait functions (not in a yield of its own, and not after a
// wait whose yield failed because a C call was in the way).
bool SuspendedInWait(lua_State* co) {
    if (lua_status(co) != LUA_YIELD) return false;
    lua_Debug ar;
    // A C function that yielded is still level 0 of its suspended coroutine. The "f" option pushes
    // it onto co's own stack, which must be popped again before co is resumed.
    if (!lua_getstack(co, 0, &ar) || !lua_getinfo(co, "f", &ar)) return false;
    const lua_CFunction f = lua_tocfunction(co, -1);
    lua_pop(co, 1);
    for (lua_CFunction w : kWaitFunctions)
        if (f == w) return true;
    return false;
}

void Anchor::Resume() const {
    if (!token->alive()) return;
    // The record goes before the script runs. The coroutine may wait again at once, and Begin
    // would otherwise find this wait and stop the routine that is executing now.
    if (!token->owner->waits().Take(co, serial)) return;
    if (!SuspendedInWait(co)) return;
    ResumeLogged(token->L, co, 0, "coroutine");
}

// Cancels the pending wait only: the coroutine itself stays suspended, and one that is not waiting
// is left alone without an error.
int StopInner(lua_State* L, CallError& err) noexcept {
    if (lua_type(L, 1) != LUA_TTHREAD) {
        err.Format("bad argument #1 to 'coroutine.stop' (coroutine expected, got %s)", TypeNameAt(L, 1));
        return 0;
    }
    lua_State* co = lua_tothread(L, 1);
    return Guarded(err, [&] {
        Ctx(L).waits->Stop(co);
        return 0;
    });
}

}  // namespace

LuaWaitService::LuaWaitService(LuaState& state) : mState(state) {}

LuaWaitService::~LuaWaitService() {
    Shutdown();
}

// Applies to waits started from now on; routines already running are not moved.
void LuaWaitService::SetBehaviour(Ref<MonoBehaviour> behaviour) {
    mBehaviour = std::move(behaviour);
}

const std::shared_ptr<LuaStateToken>& LuaWaitService::token() const {
    return mState.token();
}

uint64_t LuaWaitService::Begin(lua_State* co) {
    const uint64_t serial = mNextSerial++;
    // The old routine has to be stopped before its record is overwritten, or its handle would be
    // lost.
    Stop(co);  // a coroutine waits for one thing at a time
    mWaiting[co] = Waiting{serial, Coroutine()};
    return serial;
}

// The serial check keeps a late call from putting its handle into the record of a newer wait.
void LuaWaitService::Started(lua_State* co, uint64_t serial, Coroutine routine) {
    auto it = mWaiting.find(co);
    if (it != mWaiting.end() && it->second.serial == serial) it->second.routine = std::move(routine);
}

// True at most once per serial, which makes it the claim to resume: whoever gets false must leave
// the coroutine alone.
bool LuaWaitService::Take(lua_State* co, uint64_t serial) {
    auto it = mWaiting.find(co);
    if (it == mWaiting.end() || it->second.serial != serial) return false;
    mWaiting.erase(it);
    return true;
}

void LuaWaitService::Stop(lua_State* co) {
    auto it = mWaiting.find(co);
    if (it == mWaiting.end()) return;
    // The handle is copied and the record erased before stopping, because destroying the routine
    // can run ~Anchor, which calls Take on this same map.
    Coroutine routine = it->second.routine;
    mWaiting.erase(it);
    routine.Stop();
}

Coroutine LuaWaitService::StartRoutine(Routine routine) {
    if (mBehaviour) return mBehaviour->StartCoroutine(std::move(routine));
    return Runtime::Current().routines().Start(std::move(routine), nullptr);
}

void LuaWaitService::Shutdown() {
    // Handles are gathered first because a stopped routine's anchor may call Take, and changing
    // the map would break the loop. A second call finds it empty and does nothing.
    std::vector<Coroutine> routines;
    for (auto& [co, waiting] : mWaiting) routines.push_back(waiting.routine);
    mWaiting.clear();
    for (const Coroutine& c : routines) c.Stop();
}

// Adds to the standard coroutine table, so that library must be loaded first; without the table
// nothing is installed.
void LuaWaitService::Install(lua_State* L) {
    lua_pushliteral(L, "coroutine");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    // The four waits go in directly since they yield, while stop returns normally and can use the
    // ordinary trampoline.
    const struct {
        const char* name;
        lua_CFunction fn;
    } functions[] = {{"step", kWaitFunctions[0]},
                     {"wait", kWaitFunctions[1]},
                     {"waitforendofframe", kWaitFunctions[2]},
                     {"www", kWaitFunctions[3]},
                     {"stop", &Trampoline<StopInner>}};
    for (const auto& f : functions) {
        lua_pushstring(L, f.name);
        lua_pushcfunction(L, f.fn);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

}  // namespace Engine
