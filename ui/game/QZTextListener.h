#pragma once
// Sets the QZText on its object when told a value for its key (OnListening, compared exactly).
#include <string>

#include "scripting/BaseView.h"
#include "ui/game/QZText.h"

namespace Engine {
class LuaBindings;
class TypeRegistry;
}

namespace QZ_Game {

class QZTextListener : public GameFramework::GFMonoBehaviour {
public:
    QZ_COMPONENT(QZTextListener, "QZ_Game.QZTextListener")

    void Start() override;
    void OnListeneting(const std::string& _key, const std::string& _value);

    std::string OnListening;
    Engine::Ref<QZText> text;

    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);
};

}  // namespace QZ_Game
