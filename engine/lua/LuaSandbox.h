#pragma once
// What a downloaded script may touch. A game's scripts come over the network (by default from lists
// nobody signed), so the state they run in keeps what games use and loses what would let a replaced
// script act as the player's user:
//
//   io, os      files only in the game's folders (engine/core/ScriptFolders.h): io.open, io.lines,
//               io.input, io.output, os.remove, os.rename, dofile, loadfile; relative paths from the
//               data folder. os.execute, io.popen, os.exit, os.tmpname, io.tmpfile refused;
//               os.getenv answers only LANG, LC_ALL, LC_MESSAGES and TZ; os.setlocale only reads.
//   native code package.loadlib refused; require finds scripts through the file reader only (no C
//               loaders, no package.cpath).
//   bytecode    load, loadstring, loadfile, dofile refuse compiled chunks (IsBytecode); so does the file
//               reader (require, the host's DoFile) unless the host vouches for its bundles
//               (AllowBundleBytecode); string.dump is gone.
//   debug       traceback and getinfo only, unless AllowDebugLibrary (quarzel run --debug): then the
//               whole library, less what would break the host's invariants (a userdata's metatable or
//               environment, a host function's upvalues or frame, the registry: read only).
//   getfenv     of a host function gives the global table, not the function's own environment.
//
// Every refusal is a script error naming the function; the host runs on. docs/scripting.md has the why.
// Main thread only.
#include <string_view>

#include "engine/core/ScriptFolders.h"

namespace Engine {

class LuaState;

class LuaSandbox {
public:
    // Applies the rules to an open state before any script runs, and turns the folder checks on for as
    // long as the state is open. Throws Error when the state cannot be set up.
    static void Apply(LuaState& state, ScriptFolders::Folders folders);

    // The debugger's switch, for states made afterwards: the debug library (with the host's guards).
    static void AllowDebugLibrary(bool allow);
    static bool DebugLibraryAllowed();
    // For a host whose script bundles hold compiled chunks it has verified (signed or hash-checked):
    // the file reader then loads them. Off: every compiled chunk is refused.
    static void AllowBundleBytecode(bool allow);
    static bool BundleBytecodeAllowed();

    // True when the VM would load chunk as compiled code: it starts with the signature's escape byte
    // (Lua 5.1 writes "\x1bLua", LuaJIT "\x1bLJ"; either VM reads any chunk starting with it as binary).
    static bool IsBytecode(std::string_view chunk);
    // The message of a refused compiled chunk.
    static constexpr const char* kBytecodeRefused =
        "compiled Lua (bytecode) is refused: scripts load from source (docs/scripting.md)";
};

}  // namespace Engine
