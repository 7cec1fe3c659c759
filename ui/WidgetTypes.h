#pragma once
// The script surface of the widgets (frame animations, paging and centring scrolls, the growing stage,
// the scratch card, the directional sprite sheet) and of Util's UI helpers.
namespace Engine {
class TypeRegistry;
class LuaBindings;
}  // namespace Engine

namespace Quarzel {

void RegisterWidgetTypes(Engine::TypeRegistry& r);

}  // namespace Quarzel
