# The Lua VM scripts run on, chosen with -DQUARZEL_LUA=lua5.1 (the default) or -DQUARZEL_LUA=luajit, and the
# native modules every state opens. Two targets for the rest of the build:
#   qz_lua          the VM: headers (<lua.hpp>) and library; Lua 5.1.5, or LuaJIT 2.1 with the same 5.1 API
#   qz_lua_modules  LPeg, lua-cjson and, on Lua 5.1, LuaBitOp (LuaJIT carries its own bit module)
# QZ_LUA_VM_SOURCE is the one VM-specific source of the binding runtime (engine/lua/vm/).
set(QUARZEL_LUA lua5.1 CACHE STRING "The Lua VM: lua5.1 or luajit")
set_property(CACHE QUARZEL_LUA PROPERTY STRINGS lua5.1 luajit)

add_library(qz_lua INTERFACE)
add_library(qz_lua_modules INTERFACE)
if(QUARZEL_LUA STREQUAL "lua5.1")
  pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
  pkg_check_modules(LUACJSON REQUIRED IMPORTED_TARGET lua5.1-cjson)
  pkg_check_modules(LUABITOP REQUIRED IMPORTED_TARGET lua5.1-bitop)
  pkg_check_modules(LUALPEG REQUIRED IMPORTED_TARGET lua5.1-lpeg)
  target_link_libraries(qz_lua INTERFACE PkgConfig::LUA51)
  target_link_libraries(qz_lua_modules INTERFACE PkgConfig::LUACJSON PkgConfig::LUABITOP PkgConfig::LUALPEG)
  set(QZ_LUA_VM_SOURCE ${CMAKE_SOURCE_DIR}/engine/lua/vm/LuaVm51.cpp)
elseif(QUARZEL_LUA STREQUAL "luajit")
  pkg_check_modules(LUAJIT REQUIRED luajit)
  # Linked statically: through Debian's shared library, the calls LuaJIT's own C library functions make
  # back into its API (table.sort calling a script comparator) measured 1.6x slower.
  find_library(QZ_LUAJIT_LIBRARY NAMES libluajit-5.1.a HINTS ${LUAJIT_LIBRARY_DIRS} REQUIRED)
  target_include_directories(qz_lua INTERFACE ${LUAJIT_INCLUDE_DIRS})
  target_link_libraries(qz_lua INTERFACE ${QZ_LUAJIT_LIBRARY} m dl)
  # The host's allocator caps the scripts' memory and keeps allocations inside the host from failing. On
  # x86-64 LuaJIT takes a custom allocator only when built with 64-bit GC references (LJ_GC64), as
  # Debian's is; an older build's lua_newstate gives null.
  include(CheckCSourceRuns)
  set(CMAKE_REQUIRED_INCLUDES ${LUAJIT_INCLUDE_DIRS})
  set(CMAKE_REQUIRED_LIBRARIES ${QZ_LUAJIT_LIBRARY} m dl)
  check_c_source_runs([[
    #include <stdlib.h>
    #include <lua.h>
    static void* f(void* ud, void* p, size_t o, size_t n) {
      (void)ud; (void)o;
      if (n == 0) { free(p); return NULL; }
      return realloc(p, n);
    }
    int main(void) { lua_State* L = lua_newstate(f, NULL); if (!L) return 1; lua_close(L); return 0; }
  ]] QZ_LUAJIT_TAKES_ALLOCATOR)
  unset(CMAKE_REQUIRED_INCLUDES)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(NOT QZ_LUAJIT_TAKES_ALLOCATOR)
    message(FATAL_ERROR "this LuaJIT refuses a custom allocator (lua_newstate gives null): it was built "
      "without LJ_GC64; the host needs one built with it (Debian's libluajit-5.1-dev on amd64 is)")
  endif()
  # Debian builds LPeg and lua-cjson against Lua 5.1's API and ABI, which LuaJIT implements: their
  # archives link against LuaJIT's. Their pkg-config files are not used: they would bring liblua5.1 and
  # its headers in beside LuaJIT.
  find_library(QZ_LUA_CJSON_LIBRARY NAMES liblua5.1-cjson.a REQUIRED)
  find_library(QZ_LUA_LPEG_LIBRARY NAMES liblua5.1-lpeg.a REQUIRED)
  target_link_libraries(qz_lua_modules INTERFACE ${QZ_LUA_CJSON_LIBRARY} ${QZ_LUA_LPEG_LIBRARY})
  set(QZ_LUA_VM_SOURCE ${CMAKE_SOURCE_DIR}/engine/lua/vm/LuaVmJit.cpp)
else()
  message(FATAL_ERROR "QUARZEL_LUA must be lua5.1 or luajit, not '${QUARZEL_LUA}'")
endif()
target_link_libraries(qz_lua_modules INTERFACE qz_lua)
message(STATUS "Lua VM: ${QUARZEL_LUA}")
