/*
 * Walks the objects a Lua state can reach, counts them in groups and later compares two such
 * counts. Walker keeps a growing list of nodes, seeded by Take with the roots and expanded in the
 * order found, with a parent link in each node that lets a path be rebuilt afterwards.
 * LuaHeapSites is a separate record filled during allocation; Walker looks tables up in it by
 * address. Take turns the nodes into JSON text, and Diff works from two such texts alone, without
 * a Lua state. ScriptSnapshot reaches Take through Write.
 */
#include "engine/lua/LuaHeapSnapshot.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_set>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaHooks.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaTrampoline.h"

namespace Engine {

using namespace LuaDetail;
using Json = nlohmann::json;

namespace {

// Shared by the whole process, not kept per state: TrackSites sets it and tracksSites reads it.
bool gTrackSites = false;

// Groups are sorted by count before this cut, so the smallest ones are left out of the file; the
// totals still include them.
constexpr size_t kMaxGroups = 400;
constexpr size_t kPathsPerGroup = 2000;  // members whose paths are worked out, per group
constexpr size_t kPatternsShown = 5;

// Decides whether a key can be shown as .name. Reserved words such as "end" pass too, since the
// label is for reading and not for running. The casts to unsigned char matter because the ctype
// functions are undefined for negative values, which bytes above 127 can be.
bool IsIdentifier(const char* s, size_t len) {
    if (len == 0 || len > 60 || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (size_t i = 1; i < len; ++i)
        if (!(std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) return false;
    return true;
}

// How a key reads in a path: .name, ["some key"], [12], [<table>].
std::string KeyLabel(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            if (IsIdentifier(s, len)) return "." + std::string(s, len);
            // Long keys are cut to 40 bytes and marked with "...", while control characters and
            // quotes become '?', so a label stays on one line and its closing quote is
            // unambiguous. The key max hp gives ["max hp"].
            std::string shown(s, std::min<size_t>(len, 40));
            for (char& c : shown)
                if (static_cast<unsigned char>(c) < 32 || c == '"') c = '?';
            return "[\"" + shown + (len > 40 ? "..." : "") + "\"]";
        }
        case LUA_TNUMBER: {
            char text[40];
            const lua_Number n = lua_tonumber(L, idx);
            // Whole numbers print without a fraction: 12 gives [12], while 1.5 falls through to
            // %.6g and gives [1.5].
            if (n == static_cast<lua_Number>(static_cast<long long>(n)))
                std::snprintf(text, sizeof text, "[%lld]", static_cast<long long>(n));
            else
                std::snprintf(text, sizeof text, "[%.6g]", n);
            return text;
        }
        case LUA_TBOOLEAN:
            return lua_toboolean(L, idx) ? "[true]" : "[false]";
        default:
            return std::string("[<") + lua_typename(L, lua_type(L, idx)) + ">]";
    }
}

// Numeric indices made alike: _G.leaks[17] and _G.leaks[18] are both _G.leaks[*].
std::string Pattern(const std::string& path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        // A digit or minus after the bracket marks a numeric key. String keys have a quote there
        // and [true] or [<table>] other characters, so those labels stay apart:
        // _G.leaks[17].items[3] becomes _G.leaks[*].items[*], but _G["17"] is unchanged.
        if (path[i] == '[' && i + 1 < path.size() &&
            (std::isdigit(static_cast<unsigned char>(path[i + 1])) || path[i + 1] == '-')) {
            size_t j = i + 1;
            while (j < path.size() && path[j] != ']') ++j;
            out += "[*]";
            // Leaves i on the closing bracket, which the loop's own increment then steps over.
            i = j;
            continue;
        }
        out += path[i];
    }
    return out;
}

// Breadth-first walk over Lua objects. A node's id is its index in nodes, and the object itself
// sits in the Lua table at stack index queue, under id + 1. Visit appends to both together; Expand
// reads them back and visits what the object refers to. The two must stay in step, or a node would
// be expanded as some other object.
struct Walker {
    struct Node {
        // Id of the node that first reached this one, or kRoot. A parent is in the list before its
        // children, so following these links ends at a root.
        uint32_t parent;
        std::string edge;
        const void* pointer;
        // Filled in by Expand, not by Visit; left empty for a table whose allocation was not
        // noted, which Take groups under "?".
        std::string site;
        int type;
        size_t entries = 0;
    };
    // Marks the end of a parent chain. It cannot clash with a real id, because kMaxObjects keeps
    // ids far below it.
    static constexpr uint32_t kRoot = UINT32_MAX;

