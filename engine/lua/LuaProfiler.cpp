/*
 * Samples the script and host stacks by time and turns the result into a speedscope JSON document.
 * A clock thread does nothing but raise mDue. The thread that runs the scripts takes the sample
 * when it next sees the flag, in the Lua count hook or at the edge of a host zone. Each sample is
 * one node of a shared call tree plus the time since the sample before it, so repeated stacks cost
 * no extra storage. ToJson climbs from those nodes back to the root to rebuild the stacks.
 */
#include "engine/lua/LuaProfiler.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"

namespace Engine {

namespace {

// Level 0 is the innermost call, so a deeper stack loses its outermost frames and the rest hangs
// directly under the zones.
constexpr int kMaxDepth = 96;

// The name of a global holding the function of frame ar (a game's Update, main, a handler it keeps in a
// global), for a frame Lua cannot name: the host called it. Raw reads only; looked up once a function.
std::string GlobalNameOf(lua_State* L, lua_Debug& ar) {
    std::string found;
    // Leaves the function on the stack, where each global's value is compared with it at index -3.
    if (!lua_checkstack(L, 4) || !lua_getinfo(L, "f", &ar)) return found;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX)) {
        // The key's type is tested first because lua_tolstring would turn a number key into a
        // string in place and break lua_next.
        if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, -3)) {
            size_t len = 0;
            const char* key = lua_tolstring(L, -2, &len);
            found.assign(key, std::min<size_t>(len, 64));
            // Drops key and value but keeps the function, the same stack a finished lua_next
            // leaves, so the one pop below fits both ways out.
            lua_pop(L, 2);
            break;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return found;
}

}  // namespace

LuaProfiler::LuaProfiler() : mStart(std::chrono::steady_clock::now()), mLast(mStart) {
    mClock = Threads::Start("qz-profiler", [this](std::stop_token stop) {
        auto next = std::chrono::steady_clock::now();
        const auto period = std::chrono::microseconds(1'000'000 / kHz);
        while (!stop.stop_requested()) {
            // Steps from the previous deadline, not from now, so late wake-ups do not add up to
            // drift.
            next += period;
            std::this_thread::sleep_until(next);
            mDue.store(true, std::memory_order_relaxed);
        }
    });
    ProfileZone::SetListener(this);
    LuaHooks::AddObserver(this);
    // A state opened before the observer was added gets its hook here.
    if (LuaState* s = LuaState::Current()) OnStateOpened(*s);
}

// The hook and the listener hold a plain pointer to this object, so both go before the members do.
// A listener that has since taken its place is left alone.
LuaProfiler::~LuaProfiler() {
    LuaHooks::RemoveObserver(this);
    if (mState) OnStateClosing(*mState);
    if (ProfileZone::listener() == this) ProfileZone::SetListener(nullptr);
    mClock.StopAndJoin();
}

double LuaProfiler::Now() const {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - mStart).count();
}

void LuaProfiler::OnStateOpened(LuaState& state) {
    mState = &state;
    state.hooks().Set(state.L(), LuaHooks::Profiler, LUA_MASKCOUNT, kCheckInstructions, &Hook, this);
}

void LuaProfiler::OnStateClosing(LuaState& state) {
    if (mState != &state) return;
    state.hooks().Remove(state.L(), LuaHooks::Profiler);
    mState = nullptr;
}

void LuaProfiler::Hook(lua_State* L, lua_Debug*, void* data) {
    auto* p = static_cast<LuaProfiler*>(data);
    // Most count events end here. Relaxed order is enough, since the flag publishes no other data.
    if (!p->mDue.load(std::memory_order_relaxed)) return;
    try {
        p->Sample(L);
    } catch (...) {
        // Out of memory for the profile: the sample is lost.
    }
}

void LuaProfiler::EnterZone(const char* name) {
    // Sampled before the push, so the time up to this edge is charged to the zones already open.
    if (mDue.load(std::memory_order_relaxed)) Sample(nullptr);
    if (name == ProfileZone::kFrame) {
        mFrameStart = Now();
        Runtime* rt = Runtime::TryCurrent();
        mFrameNumber = rt ? rt->time().frameCount + 1 : mFrameNumber + 1;
    }
    mZones.push_back(name);
}

void LuaProfiler::LeaveZone(const char* name) {
    // Sampled before the pop, so the zone being left still gets its time.
    if (mDue.load(std::memory_order_relaxed)) Sample(nullptr);
    if (!mZones.empty()) mZones.pop_back();
    if (name == ProfileZone::kFrame && mFrameStart >= 0 && mMarkers.size() < kMaxMarkers) {
        mMarkers.push_back({mFrameNumber, mFrameStart, Now()});
        mFrameStart = -1;
    }
}

int LuaProfiler::FrameOf(const std::string& key, const char* name, const char* file, int line) {
    // The current size is the index a new entry will get. For a known key the first name, file and
    // line stay and the new ones are ignored.
    auto [it, added] = mFrameIndex.try_emplace(key, static_cast<int>(mFrames.size()));
    if (added) mFrames.push_back({name, file ? file : "", line});
    return it->second;
}

uint32_t LuaProfiler::Child(uint32_t parent, int frame) {
    // Parent in the high half, frame in the low: parent 3 with frame 5 gives 0x0000000300000005.
    const uint64_t key = (static_cast<uint64_t>(parent) << 32) | static_cast<uint32_t>(frame);
    auto [it, added] = mChildren.try_emplace(key, static_cast<uint32_t>(mNodes.size()));
    if (added) mNodes.emplace_back(parent, frame);
    return it->second;
}

