/*
 * Looks up the image component on first use, keeps it, and copies its sprite's name on each
 * refresh.
 */
#include "ui/game/QZImageRecovery.h"

#include "engine/core/GameObject.h"
#include "engine/types/TypeRegistry.h"

namespace QZ_Game {

void QZImageRecovery::Refresh() {
    if (!image) image = GetComponent<Engine::UI::Image>();
    // A missing image or sprite empties the name rather than leaving the previous one.
    spriteName = image && image->sprite() ? image->sprite()->name() : std::string();
}

void QZImageRecovery::Bind(Engine::TypeRegistry& r) {
    r.Class<QZImageRecovery>("QZ_Game.QZImageRecovery")
        .Base("GameFramework.GFMonoBehaviour")
        .Component()
        .Field("custom", &QZImageRecovery::custom)
        .Method("Refresh", &QZImageRecovery::Refresh);
}

}  // namespace QZ_Game
