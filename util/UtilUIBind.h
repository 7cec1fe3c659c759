/*
 * Registers a set of Util's static functions, under string names, on a class builder that the
 * caller passes in. Nearly all are handed over as plain function pointers, so the builder sees
 * their C++ signatures directly; MoveTo goes through a small lambda that converts its result, and
 * AddChangeEvent is registered once for each of two overloads.
 */
#pragma once
// The script surface of Util's UI helpers, declared on the Util class's fast path by whoever declares
// that class (builder: the LuaBindings class builder of "Util").
#include "engine/lua/ScriptTween.h"
#include "util/Util.h"

namespace Quarzel {

// Builder is deduced from the argument and needs a StaticMethod that takes a name plus a function
// pointer or lambda, and returns something the next call can chain on.
template <class Builder>
void BindUtilUI(Builder& c) {
    using GoRef = const Ref<GameObject>&;
    using FnRef = const std::shared_ptr<Engine::LuaFunction>&;
    // The string is the registered name, so renaming a C++ function needs only its pointer changed
    // here. AddChangeEvent needs the casts because the bare address of an overloaded function is
    // ambiguous; its two entries share a name and differ only in the first parameter, GameObject
    // or Component.
    c.StaticMethod("SetParent", &Util::SetParent)
        .StaticMethod("SetUIParent", &Util::SetUIParent)
        .StaticMethod("SetPosition", &Util::SetPosition)
        .StaticMethod("SetLocalPosition", &Util::SetLocalPosition)
        .StaticMethod("SetEulerAngles", &Util::SetEulerAngles)
        .StaticMethod("SetLocalEulerAngles", &Util::SetLocalEulerAngles)
        .StaticMethod("SetLocalScale", &Util::SetLocalScale)
        .StaticMethod("SetUIAnchoredPosition3D", &Util::SetUIAnchoredPosition3D)
        .StaticMethod("SetUIAnchorPos", &Util::SetUIAnchorPos)
        .StaticMethod("SetUISize", &Util::SetUISize)
        .StaticMethod("SetUIPivot", &Util::SetUIPivot)
        .StaticMethod("SetUIAnchorMax", &Util::SetUIAnchorMax)
        .StaticMethod("SetUIAnchorMin", &Util::SetUIAnchorMin)
        .StaticMethod("SetColor", &Util::SetColor)
        .StaticMethod("SetUIProgress", &Util::SetUIProgress)
        .StaticMethod("SetText", &Util::SetText)
        .StaticMethod("SetCanvasSortingOrder", &Util::SetCanvasSortingOrder)
        .StaticMethod("Angle", &Util::Angle)
        .StaticMethod("FastShake", &Util::FastShake)
        .StaticMethod("ChangeAlpha", &Util::ChangeAlpha)
        .StaticMethod("AlphaTo", &Util::AlphaTo)
        // The tween goes back to the script as the tween library's own script object.
        .StaticMethod("MoveTo",
                      [](GoRef go, float x, float y, float z, float time, Engine::LuaAction end) {
                          // The callback arrives by value, so it is moved on into Util::MoveTo and
                          // must not be used afterwards.
                          return Engine::ScriptTween::Wrap(Util::MoveTo(go, x, y, z, time, std::move(end)));
                      })
        .StaticMethod("MoveToWorld", &Util::MoveToWorld)
        .StaticMethod("MoveToBySpeed", &Util::MoveToBySpeed)
        .StaticMethod("ScaleTo", &Util::ScaleTo)
        .StaticMethod("RotateTo", &Util::RotateTo)
        .StaticMethod("SortingOrderTo", &Util::SortingOrderTo)
        .StaticMethod("MoveToNumber", &Util::MoveToNumber)
        .StaticMethod("AddChangeEvent", static_cast<void (*)(GoRef, int32_t, FnRef)>(&Util::AddChangeEvent))
        .StaticMethod("AddChangeEvent",
                      static_cast<void (*)(const Ref<Component>&, int32_t, FnRef)>(&Util::AddChangeEvent))
        .StaticMethod("AddEditEndEvent", &Util::AddEditEndEvent);
}

}  // namespace Quarzel
