#pragma once
// The script reader of the host: every script the Lua state needs (the run file, each require, the
// runtime's base script) comes out of the script bundles of the device's word size.
//
// A script's first folder picks the search bundle, its file name the asset:
//   "main.lua"              search bundle "lua64",        asset "main.lua.bytes"
//   "logic/battle/unit"     search bundle "lua64_logic",  asset "unit.lua.bytes"
//   "Logic/Battle/Unit.lua" search bundle "lua64_logic",  asset "Unit.lua.bytes" (the key is lower-cased)
// A script that is not there reads as missing, so require reports "module not found" as for any absent
// module and DoFile fails with the name.
#include <optional>
#include <string>

#include "engine/lua/LuaFileUtils.h"

namespace Quarzel {

class LuaLoader : public Engine::LuaFileUtils {
public:
    // "lua32" or "lua64", set by every new loader from the word size; empty until the first loader.
    static inline std::string mode;

    // Becomes the runtime's file reader, with bundle reading on.
    LuaLoader();

    // The script's bytes from its search bundle, or nothing when the bundle or the asset is absent.
    std::optional<std::string> ReadFile(const std::string& fileName) override;

    struct Location {
        std::string bundle;  // the search bundle's key, lower-cased ("lua64_logic")
        std::string asset;   // the text asset's name ("unit.lua.bytes")
    };
    // Where a script of this name lives, for the current mode.
    static Location Locate(const std::string& fileName);
};

}  // namespace Quarzel
