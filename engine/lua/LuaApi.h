#pragma once
// The Lua 5.1 C API for the binding runtime and for binding code written against it. Host classes do not
// include this; they use LuaState, LuaFunction and LuaCallback, whose headers stay free of it.
#include <lua.hpp>
