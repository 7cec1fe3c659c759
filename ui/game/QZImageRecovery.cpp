/*
 * Reads the name of the sprite shown by the Image on the same object and keeps it for later
 * callers; Refresh does the reading on request.
 */
#include "ui/game/QZImageRecovery.h"

#include "engine/core/GameObject.h"
#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"

namespace QZ_Game {

void QZImageRecovery::Refresh() {
    if (!image) image = GetComponent<Engine::UI::Image>();
    // A missing image or sprite gives an empty name, which replaces the one stored before.
    spriteName = image && image->sprite() ? image->sprite()->name() : std::string();
}

void QZImageRecovery::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    r.Class<QZImageRecovery>("QZ_Game.QZImageRecovery")
        .Base("GameFramework.GFMonoBehaviour")
        .Component()
        .Field("custom", &QZImageRecovery::custom)
        .Method("Refresh", &QZImageRecovery::Refresh);
    // Registered for templates only: scripts reach it through the reflection functions.
    b.Hide("QZ_Game.QZImageRecovery");
}

}  // namespace QZ_Game
