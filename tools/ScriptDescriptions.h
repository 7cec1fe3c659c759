#pragma once
// One-line descriptions of the classes and members scripts see, for the script reference and the editor
// types (`quarzel docs`): "Engine.Transform" for a class, "Engine.Transform.Find" for a member and all its
// overloads. A test holds every entry to a name the registrations have.
#include "engine/lua/ScriptSurface.h"

namespace Quarzel::Tools {

const Engine::SurfaceDescriptions& ScriptDescriptions();

}  // namespace Quarzel::Tools