    lua_State* L = nullptr;
    int queue = 0;
    const LuaHeapSites* sites = nullptr;
    std::vector<Node> nodes;
    std::unordered_map<const void*, uint32_t> seen;
    // Strings are told apart by the address of their text. They get no node, so they appear in the
    // totals but in no group and with no path.
    std::unordered_set<const void*> strings;
    size_t stringBytes = 0;
    bool truncated = false;

    // Records the value at idx if it is a new object and leaves the Lua stack as it was. The first
    // caller to reach an object fixes its parent and edge; later ones return early, which also
    // ends cycles such as _G._G.
    void Visit(int idx, uint32_t parent, std::string edge) {
        // A relative index would point at a different value once something is pushed below.
        idx = AbsIndex(L, idx);
        const int t = lua_type(L, idx);
        if (t == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            if (strings.insert(s).second) stringBytes += len;
            return;
        }
        // Nil, booleans, numbers and light userdata refer to nothing else, so they are not
        // counted.
        if (t != LUA_TTABLE && t != LUA_TFUNCTION && t != LUA_TUSERDATA && t != LUA_TTHREAD) return;
        const void* p = lua_topointer(L, idx);
        if (seen.count(p)) return;
        // At the limit new objects are dropped but the walk goes on through the nodes it has, and
        // Take reports the flag, so the counts are then lower bounds.
        if (nodes.size() >= LuaHeapSnapshot::kMaxObjects) {
            truncated = true;
            return;
        }
        const uint32_t id = static_cast<uint32_t>(nodes.size());
        seen.emplace(p, id);
        nodes.push_back({parent, std::move(edge), p, {}, t});
        // A bare address cannot be pushed back onto a Lua stack, so the queue table holds the
        // object until Expand fetches it by id.
        lua_pushvalue(L, idx);
        lua_rawseti(L, queue, static_cast<int>(id) + 1);
    }

    // The named locals of a thread's frames, then whatever else its stack holds.
    void VisitStack(lua_State* T, uint32_t parent, const std::string& prefix, int firstLevel, int lastSlot) {
        lua_Debug ar;
        for (int level = firstLevel; lua_getstack(T, level, &ar); ++level) {
            for (int n = 1;; ++n) {
                if (T != L && !lua_checkstack(T, 1)) break;
                const char* name = lua_getlocal(T, &ar, n);
                if (!name) break;
                if (T != L) lua_xmove(T, L, 1);
                // Lua gives unnamed temporaries a name in parentheses, such as (*temporary). They
                // are skipped here, but the value was pushed all the same and has to be popped.
                if (name[0] != '(') Visit(-1, parent, prefix + ".<local " + name + ">");
                lua_pop(L, 1);
            }
            // The function of a frame may be held by nothing but the call itself, so it is visited
            // as well.
            if (lua_getinfo(T, "f", &ar)) {
                if (T != L) lua_xmove(T, L, 1);
                Visit(-1, parent, prefix + ".<frame " + std::to_string(level) + ">");
                lua_pop(L, 1);
            }
        }
        // Covers what no frame describes: a coroutine that has not started has no frames, and its
        // function and arguments are found only as slots.
        for (int slot = 1; slot <= lastSlot; ++slot) {
            if (T == L) {
                lua_pushvalue(L, slot);
            } else {
                if (!lua_checkstack(T, 1)) break;
                lua_pushvalue(T, slot);
                lua_xmove(T, L, 1);
            }
            Visit(-1, parent, prefix + ".<stack " + std::to_string(slot) + ">");
            lua_pop(L, 1);
        }
    }

