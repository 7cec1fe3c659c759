#pragma once
// Remembers the name of its image's sprite (for a later restore by the game's scripts).
#include <string>

#include "engine/ui/Image.h"
#include "scripting/BaseView.h"

namespace Engine {
class LuaBindings;
class TypeRegistry;
}

namespace QZ_Game {

class QZImageRecovery : public GameFramework::GFMonoBehaviour {
public:
    QZ_COMPONENT(QZImageRecovery, "QZ_Game.QZImageRecovery")

    void Refresh();
    const std::string& spriteNameOf() const { return spriteName; }

    std::string custom;

    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);

private:
    std::string spriteName;
    Engine::Ref<Engine::UI::Image> image;
};

}  // namespace QZ_Game
