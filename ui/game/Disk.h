#pragma once
// A tilted carousel of children that turns in steps of 120 degrees. Each frame it scales every child by its
// depth between the front point f (depth 0) and the back point b (depth 1), with the child's "Text" label
// scaled the other way so it keeps nearly its size; the front child's canvas goes on top, and only the
// front child's ball box runs its physics (its balls dynamic, every other box's static).
#include <vector>

#include "engine/core/MonoBehaviour.h"
#include "engine/core/Transform.h"
#include "ui/game/RigidBodyBallRoot.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class Disk : public Engine::MonoBehaviour {
public:
    QZ_COMPONENT(Disk, "Disk")

    // Each returns the new target angle; a turn in progress is not stopped first.
    int32_t Left();
    int32_t Right();

    void Update() override;
    void RemapReferences(const Engine::CloneMap& map) override;

    // The child at the front now (-1 without children).
    int frontIndex() const { return mFront; }
    float current() const { return mCurrent; }

    std::vector<Ref<Engine::Transform>> childs;
    std::vector<Ref<RigidBodyBallRoot>> childController;
    Ref<Engine::Transform> f;
    Ref<Engine::Transform> b;

    static void Bind(Engine::TypeRegistry& r);

private:
    int32_t Turn(int32_t delta);
    void OnMove(float _f);

    int32_t angle = 0;
    float mCurrent = 0;
    int mFront = -1;
};

}  // namespace Quarzel
