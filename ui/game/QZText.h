#pragma once
// A text label with one extra text field that scripts may keep a value in.
#include <string>

#include "engine/ui/Text.h"

namespace Engine {
class TypeRegistry;
}

namespace QZ_Game {

class QZText : public Engine::UI::Text {
public:
    QZ_COMPONENT(QZText, "QZ_Game.QZText")
    QZText() = default;
    QZText(const QZText&) = default;

    // Does nothing: a hook the game's scripts may call uniformly on every label.
    void Refresh() {}

    std::string savedText;

    static void Bind(Engine::TypeRegistry& r);
};

}  // namespace QZ_Game
