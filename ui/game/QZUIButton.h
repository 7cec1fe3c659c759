#pragma once
// Holds two texts for a button (a command and its carrier) for the game's scripts; does nothing by itself.
#include <string>

#include "engine/ui/Button.h"
#include "scripting/BaseView.h"

namespace Engine {
class LuaBindings;
class TypeRegistry;
}

namespace QZ_Game {

class QZUIButton : public GameFramework::GFMonoBehaviour {
public:
    QZ_COMPONENT(QZUIButton, "QZ_Game.QZUIButton")

    void Start() override {}
    void OnClick() {}

    std::string buttonCommond;
    std::string carrier;

    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);

private:
    Engine::Ref<Engine::UI::Button> button;
};

}  // namespace QZ_Game
