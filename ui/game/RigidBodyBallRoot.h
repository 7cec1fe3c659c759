#pragma once
// A box of balls (2D rigid bodies) kept stirring: each frame while open, a ball that sank below lc is pushed
// towards a randomly chosen top point, and a ball that left the box is put back in the middle. On request
// the end ball is shown and shot out to the right; the first trigger contact on this object afterwards
// freezes it and hands it to the end callback, once.
//
// The end ball's place (local position, parent) is remembered when the ball box wakes with an end ball,
// or when a script gives it one later; that place is where ReSet puts it back.
#include <functional>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/physics/Physics2D.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

using Engine::Ref;

class RigidBodyBallRoot : public Engine::MonoBehaviour, public Engine::ITriggerEnter2DHandler {
public:
    QZ_COMPONENT(RigidBodyBallRoot, "RigidBodyBallRoot")
    using EndAction = std::function<void(const Ref<Engine::GameObject>&)>;

    RigidBodyBallRoot() = default;
    // A clone starts without an end callback: it belongs to the original's round.
    RigidBodyBallRoot(const RigidBodyBallRoot& o)
        : MonoBehaviour(o), balls(o.balls), endBall(o.endBall), bottom(o.bottom), tops(o.tops), boxs(o.boxs),
          open(o.open), forces(o.forces), lc(o.lc) {}

    void Awake() override;
    void Update() override;
    void RemapReferences(const Engine::CloneMap& map) override;

    void ReSet();
    void OnStart();
    void OnEnd(EndAction _a);
    void OnTriggerEnter2D(const Ref<Engine::Collider2D>& other) override;

    Ref<Engine::Rigidbody2D> endBallRef() const { return endBall; }
    void SetEndBall(const Ref<Engine::Rigidbody2D>& ball);

    std::vector<Ref<Engine::Rigidbody2D>> balls;
    Ref<Engine::Rigidbody2D> endBall;
    Ref<Engine::Transform> bottom;
    std::vector<Ref<Engine::Transform>> tops;
    Ref<Engine::GameObject> boxs;
    bool open = false;
    int32_t forces = 10000;
    int32_t lc = 30;

    static void Bind(Engine::TypeRegistry& r);

private:
    void Run();
    void CaptureEndBall();

    EndAction OnEndAction;
    Engine::Vector3 endBallPos;
    Ref<Engine::Transform> endRoot;
    bool mCaptured = false;
};

}  // namespace Quarzel
