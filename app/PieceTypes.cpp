#include "app/PieceTypes.h"

#include "engine/lua/LuaBindings.h"
#include "engine/physics/Physics2D.h"
#include "engine/types/TypeRegistry.h"
#include "util/AStar.h"
#include "util/AesTool.h"

namespace Quarzel {

void RegisterPieceTypes(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    Engine::Physics2D::Bind(r);
    AesTool::Bind(r, b);
    AStar::Bind(r, b);
}

}  // namespace Quarzel
