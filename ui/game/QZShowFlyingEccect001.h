#pragma once
// A decorative stream of clones: every 0.05 s (the first 0.1 s after each enable) a clone of a random
// template flies from start's x to end's x at a random height between bottom and top, in 0.2 to 0.8 s, and
// is destroyed on arrival. The clones are children of end.
#include <vector>

#include "engine/core/GameObject.h"
#include "scripting/BaseView.h"

namespace Engine {
class LuaBindings;
class TypeRegistry;
}

namespace QZ_Game {

using Engine::Ref;

class QZShowFlyingEccect001 : public GameFramework::GFMonoBehaviour {
public:
    QZ_COMPONENT(QZShowFlyingEccect001, "QZ_Game.QZShowFlyingEccect001")

    void OnEnable() override;
    void RemapReferences(const Engine::CloneMap& map) override;

    std::vector<Ref<Engine::GameObject>> models;
    Ref<Engine::Transform> start;
    Ref<Engine::Transform> end;
    Ref<Engine::Transform> top;
    Ref<Engine::Transform> bottom;

    static constexpr float maxTime = 0.8f;
    static constexpr float minTime = 0.2f;

    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);

private:
    void Run();
};

}  // namespace QZ_Game
