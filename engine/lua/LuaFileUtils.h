#pragma once
// The file reader the binding runtime uses for every script it needs: the run file, each require, and its
// own base script. One instance serves the process; a derived reader (the host's bundle loader) makes
// itself the instance when constructed and reads from bundles instead of the search paths.
//
// Names arrive as the script asked for them: "main.lua" for a run file, "logic/battle/unit" for
// require "logic.battle.unit" (dots already turned into "/").
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace Engine {

class LuaFileUtils {
public:
    LuaFileUtils() = default;
    virtual ~LuaFileUtils();
    LuaFileUtils(const LuaFileUtils&) = delete;
    LuaFileUtils& operator=(const LuaFileUtils&) = delete;

    // The reader in use: the last one made current, or a plain reader over search paths.
    static LuaFileUtils& Instance();

    // The bytes of a script, or nothing when it is not found.
    virtual std::optional<std::string> ReadFile(const std::string& fileName);
    // The path of a script on the search paths ("" when none has it). Names without ".lua" get it added.
    std::string FindFile(const std::string& fileName) const;

    // Folders ("/game/lua") or patterns with '?' ("/usr/share/lua/5.1/?.lua"); searched in order.
    void AddSearchPath(std::string path, bool front = false);
    void RemoveSearchPath(const std::string& path);
    const std::vector<std::string>& searchPaths() const { return mSearchPaths; }

    // The bundle switch: when set, a derived reader reads from its search bundles.
    bool beZip = false;
    // Bundles to read scripts from, keyed as added (a derived reader looks keys up lower-cased).
    void AddSearchBundle(std::string name, Ref<Object> bundle);
    const std::map<std::string, Ref<Object>>& searchBundles() const { return mSearchBundles; }

protected:
    // Makes this reader the one the runtime uses (a derived reader's constructor calls it).
    void MakeCurrent();

private:
    std::vector<std::string> mSearchPaths;
    std::map<std::string, Ref<Object>> mSearchBundles;
};

}  // namespace Engine
