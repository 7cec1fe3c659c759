/*
 * Passes a value on to the label of its object if the key matches; Start finds the label, so it
 * must run before values arrive.
 */
#include "ui/game/QZTextListener.h"

#include "engine/core/GameObject.h"
#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"

namespace QZ_Game {

void QZTextListener::Start() { text = GetComponent<QZText>(); }

void QZTextListener::OnListeneting(const std::string& _key, const std::string& _value) {
    // A value that comes while text is unset is dropped, not kept for later.
    if (OnListening == _key && text) text->SetText(_value);
}

void QZTextListener::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    r.Class<QZTextListener>("QZ_Game.QZTextListener")
        .Base("GameFramework.GFMonoBehaviour")
        .Component()
        .Field("OnListening", &QZTextListener::OnListening)
        .Method("OnListeneting", &QZTextListener::OnListeneting);
    // Registered for templates only: scripts reach it through the reflection functions.
    b.Hide("QZ_Game.QZTextListener");
}

}  // namespace QZ_Game
