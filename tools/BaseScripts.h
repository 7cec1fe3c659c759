#pragma once
// The host's base scripts (engine/lua/lua: the runtime's own script; engine/sproto/lua: the schema
// encoder's Lua side), carried by the executable: the packer puts them into every pack, so a packed game
// never depends on the source tree. The bytes are embedded at build time (tools/EmbedScripts.cmake).
#include <span>
#include <string_view>

namespace Quarzel::Tools {

struct BaseScript {
    const char* path;        // as packed under Lua/: "qz_runtime.lua", "sproto.lua"
    std::string_view bytes;
};

std::span<const BaseScript> BaseScripts();

}  // namespace Quarzel::Tools
