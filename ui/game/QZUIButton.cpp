/*
 * Registers the component and its two text fields with the type registry, so that scripts can
 * reach them.
 */
#include "ui/game/QZUIButton.h"

#include "engine/types/TypeRegistry.h"

namespace QZ_Game {

void QZUIButton::Bind(Engine::TypeRegistry& r) {
    r.Class<QZUIButton>("QZ_Game.QZUIButton")
        .Base("GameFramework.GFMonoBehaviour")
        .Component()
        .Field("buttonCommond", &QZUIButton::buttonCommond)
        .Field("carrier", &QZUIButton::carrier);
}

}  // namespace QZ_Game