    // Visits what node id refers to and fills in its site and entry count. Any Visit may make
    // nodes reallocate, so fields are written through nodes[id] afresh and no reference to the
    // node is kept across a call.
    void Expand(uint32_t id) {
        lua_rawgeti(L, queue, static_cast<int>(id) + 1);
        const int obj = lua_gettop(L);
        // Copied out: visiting adds nodes, which moves them.
        const int type = nodes[id].type;
        const void* pointer = nodes[id].pointer;
        switch (type) {
            case LUA_TTABLE: {
                bool weakKeys = false, weakValues = false;
                // The weak mode has to be known before the entries are walked. The metatable is
                // read through the C API and __mode with a raw get, so neither a __metatable field
                // nor an __index handler has a say.
                if (lua_getmetatable(L, obj)) {
                    lua_pushliteral(L, "__mode");
                    lua_rawget(L, -2);
                    if (const char* mode = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr) {
                        weakKeys = std::strchr(mode, 'k') != nullptr;
                        weakValues = std::strchr(mode, 'v') != nullptr;
                    }
                    lua_pop(L, 1);
                    // With the mode string popped, the metatable is on top again.
                    Visit(-1, id, ".<metatable>");
                    lua_pop(L, 1);
                }
                if (const std::string* site = sites ? sites->SiteOf(pointer) : nullptr)
                    nodes[id].site = *site;
                size_t entries = 0;
                lua_pushnil(L);
                while (lua_next(L, obj)) {
                    ++entries;
                    // KeyLabel must not change the key: lua_tolstring would turn a number into a
                    // string in place and confuse lua_next, so it is called for string keys alone.
                    // In a table with weak keys the values still count as held, and the other way
                    // round.
                    if (!weakValues) Visit(-1, id, KeyLabel(L, -2));
                    if (!weakKeys) Visit(-2, id, ".<key>");
                    lua_pop(L, 1);
                }
                nodes[id].entries = entries;
                break;
            }
            case LUA_TFUNCTION: {
                lua_Debug ar;
                // The ">" option takes the function from the stack top and pops it, hence the
                // copy: obj is still needed for the upvalues below.
                lua_pushvalue(L, obj);
                lua_getinfo(L, ">S", &ar);
                // A Lua function is named by where its definition starts, so all closures made
                // from one definition fall into one group, such as main.lua:30.
                nodes[id].site = ar.what[0] == 'C'
                                     ? std::string("[C]")
                                     : std::string(ar.short_src) + ":" + std::to_string(ar.linedefined);
                for (int n = 1;; ++n) {
                    const char* name = lua_getupvalue(L, obj, n);
                    if (!name) break;
                    // Upvalues of C functions have an empty name, so their number stands in for
                    // it: .<upvalue 1>.
                    Visit(-1, id, ".<upvalue " + (*name ? std::string(name) : std::to_string(n)) + ">");
                    lua_pop(L, 1);
                }
                lua_getfenv(L, obj);
                Visit(-1, id, ".<env>");
                lua_pop(L, 1);
                break;
            }
            case LUA_TUSERDATA: {
                const ObjectBox* box = ToBox(L, obj);
                nodes[id].site = box && box->cls ? box->cls->name : "userdata";
                if (lua_getmetatable(L, obj)) {
                    Visit(-1, id, ".<metatable>");
                    lua_pop(L, 1);
                }
                lua_getfenv(L, obj);
                Visit(-1, id, ".<env>");
                lua_pop(L, 1);
                break;
            }
            case LUA_TTHREAD: {
                lua_State* T = lua_tothread(L, obj);
                nodes[id].site = "coroutine";
                // The thread taking the snapshot is left out here because Take walks its stack
                // directly, with the slot limit it noted before pushing anything of its own.
                if (T && T != L) VisitStack(T, id, "", 0, lua_gettop(T));
                break;
            }
            default:
                break;
        }
        lua_settop(L, obj - 1);
    }

