#pragma once
// The sampling profiler: a thousand times a second, what the main thread does, scripts and host together,
// written in speedscope's JSON format (https://www.speedscope.app opens it; docs/debugging.md).
//
// A clock thread ("qz-profiler") marks a sample due every millisecond; the main thread takes it at the next
// place it looks: a count event of the scripts' hook (every kCheckInstructions instructions), or the edge
// of a host zone (engine/core/ProfileZone.h: the frame and its steps). A sample is the open zones, then the
// running script thread's frames, weighted by the time since the one before, so the weights add up to the
// time profiled. Each frame of the game is also a marker in a second profile of the file ("frames").
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/ProfileZone.h"
#include "engine/core/Threads.h"
#include "engine/lua/LuaHooks.h"

namespace Engine {

class LuaProfiler : public LuaStateObserver, public ZoneListener {
public:
    static constexpr int kHz = 1000;
    static constexpr int kCheckInstructions = 1000;
    // Beyond this many samples (over an hour at 1 kHz) the profile stops growing, with one warning.
    static constexpr size_t kMaxSamples = 4'000'000;
    static constexpr size_t kMaxMarkers = 200'000;

    // Starts at once: the clock thread, the host's zones, every Lua state of the process. Make and drop
    // it between frames.
    LuaProfiler();
    ~LuaProfiler() override;
    LuaProfiler(const LuaProfiler&) = delete;
    LuaProfiler& operator=(const LuaProfiler&) = delete;

    // The profile so far as speedscope JSON.
    std::string ToJson() const;
    // Writes it, atomically; throws Engine::Error when it cannot.
    void Write(const std::string& path) const;
    size_t sampleCount() const { return mSamples.size(); }

    void OnStateOpened(LuaState& state) override;
    void OnStateClosing(LuaState& state) override;
    void EnterZone(const char* name) override;
    void LeaveZone(const char* name) override;

private:
    struct Frame {
        std::string name;
        std::string file;
        int line = 0;
    };
    struct Marker {
        long frame;
        double start, end;  // microseconds since the start
    };

    static void Hook(lua_State* L, lua_Debug* ar, void* data);
    void Sample(lua_State* L);
    int FrameOf(const std::string& key, const char* name, const char* file, int line);
    uint32_t Child(uint32_t parent, int frame);
    double Now() const;

    std::chrono::steady_clock::time_point mStart;
    std::chrono::steady_clock::time_point mLast;
    std::atomic<bool> mDue{false};
    std::vector<const char*> mZones;
    std::vector<Frame> mFrames;
    std::unordered_map<std::string, int> mFrameIndex;
    std::unordered_map<const char*, int> mZoneFrames;
    // The stacks met, as a tree: node -> (parent, frame); the root is node 0.
    std::vector<std::pair<uint32_t, int>> mNodes{{0, -1}};
    std::unordered_map<uint64_t, uint32_t> mChildren;
    std::vector<std::pair<uint32_t, float>> mSamples;  // node, weight in microseconds
    std::vector<Marker> mMarkers;
    double mFrameStart = -1;
    long mFrameNumber = 0;
    bool mFull = false;
    LuaState* mState = nullptr;
    OwnedThread mClock;
};

}  // namespace Engine
