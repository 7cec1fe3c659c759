#pragma once
// Registers the engine's UI types and the host's own classes in the process's type registry, once.
namespace Quarzel {

void RegisterHostTypes();

}  // namespace Quarzel
