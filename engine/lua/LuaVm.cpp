/*
 * Tells a chunk's kind from its first bytes and turns away another VM's bytecode before the VM's
 * own loader sees it. Loading first asks for the refusal text: empty means go on, anything else
 * becomes the error message. No state is kept between calls.
 */
#include "engine/lua/LuaVm.h"

namespace Engine::LuaVm {

Chunk KindOf(std::string_view chunk) {
    // Both VMs take a chunk for bytecode when its first byte is ESC, whatever follows.
    if (chunk.empty() || chunk[0] != '\33') return Chunk::Source;
    if (chunk.starts_with("\33LJ")) return Chunk::LuaJitBytecode;
    // The size test keeps chunk[4] in range; a bare "\33Lua" or another version byte ends as
    // OtherBytecode.
    if (chunk.size() >= 5 && chunk.starts_with("\33Lua") && static_cast<unsigned char>(chunk[4]) == 0x51)
        return Chunk::Lua51Bytecode;
    return Chunk::OtherBytecode;
}

const char* Describe(Chunk kind) {
    switch (kind) {
        case Chunk::Source:
            return "source";
        case Chunk::Lua51Bytecode:
            return "Lua 5.1 bytecode";
        case Chunk::LuaJitBytecode:
            return "LuaJIT bytecode";
        case Chunk::OtherBytecode:
            break;
    }
    return "bytecode of another Lua version";
}

std::string ForeignBytecodeError(std::string_view chunk, std::string_view chunkName) {
    const Chunk kind = KindOf(chunk);
    if (kind == Chunk::Source || kind == OwnBytecode()) return {};
    // Chunk names carry Lua's '@' (a file) or '=' (as given) in front.
    if (!chunkName.empty() && (chunkName[0] == '@' || chunkName[0] == '=')) chunkName.remove_prefix(1);
    std::string text(chunkName.empty() ? "the chunk" : chunkName);
    text += ": precompiled as ";
    text += Describe(kind);
    text += ", which this host (";
    text += Name();
    text += ") cannot load; ship the script's source, which runs on every host";
    return text;
}

int LoadChunk(lua_State* L, std::string_view chunk, const char* chunkName) {
    const std::string refused = ForeignBytecodeError(chunk, chunkName ? chunkName : "");
    if (!refused.empty()) {
        // Leaves one message and an error code, just as a failed luaL_loadbuffer does, so callers
        // handle both failures alike.
        lua_pushlstring(L, refused.data(), refused.size());
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(L, chunk.data(), chunk.size(), chunkName);
}

}  // namespace Engine::LuaVm
