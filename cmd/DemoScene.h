#pragma once
// A small scene built into the executable: a few objects, a behaviour, a routine and a timer, so that a
// first run shows the frame loop working before any game is packed.
#include "engine/core/Runtime.h"

namespace Quarzel {

void AddBuiltInScene(Engine::Runtime& runtime);

}  // namespace Quarzel
