#pragma once

#include <string>

struct lua_State;

// A plain Lua state with sproto.core registered, our sproto.lua and sprotoparser.lua on the path, and a
// few script helpers (hex, unhex, deepeq, show) for the tests. Chunks are named "test", so an error
// raised for them reads "test:1: ...". Tests that check such an error return the call in parentheses,
// `return (core.encode(...))`: not a tail call, so both VMs put the caller's line and the function's name
// into the message (LuaJIT drops both when a C function is tail-called, Lua 5.1 does not).
class SprotoLua {
public:
    struct Result {
        bool mOk;
        std::string mValue;  // the first result as a string (tostring for non-strings), or the error
    };

    SprotoLua();
    ~SprotoLua();
    SprotoLua(const SprotoLua&) = delete;
    SprotoLua& operator=(const SprotoLua&) = delete;

    lua_State* L() const { return mL; }
    Result Run(const std::string& code);
    // Runs a file from the source tree (path relative to the repository root).
    Result RunFile(const std::string& path);
    void SetBytes(const char* name, const std::string& bytes);

private:
    lua_State* mL;
};

// "02 00 41 x3" -> bytes; "B xN" stands for N bytes B.
std::string FromHex(const std::string& hex);
// Bytes -> "02 00 41 41 41".
std::string ToHex(const std::string& bytes);
std::string SourcePath(const std::string& relative);

// The reference schema of these tests (types package, P, S, M; protocols hello and bye), as text and as
// the 632 bytes the parser turns it into.
extern const char* const KNOWN_SCHEMA_TEXT;
extern const char* const KNOWN_SCHEMA_HEX;
