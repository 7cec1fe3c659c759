#pragma once

// The `sproto.core` Lua module: schema loading, message encoding and decoding, zero packing and protocol
// look-ups, the C half under a game's sproto.lua.
struct lua_State;

#ifdef __cplusplus
extern "C" {
#endif

// Builds the module table, stores it as package.loaded["sproto.core"] and returns it (1 result). Safe to
// call directly, outside lua_call: it neither raises nor reads upvalues, and sets no global.
int luaopen_sproto_core(lua_State* L);

// Makes `require "sproto.core"` find the module: puts the opener in package.preload, or, in a state
// without the package library, opens the module straight into package.loaded. Leaves the stack as it was.
void qz_sproto_register(lua_State* L);

#ifdef __cplusplus
}
#endif
