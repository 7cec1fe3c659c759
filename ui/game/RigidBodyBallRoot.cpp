/*
 * Runs rounds of a ball box through the open flag and the end ball's body type. OnStart resets the
 * box, opens it and makes the end ball dynamic; Update then stirs the balls through Run. OnEnd
 * shows the end ball, pushes it and stores a callback, while the stirring goes on. The trigger
 * contact closes the box, freezes the end ball and hands it to that callback.
 */
#include "ui/game/RigidBodyBallRoot.h"

#include <cmath>

#include "engine/core/CloneMap.h"
#include "engine/core/Random.h"
#include "engine/lua/LuaCallback.h"
#include "engine/types/TypeRegistry.h"

namespace Quarzel {

using Engine::Vector2;
using Engine::Vector3;

void RigidBodyBallRoot::Awake() {
    if (endBall) CaptureEndBall();
}

void RigidBodyBallRoot::SetEndBall(const Ref<Engine::Rigidbody2D>& ball) {
    endBall = ball;
    // Forgets the old ball's place, so ReSet cannot move the new ball there. Before waking, the
    // capture is left to Awake.
    mCaptured = false;
    if (endBall && mAwoken) CaptureEndBall();
}

void RigidBodyBallRoot::CaptureEndBall() {
    auto t = endBall->transform();
    endBallPos = t->localPosition();
    endRoot = t->parent();
    // The end ball stays hidden from here until OnEnd shows it.
    endBall->gameObject()->SetActive(false);
    mCaptured = true;
}

void RigidBodyBallRoot::RemapReferences(const Engine::CloneMap& map) {
    Engine::TypeRegistry::Global().RemapReferences(*this, map);
    // endBall is a property (its setter remembers the ball's place), which the generic walk skips.
    map.Remap(endBall);
    // endRoot is not registered in Bind at all, so it needs its own remap.
    map.Remap(endRoot);
}

void RigidBodyBallRoot::Update() {
    if (open) Run();
}

void RigidBodyBallRoot::Run() {
    if (tops.empty() || !bottom) return;
    for (const auto& ball : balls) {
        if (!ball) continue;
        auto t = ball->transform();
        if (t->localPosition().y < static_cast<float>(lc)) {
            const auto& top = tops[static_cast<size_t>(Engine::Random::Range(0, static_cast<int>(tops.size())))];
            if (top) {
                // Normalized, so the push is equally strong at any distance: from (0, 0) to (3, 4)
                // the direction is (0.6, 0.8), and forces of 10000 give (6000, 8000).
                Vector3 d = (top->position() - bottom->position()).normalized();
                ball->AddForce(Vector2(d.x * static_cast<float>(forces), d.y * static_cast<float>(forces)),
                               Engine::ForceMode2D::Force);
            }
        }
        Vector3 p = t->localPosition();
        // Beyond 100 sideways or 200 vertically, the ball returns to its parent's origin.
        if (std::fabs(p.x) > 100 || std::fabs(p.y) > 200) t->SetLocalPosition(Vector3());
    }
}

void RigidBodyBallRoot::ReSet() {
    open = false;
    if (endBall) {
        auto t = endBall->transform();
        if (mCaptured) {
            // The parent comes first, because the remembered position is local to it.
            t->SetParent(endRoot, false);
            t->SetLocalPosition(endBallPos);
        }
        t->SetLocalScale(Vector3(1, 1, 1));
        t->SetLocalEulerAngles(Vector3(0, 0, 0));
        endBall->gameObject()->SetActive(false);
    }
    for (const auto& ball : balls) {
        if (!ball) continue;
        auto t = ball->transform();
        Vector3 p = t->localPosition();
        // Wider limits than in Run: a ball at x = 300 stays here and is brought back by Run once
        // the box is open.
        if (std::fabs(p.x) > 500 || std::fabs(p.y) > 500) t->SetLocalPosition(Vector3());
    }
}

void RigidBodyBallRoot::OnStart() {
    // Must precede the next line, since ReSet clears open.
    ReSet();
    open = true;
    // Undoes the Static type that the trigger contact of the last round left on the ball.
    if (endBall) endBall->SetBodyType(Engine::RigidbodyType2D::Dynamic);
}

void RigidBodyBallRoot::OnEnd(EndAction _a) {
    if (!endBall) throw Engine::Error("RigidBodyBallRoot:OnEnd: the ball box has no end ball");
    endBall->gameObject()->SetActive(true);
    // Replaces a callback still waiting from an earlier call, which is then not called.
    OnEndAction = std::move(_a);
    endBall->AddForce(Vector2(10000, 0), Engine::ForceMode2D::Force);
}

void RigidBodyBallRoot::OnTriggerEnter2D(const Ref<Engine::Collider2D>&) {
    // Any collider ends the stirring, even if OnEnd was not called; then there is no callback to
    // run.
    open = false;
    if (endBall) endBall->SetBodyType(Engine::RigidbodyType2D::Static);
    if (OnEndAction) {
        // Cleared before the call: the callback may start the next round and set a new one.
        auto action = std::move(OnEndAction);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly.
        OnEndAction = nullptr;
        action(endBall ? endBall->gameObject() : Ref<Engine::GameObject>());
    }
}

void RigidBodyBallRoot::Bind(Engine::TypeRegistry& r) {
    using B = RigidBodyBallRoot;
    using Engine::Value;
    r.Class<B>("RigidBodyBallRoot")
        .Base("MonoBehaviour")
        .Component()
        .Field("balls", &B::balls)
        .Property("endBall", &B::endBallRef, &B::SetEndBall)
        .Field("bottom", &B::bottom)
        .Field("tops", &B::tops)
        .Field("boxs", &B::boxs)
        .Field("open", &B::open)
        .Field("forces", &B::forces)
        .Field("lc", &B::lc)
        .Method("ReSet", &B::ReSet)
        .Method("OnStart", &B::OnStart)
        .Function("OnEnd", 1,
                  [](Engine::Object* self, std::span<const Value> args) {
                      auto cb = Engine::ValueConvert<Engine::LuaActionGameObject>::From(args[0]);
                      EndAction action;
                      // Without a script function the action stays empty, and the round ends
                      // without a callback.
                      if (cb) action = [cb](const Ref<Engine::GameObject>& go) { cb(go); };
                      dynamic_cast<B&>(*self).OnEnd(std::move(action));
                      return Value();
                  })
        .Types({"function"})
        .Method("OnTriggerEnter2D", &B::OnTriggerEnter2D);
}

}  // namespace Quarzel