    // Climbs from the node to its root collecting edges, then joins them in reverse: [17], .leaks
    // and _G give _G.leaks[17]. Paths are built on demand from short edges, which spares storing a
    // full path per node.
    std::string PathOf(uint32_t id) const {
        std::vector<const std::string*> parts;
        for (uint32_t n = id; n != kRoot; n = nodes[n].parent) parts.push_back(&nodes[n].edge);
        std::string path;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) path += **it;
        return path;
    }
};

const char* TypeWord(int type) {
    switch (type) {
        case LUA_TTABLE:
            return "table";
        case LUA_TFUNCTION:
            return "function";
        case LUA_TUSERDATA:
            return "userdata";
        case LUA_TTHREAD:
            return "thread";
        default:
            return "other";
    }
}

}  // namespace

// --- allocation sites ---

void LuaHeapSites::Note(LuaStateToken& token, uintptr_t block, void* p, size_t size) noexcept {
    try {
        // Freed and resized blocks both lose their note, so an address handed out again later
        // cannot show the site of its former owner. A resized block gets no new note.
        if (block) mBlocks.erase(reinterpret_cast<const void*>(block));
        if (block || !p || size == 0 || mBlocks.size() >= kMaxBlocks) return;
        // Site 0 means no script position was found, and such a block is not recorded.
        if (const uint32_t site = CurrentSite(token)) mBlocks[p] = site;
    } catch (...) {
        // Out of memory for the notes: this block goes without its site.
    }
}

// The innermost script position of the running thread. Only for a new block: while a block is being
// resized (a stack growing) the thread's frames are not to be read.
uint32_t LuaHeapSites::CurrentSite(LuaStateToken& token) noexcept {
    if (!token.L || !token.context) return 0;
    const LuaContext& ctx = *static_cast<LuaContext*>(token.context);
    lua_State* T = token.thread ? token.thread : ctx.hooks ? ctx.hooks->running() : token.L;
    lua_Debug ar;
    // C functions are passed over, so a table made by a library function called at main.lua:30 is
    // credited to that line. The search gives up after four levels, which bounds the cost of an
    // allocation.
    for (int level = 0; level < 4 && lua_getstack(T, level, &ar); ++level) {
        if (!lua_getinfo(T, "Sl", &ar) || ar.what[0] == 'C') continue;
        // A function's very first instruction has no line yet: its first line stands for it.
        const int line = ar.currentline > 0 ? ar.currentline : ar.linedefined;
        if (line <= 0) continue;
        const uint64_t key = (reinterpret_cast<uint64_t>(ar.source) << 20) ^ static_cast<uint64_t>(line);
        // The new id is the size of mSites before the push, so the name must be appended at once
        // for ids and names to match. Ids start at 1, as mSites begins with an empty entry in slot
        // 0.
        auto [it, added] = mSiteIds.try_emplace(key, static_cast<uint32_t>(mSites.size()));
        if (added) mSites.push_back(std::string(ar.short_src) + ":" + std::to_string(line));
        return it->second;
    }
    return 0;
}

const std::string* LuaHeapSites::SiteOf(const void* p) const {
    auto it = mBlocks.find(p);
    return it == mBlocks.end() ? nullptr : &mSites[it->second];
}

// --- snapshots ---

void LuaHeapSnapshot::TrackSites(bool on) {
    // Resume following is switched along with the flag because CurrentSite may ask the hooks for
    // the running thread. LuaHooks::Install reads that setting when it replaces coroutine.resume,
    // so this call has to come before the state is set up.
    gTrackSites = on;
    LuaHooks::FollowResumes(on);
}

bool LuaHeapSnapshot::tracksSites() {
    return gTrackSites;
}

