#pragma once
// Lays given children out in one row (towards -x) or one column (towards -y) with a fixed pitch of
// width + 10, and animates removals: a removed child drops 100 units and shrinks to nothing over moveTime
// and is destroyed 0.55 s after the removal, while the others glide up to close the gaps. The children keep
// their parents; only their local positions are set.
#include <vector>

#include "engine/core/Transform.h"
#include "scripting/BaseView.h"

namespace Engine {
class LuaBindings;
class TypeRegistry;
}

namespace QZ_Game {

using Engine::Ref;

class QZElasticList : public GameFramework::GFMonoBehaviour {
public:
    QZ_COMPONENT(QZElasticList, "QZ_Game.QZElasticList")

    // A fresh list: the previous children's objects are destroyed at once (no animation).
    void AddToStart(const std::vector<Ref<Engine::Transform>>& _ts, int32_t _childWidth, bool _isHorizontal);
    void AddToList(const std::vector<Ref<Engine::Transform>>& _ts);
    // Removes the children at these slots (distinct indices of the current list) and closes the gaps.
    // Throws Engine::Error, before changing anything, for an index outside the list or a repeated one.
    void Refresh(const std::vector<int32_t>& _pos);

    const std::vector<Ref<Engine::Transform>>& children() const { return childs; }
    Engine::Vector3 Slot(int32_t k) const;

    float moveTime = 0.3f;
    // The fixed delay after which a removed child's object is destroyed.
    static constexpr float kDestroyDelay = 0.55f;

    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);

private:
    void Clean();
    void DestroyChild(const Ref<Engine::Transform>& _t);
    void MoveChild(const Ref<Engine::Transform>& _t, int32_t _i);

    std::vector<Ref<Engine::Transform>> childs;
    int32_t width = 0;
    bool isHorizontal = false;
};

}  // namespace QZ_Game
