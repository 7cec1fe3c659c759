#pragma once
// Registers the engine's UI types and the host's own classes in the process's type registry, once, and
// wires the composition root's start-up commands and restart steps into the facade and the update driver.
namespace Quarzel {

void RegisterHostTypes();

}  // namespace Quarzel
