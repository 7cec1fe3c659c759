#pragma once
// "return 42", stripped, as luac5.1 -s and luajit -bs write it: a precompiled chunk of each VM.
#include <string>

#include "engine/lua/LuaVm.h"

namespace Engine::LuaTests {

inline const std::string kLua51Chunk(
    "\x1b\x4c\x75\x61\x51\x00\x01\x04\x08\x04\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x02\x02\x03\x00\x00\x00\x01\x00\x00\x00\x1e\x00\x00\x01\x1e\x00\x80\x00"
    "\x01\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x45\x40\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00",
    77);
inline const std::string kLuaJitChunk(
    "\x1b\x4c\x4a\x02\x0a\x0f\x02\x00\x01\x00\x00\x00\x02\x29\x00\x2a\x00\x4c\x00\x02\x00\x00", 22);

// The chunk this build's VM runs, and the other VM's.
inline const std::string& OwnChunk() {
    return LuaVm::IsLuaJit() ? kLuaJitChunk : kLua51Chunk;
}
inline const std::string& ForeignChunk() {
    return LuaVm::IsLuaJit() ? kLua51Chunk : kLuaJitChunk;
}

}  // namespace Engine::LuaTests