// The open zones, then the frames of the script thread L (none from a zone's edge), bottom first.
void LuaProfiler::Sample(lua_State* L) {
    mDue.store(false, std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    // The real time elapsed, not the clock's period: if the flag is seen 5 ms after the last
    // sample, this stack weighs 5000.
    const float weight = std::chrono::duration<float, std::micro>(now - mLast).count();
    mLast = now;
    if (mFull) return;
    if (mSamples.size() >= kMaxSamples) {
        mFull = true;
        Log::Warning("profiler: " + std::to_string(kMaxSamples) +
                     " samples taken; the profile stops growing");
        return;
    }
    uint32_t node = 0;
    for (const char* zone : mZones) {
        auto [it, added] = mZoneFrames.try_emplace(zone, 0);
        // The prefix keeps a zone apart from a C function or script of the same name.
        if (added) it->second = FrameOf(std::string("zone:") + zone, zone, "host", 0);
        node = Child(node, it->second);
    }
    if (L) {
        lua_Debug levels[kMaxDepth];
        int depth = 0;
        while (depth < kMaxDepth && lua_getstack(L, depth, &levels[depth])) ++depth;
        for (int i = depth - 1; i >= 0; --i) {
            lua_Debug& ar = levels[i];
            if (!lua_getinfo(L, "Sn", &ar)) continue;
            int frame;
            if (ar.what[0] == 'C') {
                const char* name = ar.name ? ar.name : "?";
                // C functions have no source line to tell them apart, so they are keyed by name,
                // and all unnamed ones share one entry.
                frame = FrameOf(std::string("C:") + name, (std::string("[C] ") + name).c_str(), "", 0);
            } else {
                std::string key = std::string(ar.source) + ":" + std::to_string(ar.linedefined);
                const char* file = ar.source[0] == '@' ? ar.source + 1 : ar.short_src;
                // The search through the globals is the costly choice, so it runs only for a key
                // not seen before.
                std::string name;
                if (std::strcmp(ar.what, "main") == 0)
                    name = std::string("main chunk of ") + file;
                else if (ar.name)
                    name = ar.name;
                else if (mFrameIndex.count(key) == 0)
                    name = GlobalNameOf(L, ar);
                if (name.empty())
                    name = std::string("function <") + file + ":" + std::to_string(ar.linedefined) + ">";
                frame = FrameOf(key, name.c_str(), file, ar.linedefined);
            }
            node = Child(node, frame);
        }
    }
    mSamples.emplace_back(node, weight);
}

std::string LuaProfiler::ToJson() const {
    using Json = nlohmann::json;
    Json frames = Json::array();
    for (const Frame& f : mFrames) {
        Json j = {{"name", f.name}};
        if (!f.file.empty()) j["file"] = f.file;
        if (f.line > 0) j["line"] = f.line;
        frames.push_back(j);
    }
    Json samples = Json::array();
    Json weights = Json::array();
    double total = 0;
    std::vector<int> stack;
    for (const auto& [node, weight] : mSamples) {
        stack.clear();
        // Node 0 is the root and has no frame. The climb yields the innermost frame first, hence
        // the reversal.
        for (uint32_t n = node; n != 0; n = mNodes[n].first) stack.push_back(mNodes[n].second);
        std::reverse(stack.begin(), stack.end());
        samples.push_back(stack);
        weights.push_back(weight);
        total += weight;
    }
    // Each game frame, a marker of its own in the second profile.
    Json events = Json::array();
    // Taken before the markers add their frames: with 40 sampled frames, marker 2 refers to frame
    // 42.
    const int firstMarker = static_cast<int>(frames.size());
    // Markers can run past the summed weights, for instance once sampling has stopped at its
    // limit.
    double end = total;
    for (size_t i = 0; i < mMarkers.size(); ++i) {
        const Marker& m = mMarkers[i];
        frames.push_back({{"name", "frame " + std::to_string(m.frame)}, {"file", "host"}});
        events.push_back({{"type", "O"}, {"frame", firstMarker + static_cast<int>(i)}, {"at", m.start}});
        events.push_back({{"type", "C"}, {"frame", firstMarker + static_cast<int>(i)}, {"at", m.end}});
        end = std::max(end, m.end);
    }
    Json file = {{"$schema", "https://www.speedscope.app/file-format-schema.json"},
                 {"exporter", "quarzel --profile"},
                 {"name", "quarzel: scripts and host, sampled at 1 kHz"},
                 {"activeProfileIndex", 0},
                 {"shared", {{"frames", frames}}},
                 {"profiles", Json::array({{{"type", "sampled"},
                                            {"name", "main thread (scripts and host)"},
                                            {"unit", "microseconds"},
                                            {"startValue", 0},
                                            {"endValue", total},
                                            {"samples", samples},
                                            {"weights", weights}},
                                           {{"type", "evented"},
                                            {"name", "frames"},
                                            {"unit", "microseconds"},
                                            {"startValue", 0},
                                            {"endValue", end},
                                            {"events", events}}})}};
    // Names may hold bytes that are not valid UTF-8, such as a global's name cut at 64 bytes; they
    // are replaced, where the default handler would throw.
    return file.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void LuaProfiler::Write(const std::string& path) const {
    Files::WriteAtomic(path, ToJson());
}

}  // namespace Engine