std::string LuaHeapSnapshot::Take(lua_State* L, const std::string& label) {
    // Noted before anything is pushed: it limits the slots visited to the caller's own and is the
    // height restored at the end.
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 40)) throw Error("heap snapshot: no room on the Lua stack");
    LuaContext& ctx = Ctx(L);
    Walker w;
    w.L = L;
    w.sites = ctx.sites;
    lua_newtable(L);
    w.queue = lua_gettop(L);
    // Marks the queue table as already seen, so the walk does not report its own bookkeeping as an
    // object of the scripts.
    w.seen.emplace(lua_topointer(L, w.queue), Walker::kRoot);

    // The order of the roots decides between paths of equal length: an object directly in both the
    // globals and the registry is reported under _G.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    w.Visit(-1, Walker::kRoot, "_G");
    lua_pop(L, 1);
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    w.Visit(-1, Walker::kRoot, "registry");
    lua_pop(L, 1);
    // What the running thread holds: the frames of a script that asked for the snapshot.
    w.VisitStack(L, Walker::kRoot, "<running thread>", 0, top);
    // The size is read again on each round because Expand appends nodes; the loop ends once a pass
    // over the last node adds none. Going by rising id is what makes the walk breadth first.
    for (uint32_t i = 0; i < w.nodes.size(); ++i) w.Expand(i);

    // Groups: type and where (allocation site, definition, class).
    struct Group {
        int type = 0;
        std::string site;
        size_t count = 0, entries = 0;
        std::vector<uint32_t> members;
    };
    std::map<std::pair<int, std::string>, Group> groups;
    std::map<int, std::pair<size_t, size_t>> totals;  // type -> count, entries
    for (uint32_t i = 0; i < w.nodes.size(); ++i) {
        const auto& n = w.nodes[i];
        Group& g = groups[{n.type, n.site.empty() ? "?" : n.site}];
        g.type = n.type;
        g.site = n.site.empty() ? "?" : n.site;
        g.count++;
        g.entries += n.entries;
        // Past kPathsPerGroup the count keeps rising but no more members are remembered, which
        // bounds the work of building paths. A group of 5000 keeps 2000 members.
        if (g.members.size() < kPathsPerGroup) g.members.push_back(i);
        totals[n.type].first++;
        totals[n.type].second += n.entries;
    }
    std::vector<Group*> order;
    for (auto& [key, g] : groups) order.push_back(&g);
    // Groups of equal size keep the map's order, by type and then site, so the output order does
    // not depend on addresses.
    std::stable_sort(order.begin(), order.end(),
                     [](const Group* a, const Group* b) { return a->count > b->count; });

    Json out = {{"format", "quarzel-heap-snapshot"},    {"version", 1},          {"label", label},
                {"sitesTracked", ctx.sites != nullptr}, {"luaBytes", ctx.bytes}, {"truncated", w.truncated}};
    // Without a current Runtime the key is left out altogether, and Diff checks for it before
    // printing a frame.
    if (Runtime* rt = Runtime::TryCurrent()) out["frame"] = rt->time().frameCount;
    Json t = Json::object();
    for (const auto& [type, ce] : totals) t[TypeWord(type)] = {{"count", ce.first}, {"entries", ce.second}};
    t["string"] = {{"count", w.strings.size()}, {"bytes", w.stringBytes}};
    out["totals"] = t;
    Json list = Json::array();
    for (size_t i = 0; i < order.size() && i < kMaxGroups; ++i) {
        const Group& g = *order[i];
        std::map<std::string, std::pair<size_t, std::string>> patterns;  // pattern -> count, example
        for (uint32_t m : g.members) {
            const std::string path = w.PathOf(m);
            auto& p = patterns[Pattern(path)];
            // The first member with a pattern supplies the example: _G.leaks[17] and _G.leaks[18]
            // give _G.leaks[*] with count 2 and the example _G.leaks[17].
            if (p.first++ == 0) p.second = path;
        }
        std::vector<std::pair<std::string, std::pair<size_t, std::string>>> sorted(patterns.begin(),
                                                                                   patterns.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
        Json paths = Json::array();
        for (size_t k = 0; k < sorted.size() && k < kPatternsShown; ++k)
            paths.push_back({{"path", sorted[k].first},
                             {"count", sorted[k].second.first},
                             {"example", sorted[k].second.second}});
        Json group = {{"type", TypeWord(g.type)}, {"site", g.site}, {"count", g.count}, {"paths", paths}};
        if (g.type == LUA_TTABLE) group["entries"] = g.entries;
        // Present when the paths describe just part of the group, and says how many members they
        // were worked out from.
        if (g.members.size() < g.count) group["pathsOf"] = g.members.size();
        list.push_back(group);
    }
    out["groups"] = list;
    lua_settop(L, top);
    // Keys and labels may hold bytes that are not valid UTF-8, and KeyLabel may cut a character in
    // half. The replace handler substitutes such bytes where the default would throw.
    return out.dump(1, ' ', false, Json::error_handler_t::replace);
}

