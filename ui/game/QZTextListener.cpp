/*
 * Looks up the label on its own object once at start, then passes on a value when the told key
 * equals its own. Until a label is found, a matching key changes nothing.
 */
#include "ui/game/QZTextListener.h"

#include "engine/core/GameObject.h"
#include "engine/types/TypeRegistry.h"

namespace QZ_Game {

void QZTextListener::Start() { text = GetComponent<QZText>(); }

void QZTextListener::OnListeneting(const std::string& _key, const std::string& _value) {
    if (OnListening == _key && text) text->SetText(_value);
}

void QZTextListener::Bind(Engine::TypeRegistry& r) {
    r.Class<QZTextListener>("QZ_Game.QZTextListener")
        .Base("GameFramework.GFMonoBehaviour")
        .Component()
        .Field("OnListening", &QZTextListener::OnListening)
        .Method("OnListeneting", &QZTextListener::OnListeneting);
}

}  // namespace QZ_Game
