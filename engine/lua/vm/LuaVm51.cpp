// The Lua 5.1.5 side of LuaVm.h: the reference interpreter, with LuaBitOp for bit.
#include "engine/lua/LuaVm.h"

// LuaBitOp's header declares its open function without C linkage.
extern "C" int luaopen_bit(lua_State* L);

namespace Engine::LuaVm {

const char* Name() {
    return LUA_RELEASE;
}

bool IsLuaJit() {
    return false;
}

lua_State* NewState(lua_Alloc allocate, void* ud) {
    return lua_newstate(allocate, ud);
}

int OpenLibraries(lua_State* L) {
    luaL_openlibs(L);
    luaopen_bit(L);
    lua_settop(L, 0);
    return 0;
}

// The count hook sees every instruction of the interpreter.
void SetInstructionHooks(lua_State*, bool) {}

Chunk OwnBytecode() {
    return Chunk::Lua51Bytecode;
}

}  // namespace Engine::LuaVm
