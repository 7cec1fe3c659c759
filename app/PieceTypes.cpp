/*
 * Gathers the Bind functions of the game pieces behind one call, so that the host can register
 * them together. Control runs straight down the list: the pieces describe themselves to the type
 * registry, and those whose Bind also takes the Lua bindings receive them too. The engine's
 * physics types come before the pieces.
 */
#include "app/PieceTypes.h"

#include "engine/lua/LuaBindings.h"
#include "engine/physics/Physics2D.h"
#include "engine/types/TypeRegistry.h"
#include "ui/MessageBox.h"
#include "ui/game/Disk.h"
#include "ui/game/QZElasticList.h"
#include "ui/game/QZImageRecovery.h"
#include "ui/game/QZShowFlyingEccect001.h"
#include "ui/game/QZText.h"
#include "ui/game/QZTextListener.h"
#include "ui/game/QZUIButton.h"
#include "ui/game/RigidBodyBallRoot.h"
#include "ui/game/UIImageLoader.h"
#include "util/AStar.h"
#include "util/AesTool.h"

namespace Quarzel {

void RegisterPieceTypes(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    Engine::Physics2D::Bind(r);
    RigidBodyBallRoot::Bind(r);
    Disk::Bind(r);
    QZ_Game::QZElasticList::Bind(r, b);
    QZ_Game::QZText::Bind(r);
    UIImageLoader::Bind(r);
    QZ_Game::QZTextListener::Bind(r, b);
    QZ_Game::QZImageRecovery::Bind(r, b);
    QZ_Game::QZShowFlyingEccect001::Bind(r, b);
    QZ_Game::QZUIButton::Bind(r, b);
    MessageBox::Bind(r);
    AesTool::Bind(r, b);
    AStar::Bind(r, b);
}

}  // namespace Quarzel
