/*
 * Spawns short-lived clones on a timer and tweens them sideways across the screen. OnEnable starts
 * the repeating call, and Run does one spawn from the scene references that Bind registers. The
 * clones are not tracked: the tween and the timed destruction given at the spawn carry them to
 * their end.
 */
#include "ui/game/QZShowFlyingEccect001.h"

#include "engine/core/Random.h"
#include "engine/lua/LuaBindings.h"
#include "engine/tween/Shortcuts.h"
#include "engine/types/TypeRegistry.h"

namespace QZ_Game {

using Engine::Vector3;

void QZShowFlyingEccect001::OnEnable() {
    // Every enable adds a schedule; the engine's repeating calls end with the behaviour.
    InvokeRepeating("Run", [this] { Run(); }, 0.1f, 0.05f);
}

void QZShowFlyingEccect001::Run() {
    if (models.empty() || !start || !end || !top || !bottom) return;
    // Relies on the integer Range leaving out its upper bound: three models give 0 to 2.
    const auto& model = models[static_cast<size_t>(Engine::Random::Range(0, static_cast<int>(models.size())))];
    if (!model) return;
    auto clone = Engine::GameObject::Instantiate(model);
    auto t = clone->transform();
    t->SetParent(end, true);
    const float y = Engine::Random::Range(bottom->position().y, top->position().y);
    t->SetPosition(Vector3(start->position().x, y, 0));
    // One duration serves the tween and the delayed Destroy, so a clone lives as long as its
    // flight.
    const float d = Engine::Random::Range(minTime, maxTime);
    Engine::Tweening::DOMove(t, Vector3(end->position().x, y, 0), d);
    Engine::Object::Destroy(clone.Shared(), d);
}

void QZShowFlyingEccect001::RemapReferences(const Engine::CloneMap& map) {
    // The generic walk covers registered fields, so a new reference must be added to Bind too.
    Engine::TypeRegistry::Global().RemapReferences(*this, map);
}

void QZShowFlyingEccect001::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    using F = QZShowFlyingEccect001;
    r.Class<F>("QZ_Game.QZShowFlyingEccect001")
        .Base("GameFramework.GFMonoBehaviour")
        .Component()
        .Field("models", &F::models)
        .Field("start", &F::start)
        .Field("end", &F::end)
        .Field("top", &F::top)
        .Field("bottom", &F::bottom);
    // Registered for templates only: scripts reach it through the reflection functions.
    b.Hide("QZ_Game.QZShowFlyingEccect001");
}

}  // namespace QZ_Game
