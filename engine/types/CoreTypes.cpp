// The script and template surface of the core object model.
#include "engine/core/GameObject.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Transform.h"
#include "engine/types/Template.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {

// Declares the core classes to the given registry, one chained statement per class: Class adds the
// type and returns a builder, and the calls after it append members and functions to that type.
// Base takes the name of a type already registered, so the statements must run from Object
// downwards. The member pointers and lambdas are only stored here; they run later, when a script
// or template reads, writes or calls by name. Names must be unique, so a second run on the same
// registry throws.
void RegisterCoreTypes(TypeRegistry& r) {
    r.Class<Object>("Object")
        .Property("name", &Object::name, [](Object& o, const std::string& n) { o.SetName(n); })
        .Method("GetInstanceID", &Object::GetInstanceID);

    // Neither property has a setter, so both are read-only here and in every type that names this
    // one as a base.
    r.Class<Component>("Component")
        .Base("Object")
        .Property("gameObject", &Component::gameObject)
        .Property("transform", &Component::transform);

    // Member lookup walks the bases, so a template can write "enabled" on any type derived from
    // this one.
    r.Class<Behaviour>("Behaviour")
        .Base("Component")
        .Property("enabled", &Behaviour::enabled, &Behaviour::SetEnabled)
        .Property("isActiveAndEnabled", &Behaviour::isActiveAndEnabled);

    // Adds no members of its own, but derived types name it as their base, and lookups and IsA
    // reach Behaviour through it.
    r.Class<MonoBehaviour>("MonoBehaviour").Base("Behaviour");

    r.Class<GameObject>("GameObject")
        .Base("Object")
        .Property("activeSelf", &GameObject::activeSelf, &GameObject::SetActive)
        .Property("activeInHierarchy", &GameObject::activeInHierarchy)
        .Property("transform", &GameObject::transform)
        .Method("SetActive", &GameObject::SetActive);

    using RefT = const Ref<Transform>&;
    // A property setter receives one value, so the one for parent fixes the second argument of
    // SetParent to true. Method counts every C++ parameter, as default arguments are not part of a
    // function's type; the call with one argument therefore needs its own overload, which passes
    // the same true.
    r.Class<Transform>("Transform")
        .Base("Component")
        .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
        .Property("position", &Transform::position, &Transform::SetPosition)
        .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
        .Property("rotation", &Transform::rotation, &Transform::SetRotation)
        .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
        .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
        .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
        .Property("lossyScale", &Transform::lossyScale)
        .Property("parent", &Transform::parent, [](Transform& t, RefT p) { t.SetParent(p, true); })
        .Property("root", &Transform::root)
        .Property("childCount", &Transform::childCount)
        .Method("Find", &Transform::Find)
        .Method("GetChild", &Transform::GetChild)
        .Method("SetParent", &Transform::SetParent)
        .Function("SetParent", 1,
                  [](Object* self, std::span<const Value> args) {
                      // Indexing is valid because the arity of 1 is checked before the invoker
                      // runs.
                      auto parent = ValueConvert<Ref<Transform>>::From(args[0]);
                      // The unchecked cast relies on FunctionInfo::Call having tested the type of
                      // self.
                      static_cast<Transform*>(self)->SetParent(parent, true);
                      return Value();
                  })
        .Method("IsChildOf", &Transform::IsChildOf)
        .Method("DetachChildren", &Transform::DetachChildren)
        .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
        .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("TransformDirection", &Transform::TransformDirection)
        .Method("Translate", &Transform::Translate)
        .Method("Rotate", &Transform::Rotate);

    // Addable by name: it replaces the plain Transform of an object, keeping parent and children.
    r.Class<RectTransform>("RectTransform")
        .Base("Transform")
        .Component()
        .Property("anchorMin", &RectTransform::anchorMin, &RectTransform::SetAnchorMin)
        .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::SetAnchorMax)
        .Property("pivot", &RectTransform::pivot, &RectTransform::SetPivot)
        .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::SetSizeDelta)
        .Property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition)
        .Property("anchoredPosition3D", &RectTransform::anchoredPosition3D,
                  &RectTransform::SetAnchoredPosition3D)
        .Property("offsetMin", &RectTransform::offsetMin, &RectTransform::SetOffsetMin)
        .Property("offsetMax", &RectTransform::offsetMax, &RectTransform::SetOffsetMax)
        .Property("rect", &RectTransform::rect)
        .Method("SetSizeWithCurrentAnchors", &RectTransform::SetSizeWithCurrentAnchors);

    // Templates are assets; scripts instantiate them (GameObject.Instantiate(template, parent) in Lua).
    auto instantiate = [](Object* self, std::span<const Value> args) {
        // Both overloads share this invoker: with no arguments the span is empty, so it must be
        // tested before args[0] is read. A null parent makes the copy a root of the active scene.
        auto parent = args.empty() ? Ref<Transform>() : ValueConvert<Ref<Transform>>::From(args[0]);
        // The options keep their defaults, so the global registry and the current asset resolver
        // are used.
        return Value(static_cast<ObjectTemplate*>(self)->Instantiate(parent));
    };
    // Types describes the function declared last, so each call must directly follow its own
    // Function.
    r.Class<ObjectTemplate>("ObjectTemplate")
        .Base("Object")
        .Function("Instantiate", 0, instantiate)
        .Types({}, "GameObject")
        .Function("Instantiate", 1, instantiate)
        .Types({"Transform"}, "GameObject");
}

}  // namespace Engine
