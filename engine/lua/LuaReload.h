#pragma once
// Reloading changed scripts into a running state without restarting the game (`quarzel play --watch`).
//
// Each changed module is read again through the file reader and run apart, its globals caught in a table
// of its own; nothing of the running game is touched until every one of them has run. Then the new code
// goes into the old tables: a function in the old module table (or a table inside it, or a metatable) is
// replaced by the new one of the same key, fields that hold data keep their values, new keys are added;
// every other reference to a replaced function (upvalues of other functions, tables of listeners, the
// host's stored callbacks in the registry) is pointed at the new function; the new functions' module
// locals take the old values, so a local counter or a local handle to a service survives, except names
// in capitals (`local CARD_SIZE = 150`), which are constants by convention and take the new value (the
// same for module fields). Last, each reloaded module's `on_reload` runs once.
//
// What it cannot do (docs/scripting.md): a function running in a suspended coroutine finishes with its
// old code; closures made by the old code (an anonymous listener made in main()) keep their code until
// they are made again, though what they call through a module table is new; a top-level statement of a
// module runs again (keep side effects in functions); a local's value is copied, so an old closure and a
// new function no longer share a local that one of them assigns later: keep shared state in tables.
//
// The host's C API does the work, not the script-visible debug library, which a sandbox may reduce.
// Main thread, between frames.
#include <string>
#include <vector>

namespace Engine {

class LuaState;

struct ReloadModule {
    std::string module;  // the require name ("game.rules"); empty for a run file (main.lua)
    std::string file;    // the name the file reader knows it by ("game/rules", "main.lua")
};

struct ReloadOutcome {
    bool ok = false;
    std::string error;                  // the first failure, with the script's traceback
    std::vector<std::string> reloaded;  // the modules swapped in place (loaded ones only)
    int functions = 0;                  // functions replaced
};

// Swaps the modules' new code into the state. Modules that were never loaded are skipped (the next
// require reads the new file). A module that does not compile or whose top level raises fails the whole
// reload before anything is changed: the game goes on with its old code.
ReloadOutcome ReloadInPlace(LuaState& state, const std::vector<ReloadModule>& modules);

}  // namespace Engine
