#pragma once
// Declares every script-visible class of the engine and the host in the process's type registry and Lua
// bindings, once, and wires the composition root's start-up commands and restart steps into the facade
// and the update driver.
namespace Quarzel {

void RegisterHostTypes();

}  // namespace Quarzel
