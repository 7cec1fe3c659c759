/*
 * Looks up components under a view, passes a list item's start, commit and destruction to its
 * callbacks, and registers the behaviour classes by name. An item's data goes from SetData through
 * the shared binding to CommitData, which hands it to onCommit.
 */
#include "scripting/BaseView.h"

#include "engine/types/TypeRegistry.h"

namespace Quarzel {

Ref<Engine::Component> BaseView::FindChild(const std::string& subnode, const std::string& typeName) const {
    auto t = transform()->Find(subnode);
    // A path with no match ends here with null, so the registry is asked only about an object that
    // exists.
    if (!t) return nullptr;
    return Engine::TypeRegistry::Global().GetComponent(*t->gameObjectRaw(), typeName);
}

void UIItemRenderer::Start() {
    // The binding starts first, so data set before the start reaches onCommit before onStart runs.
    StartBinding();
    if (onStart) onStart({gameObject()});
}

void UIItemRenderer::CommitData() {
    // The changed mark is already cleared here, so a callback that sets Data again gets a second,
    // nested commit.
    if (onCommit) onCommit({gameObject(), mData});
}

void UIItemRenderer::OnDestroy() {
    if (onDestroy) onDestroy({gameObject()});
}

void BaseView::Bind(Engine::TypeRegistry& r) {
    // Registered without Component(), unlike LuaBaseView, which adds it on this base.
    r.Class<BaseView>("BaseView").Base("MonoBehaviour");
}

void LuaBaseView::Bind(Engine::TypeRegistry& r) {
    r.Class<LuaBaseView>("LuaBaseView").Base("BaseView").Component();
}

void UIBaseBehaviour::Bind(Engine::TypeRegistry& r) {
    r.Class<UIBaseBehaviour>("UIBaseBehaviour").Base("MonoBehaviour").Component();
}

void UIItemRenderer::Bind(Engine::TypeRegistry& r) {
    r.Class<UIItemRenderer>("UIItemRenderer").Base("UIBaseBehaviour").Component();
}

}  // namespace Quarzel

namespace GameFramework {

void GFMonoBehaviour::Bind(Engine::TypeRegistry& r) {
    using GF = GFMonoBehaviour;
    // parent and lossyScale have a getter only, since the class has no setter for them.
    r.Class<GF>("GameFramework.GFMonoBehaviour")
        .Base("MonoBehaviour")
        .Component()
        .Property("parent", &GF::parent)
        .Property("position", &GF::position, &GF::SetPosition)
        .Property("rotation", &GF::rotation, &GF::SetRotation)
        .Property("eulerAngles", &GF::eulerAngles, &GF::SetEulerAngles)
        .Property("localPosition", &GF::localPosition, &GF::SetLocalPosition)
        .Property("localRotation", &GF::localRotation, &GF::SetLocalRotation)
        .Property("localEulerAngles", &GF::localEulerAngles, &GF::SetLocalEulerAngles)
        .Property("localScale", &GF::localScale, &GF::SetLocalScale)
        .Property("lossyScale", &GF::lossyScale);
}

}  // namespace GameFramework
