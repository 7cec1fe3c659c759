#pragma once
// What differs between the two VMs the host builds with: Lua 5.1.5 (the default) or LuaJIT 2.1
// (-DQUARZEL_LUA=luajit). Both run the same 5.1 C API; the few places where they behave differently are
// behind this header, with one source per VM in engine/lua/vm/ that CMake chooses. The chunk functions
// below are shared (LuaVm.cpp).
#include <string>
#include <string_view>

#include "engine/lua/LuaApi.h"

namespace Engine::LuaVm {

// "Lua 5.1.5" or "LuaJIT 2.1.0-beta3".
const char* Name();
bool IsLuaJit();

// A state on the host's allocator, or null. (LuaJIT takes a custom allocator on x86-64 only when it is
// built for 64-bit GC references, as Debian's is; the build checks it.)
lua_State* NewState(lua_Alloc allocate, void* ud);

// Plain C, run under lua_cpcall: the standard libraries and the VM's bit module (LuaBitOp on Lua 5.1,
// LuaJIT's own, the same functions), less what scripts must not reach (LuaJIT: the ffi module and the
// jit library's ways into the compiler: attach, util, profile, opt).
int OpenLibraries(lua_State* L);

// A hook that must see every stretch of script code (the watchdog's count hook; a debugger's line hook)
// was installed (on), or the last of them removed. LuaJIT's compiled code never calls hooks, so while one
// is on its compiler is off and every compiled trace flushed: the interpreter calls the hooks as Lua 5.1
// does. Nothing to do on Lua 5.1.
void SetInstructionHooks(lua_State* L, bool on);

// A chunk is source text, or bytecode of one VM by its header: "\33Lua" and version 0x51 for Lua 5.1,
// "\33LJ" for LuaJIT. Either VM loads source and its own bytecode only.
enum class Chunk { Source, Lua51Bytecode, LuaJitBytecode, OtherBytecode };
Chunk KindOf(std::string_view chunk);
// The bytecode this build's VM loads.
Chunk OwnBytecode();
// "Lua 5.1 bytecode", "LuaJIT bytecode", "bytecode of another Lua version", "source".
const char* Describe(Chunk kind);

// Loads a chunk as luaL_loadbuffer does (the function or an error message on the stack, 0 or an error
// code), except that bytecode of another VM is refused with a message naming both VMs instead of the VM's
// own "bad header" or "incompatible bytecode". Every script the host loads comes through here.
int LoadChunk(lua_State* L, std::string_view chunk, const char* chunkName);
// The message LoadChunk gives for bytecode of another VM (empty when the VM loads the chunk's kind).
std::string ForeignBytecodeError(std::string_view chunk, std::string_view chunkName);

}  // namespace Engine::LuaVm
