#pragma once
// Heap snapshots of the Lua state: what the scripts hold, counted by type and by where it was made, each
// group with the paths that keep it alive, and the differences of two snapshots (quarzel heapdiff), so a
// table a global keeps growing shows up with its path (docs/debugging.md).
//
// A snapshot walks the heap from its roots (the globals, the registry, the main thread's stack) with raw
// access only: no script code runs and nothing changes. The first path that reaches an object, breadth
// first, is the one reported; weak references do not hold. Where each table was allocated (the script
// line that made it) is known only in a state made while TrackSites is on: its allocator then notes the
// script position of every block it hands out, which slows allocation down.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/lua/LuaApi.h"

namespace Engine {

struct LuaStateToken;

// The allocation sites of one state (made when TrackSites is on; the allocator feeds it).
class LuaHeapSites {
public:
    static constexpr size_t kMaxBlocks = 10'000'000;

    // From the allocator: the block at address block (0: a new one) became p, of size bytes (0: freed).
    // Never raises, never allocates in Lua.
    void Note(LuaStateToken& token, uintptr_t block, void* p, size_t size) noexcept;
    // "main.lua:30", or null when p was not noted.
    const std::string* SiteOf(const void* p) const;

private:
    uint32_t CurrentSite(LuaStateToken& token) noexcept;

    std::unordered_map<const void*, uint32_t> mBlocks;
    std::unordered_map<uint64_t, uint32_t> mSiteIds;  // (source text address, line) -> site
    std::vector<std::string> mSites{""};
};

class LuaHeapSnapshot {
public:
    static constexpr size_t kMaxObjects = 5'000'000;

    // States made from now on note allocation sites.
    static void TrackSites(bool on);
    static bool tracksSites();

    // The snapshot of L's state as JSON text.
    static std::string Take(lua_State* L, const std::string& label);
    // Writes it atomically; throws Engine::Error when it cannot.
    static void Write(lua_State* L, const std::string& path, const std::string& label);
    // What grew from one snapshot (JSON text) to the other, for people: the groups that grew most, with
    // their paths. Throws Engine::Error for text that is not a snapshot.
    static std::string Diff(const std::string& before, const std::string& after, size_t top = 15);

    // Engine.Debug.HeapSnapshot(name): writes <data folder>/heap/<name>.json and returns its path.
    static int ScriptSnapshot(lua_State* L);
};

}  // namespace Engine
