/*
 * Registers the label for scripts: text goes through its getter and setter, savedText is a plain
 * field.
 */
#include "ui/game/QZText.h"

#include "engine/types/TypeRegistry.h"

namespace QZ_Game {

void QZText::Bind(Engine::TypeRegistry& r) {
    r.Class<QZText>("QZ_Game.QZText")
        .Base("Text")
        .Component()
        .Field("savedText", &QZText::savedText)
        .Property("text", &QZText::text, &QZText::SetText)
        .Method("Refresh", &QZText::Refresh);
}

}  // namespace QZ_Game