// Take finishes before the file is touched, so an error during the walk leaves an earlier snapshot
// at that path as it was.
void LuaHeapSnapshot::Write(lua_State* L, const std::string& path, const std::string& label) {
    Files::WriteAtomic(path, Take(L, label));
}

namespace {

Json ParseSnapshot(const std::string& text, const char* which) {
    // Parsing without exceptions yields a discarded value for bad text. The object test has to
    // come before value(), which throws on anything but an object.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("format", "") != "quarzel-heap-snapshot" ||
        !j.contains("groups") || !j["groups"].is_array())
        throw Error(std::string("heapdiff: ") + which + " is not a heap snapshot of quarzel");
    return j;
}

// Userdata has no plural form: 1 gives "1 table", 3 gives "3 tables" and "3 userdata".
std::string Plural(const std::string& type, long long n) {
    return std::to_string(n) + " " + (type == "userdata" ? type : type + (n == 1 ? "" : "s"));
}

}  // namespace

std::string LuaHeapSnapshot::Diff(const std::string& beforeText, const std::string& afterText, size_t top) {
    const Json before = ParseSnapshot(beforeText, "the first file");
    const Json after = ParseSnapshot(afterText, "the second file");
    struct Side {
        long long count = 0;
        std::map<std::string, std::pair<long long, std::string>> paths;
    };
    // Type and site to the before and after sides. A group listed in one file alone has 0 on the
    // other side, so a new group counts as growth in full.
    std::map<std::pair<std::string, std::string>, std::pair<Side, Side>> groups;
    auto take = [&](const Json& snapshot, bool second) {
        for (const Json& g : snapshot["groups"]) {
            if (!g.is_object()) continue;
            auto& pair = groups[{g.value("type", "?"), g.value("site", "?")}];
            Side& side = second ? pair.second : pair.first;
            side.count += g.value("count", 0LL);
            if (g.contains("paths") && g["paths"].is_array())
                for (const Json& p : g["paths"])
                    if (p.is_object())
                        side.paths[p.value("path", "")] = {p.value("count", 0LL), p.value("example", "")};
        }
    };
    take(before, false);
    take(after, true);
    // Points at the map's own keys, which stay put because std::map does not move its nodes; the
    // look-up by such a key further down finds an existing entry and inserts nothing.
    std::vector<std::pair<long long, const std::pair<std::string, std::string>*>> grown;
    for (const auto& [key, sides] : groups) {
        const long long delta = sides.second.count - sides.first.count;
        // Groups that shrank or stayed equal are not reported: 3 -> 20 is listed as +17, 20 -> 3
        // is not.
        if (delta > 0) grown.emplace_back(delta, &key);
    }
    std::stable_sort(grown.begin(), grown.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    auto describe = [](const Json& s) {
        std::string text = "'" + s.value("label", std::string()) + "'";
        if (s.contains("frame")) text += " (frame " + std::to_string(s["frame"].get<long long>()) + ")";
        return text;
    };
    std::string out = "heapdiff: what grew from " + describe(before) + " to " + describe(after) + "\n";
    if (grown.empty()) out += "  nothing grew\n";
    for (size_t i = 0; i < grown.size() && i < top; ++i) {
        const auto& [type, site] = *grown[i].second;
        const auto& [a, b] = groups[*grown[i].second];
        const char* where = type == "table" ? "allocated at " : type == "function" ? "defined at " : "";
        out += "  +" + Plural(type, grown[i].first) + " " + where + site + " (" + std::to_string(a.count) +
               " -> " + std::to_string(b.count) + ")\n";
        // The paths that hold more than they did.
        std::vector<std::pair<long long, std::string>> paths;
        for (const auto& [path, countExample] : b.paths) {
            // A pattern the first snapshot does not list starts from 0. These counts cover the
            // members whose paths were worked out, so they need not add up to the group's growth.
            long long was = 0;
            if (auto it = a.paths.find(path); it != a.paths.end()) was = it->second.first;
            if (countExample.first > was) paths.emplace_back(countExample.first - was, path);
        }
        std::stable_sort(paths.begin(), paths.end(),
                         [](const auto& x, const auto& y) { return x.first > y.first; });
        for (size_t k = 0; k < paths.size() && k < 3; ++k)
            out += "      held by " + paths[k].second + " (+" + std::to_string(paths[k].first) + ", e.g. " +
                   b.paths.at(paths[k].second).second + ")\n";
    }
    // value() returns a copy, which the reference keeps alive to the end of the function. Without
    // totals in the text an empty object takes their place and the counts read 0.
    const Json& ta = before.value("totals", Json::object());
    const Json& tb = after.value("totals", Json::object());
    std::string totals;
    const std::pair<const char*, const char*> kinds[] = {{"table", "tables"},
                                                         {"function", "functions"},
                                                         {"userdata", "userdata"},
                                                         {"thread", "threads"},
                                                         {"string", "strings"}};
    for (const auto& [type, plural] : kinds) {
        const long long x = ta.contains(type) ? ta[type].value("count", 0LL) : 0;
        const long long y = tb.contains(type) ? tb[type].value("count", 0LL) : 0;
        if (!totals.empty()) totals += ", ";
        totals += std::string(plural) + " " + std::to_string(x) + " -> " + std::to_string(y);
    }
    out += "totals: " + totals + "; Lua memory " + std::to_string(before.value("luaBytes", 0LL)) + " -> " +
           std::to_string(after.value("luaBytes", 0LL)) + " bytes\n";
    // Asks the second snapshot alone, since that is where the growth being explained was recorded.
    if (!after.value("sitesTracked", false))
        out += "(allocation sites were not tracked: run with --heap-snapshot FILE to have them)\n";
    return out;
}

// --- the script's call ---

namespace {

int ScriptSnapshotInner(lua_State* L, CallError& err) noexcept {
    return Guarded(err, [&] {
        size_t len = 0;
        // The strict type test means a missing argument, nil or a number selects the default name
        // "snapshot" and raises no error.
        const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &len) : nullptr;
        std::string n = name ? std::string(name, len) : "snapshot";
        // The name becomes part of a file path. With '/' and '.' refused it can neither name
        // another folder nor change the extension, and an empty string is refused too.
        const bool ok = !n.empty() && n.size() <= 64 && std::all_of(n.begin(), n.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
        });
        if (!ok)
            throw Error(
                "bad argument #1 to 'Engine.Debug.HeapSnapshot' (a name of letters, digits, '_' and '-', "
                "at most 64, expected)");
        const std::string folder = Application::persistentDataPath() + "/heap";
        if (!Files::MakeDirectories(folder)) throw Error("cannot make the folder " + folder);
        const std::string path = folder + "/" + n + ".json";
        LuaHeapSnapshot::Write(L, path, n);
        // Pushed after Write returns, when Take has put the stack back to its former height, so
        // the path is the single result on top.
        lua_pushlstring(L, path.data(), path.size());
        return 1;
    });
}

}  // namespace

int LuaHeapSnapshot::ScriptSnapshot(lua_State* L) {
    return Trampoline<ScriptSnapshotInner>(L);
}

}  // namespace Engine
