#include "ui/game/QZUIButton.h"

#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"

namespace QZ_Game {

void QZUIButton::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    r.Class<QZUIButton>("QZ_Game.QZUIButton")
        .Base("GameFramework.GFMonoBehaviour")
        .Component()
        .Field("buttonCommond", &QZUIButton::buttonCommond)
        .Field("carrier", &QZUIButton::carrier);
    // Registered for templates only: scripts reach it through the reflection functions.
    b.Hide("QZ_Game.QZUIButton");
}

}  // namespace QZ_Game
